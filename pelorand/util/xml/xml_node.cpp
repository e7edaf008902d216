/*
 * Wraps nodes of a parsed XML tree in `Xml::Node` views and builds attribute lookup, child text
 * lookup and time stamp reading beside them. `xmlFromElem` makes the first view, and `children`
 * makes views one level at a time, so a subtree costs nothing until a caller walks into it. Two
 * lazy values build on each other: the attribute map is filled from the attribute list, which
 * resolves prefixes through the element's scope chain. `toString` and `textContent` bypass the
 * views and walk the tree nodes directly with their own stacks.
 */
#include "pelorand/util/xml/xml_node.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace pelorand::util {

namespace {

// The `xml` prefix is bound to this URI by the namespaces standard itself, so it needs no
// declaration in a document.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Splits a name as written at its first ':' into (prefix, local name).
std::pair<std::string_view, std::string_view> splitName(std::string_view name) {
  const std::size_t colon = name.find(':');
  // Without a colon the prefix is empty, which is also how a default namespace binding is stored,
  // so `resolvePrefix` needs no special case.
  if (colon == std::string_view::npos) return {{}, name};
  // Later colons stay in the local name: "a:b:c" gives ("a", "b:c").
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// Matches "xmlns" and "xmlns:e" but not "xmlnsfoo", because the whole part before the colon must
// be equal.
bool isNamespaceDeclaration(std::string_view attributeName) {
  return attributeName == "xmlns" || splitName(attributeName).first == "xmlns";
}

// Walks from the innermost binding outwards, so the nearest declaration wins. A binding to an
// empty URI also ends the search, which lets xmlns='' hide an outer default.
std::string_view resolvePrefix(const XmlNamespaceBinding* scope, std::string_view prefix) {
  if (prefix == "xml") return kXmlNamespace;
  for (const XmlNamespaceBinding* b = scope; b != nullptr; b = b->outer) {
    if (b->prefix == prefix) return b->uri;
  }
  return {};
}

// Tabs and newlines become character references only in attributes, where a parser would otherwise
// normalise them to spaces.
void escapeInto(std::string& out, std::string_view s, bool inAttribute) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += inAttribute ? "&quot;" : "\""; break;
      case '\t': out += inAttribute ? "&#9;" : "\t"; break;
      case '\n': out += inAttribute ? "&#10;" : "\n"; break;
      // Escaped in text as well, since a parser turns a literal carriage return into a newline.
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
}

// Writes a subtree back as XML without recursing, so any nesting depth is safe.
std::string serialize(const XmlTreeNode& top) {
  std::string out;
  // The stack holds the elements whose start tag is written and whose end tag is still due.
  struct Frame {
    const XmlTreeNode* node;
    std::size_t next;  // index of the next child to write
  };
  std::vector<Frame> stack;
  // Writes a node's opening part and returns true only for an element with children, the one case
  // that needs a frame and a later end tag.
  auto open = [&](const XmlTreeNode& n) {
    switch (n.kind) {
      case XmlNodeKind::Text: escapeInto(out, n.data, false); return false;
      // Written without escaping, because references are not expanded inside a CDATA section.
      case XmlNodeKind::CData: out += "<![CDATA[" + n.data + "]]>"; return false;
      case XmlNodeKind::Comment: out += "<!--" + n.data + "-->"; return false;
      case XmlNodeKind::ProcessingInstruction:
        out += "<?" + n.name + (n.data.empty() ? "" : " " + n.data) + "?>";
        return false;
      case XmlNodeKind::Element:
        out += '<';
        out += n.name;
        for (const auto& [name, value] : n.attributes) {
          out += ' ' + name + "=\"";
          escapeInto(out, value, true);
          out += '"';
        }
        if (n.children.empty()) {
          out += "/>";
          return false;
        }
        out += '>';
        return true;
    }
    return false;
  };
  if (open(top)) stack.push_back({&top, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.node->children.size()) {
      out += "</" + f.node->name + ">";
      stack.pop_back();
      continue;
    }
    // Advances `next` before the push below, which may reallocate the stack and leave `f`
    // dangling.
    const XmlTreeNode* child = f.node->children[f.next++];
    if (open(*child)) stack.push_back({child, 0});
  }
  return out;
}

// Every method dereferences `node_`, so a view must be built from a non-null pointer.
class TreeNodeView final : public Xml::Node {
 public:
  explicit TreeNodeView(XmlElement node) : node_(std::move(node)) {}

  std::string label() const override {
    switch (node_->kind) {
      case XmlNodeKind::Element: return std::string(splitName(node_->name).second);
      case XmlNodeKind::Text:
      case XmlNodeKind::CData: return "#PCDATA";
      case XmlNodeKind::Comment: return "#REM";
      case XmlNodeKind::ProcessingInstruction: return "#PI";
    }
    return {};
  }

  std::vector<Xml::NodePtr> children() const override {
    std::vector<Xml::NodePtr> out;
    out.reserve(node_->children.size());
    for (const XmlTreeNode* child : node_->children) {
      // Aliasing pointer: the child view shares ownership of the whole document.
      out.push_back(std::make_shared<TreeNodeView>(XmlElement(node_, child)));
    }
    return out;
  }

  const std::vector<Xml::Attribute>& attributes() const override {
    return attributes_.get([this] {
      std::vector<Xml::Attribute> out;
      if (node_->kind != XmlNodeKind::Element) return out;
      for (const auto& [name, value] : node_->attributes) {
        if (isNamespaceDeclaration(name)) continue;
        const auto [prefix, local] = splitName(name);
        // With xmlns:e='V' in scope, e:y='2' becomes {"V", "y", "2"}; an unbound prefix is dropped
        // and leaves an empty URI.
        out.push_back({std::string(resolvePrefix(node_->scope, prefix)), std::string(local), value});
      }
      return out;
    });
  }

  bool isText() const override { return node_->kind == XmlNodeKind::Text; }
  bool isElement() const override { return node_->kind == XmlNodeKind::Element; }

  std::string textContent() const override {
    switch (node_->kind) {
      case XmlNodeKind::Text:
      case XmlNodeKind::CData: return node_->data;
      case XmlNodeKind::Comment:
      case XmlNodeKind::ProcessingInstruction: return {};
      // Only an element goes on to the walk below; the other kinds have answered from their own
      // data.
      case XmlNodeKind::Element: break;
    }
    std::string out;
    // Depth-first in document order, with an explicit stack (children pushed reversed).
    std::vector<const XmlTreeNode*> pending(node_->children.rbegin(), node_->children.rend());
    while (!pending.empty()) {
      const XmlTreeNode* n = pending.back();
      pending.pop_back();
      if (n->kind == XmlNodeKind::Text || n->kind == XmlNodeKind::CData) out += n->data;
      // The popped node's children go on top, first child last, so they are read before its later
      // siblings. For a<b>bc</b>f the order is "a", then "bc", then "f".
      pending.insert(pending.end(), n->children.rbegin(), n->children.rend());
    }
    return out;
  }

  std::string toString() const override { return serialize(*node_); }

 private:
  XmlElement node_;
  Lazy<std::vector<Xml::Attribute>> attributes_;
};

}  // namespace

namespace Xml {

std::vector<std::pair<std::string, std::string>> Node::attributesFromNamespace(
    std::string_view namespaceUri) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Attribute& a : attributes()) {
    if (a.namespaceUri == namespaceUri) out.emplace_back(a.name, a.value);
  }
  return out;
}

const std::map<std::string, std::string, std::less<>>& Node::attributesMap() const {
  return map_.get([this] {
    std::map<std::string, std::string, std::less<>> out;
    // Overwriting is what makes the later of two equal local names win; a plain insert would keep
    // the first.
    for (const Attribute& a : attributes()) out.insert_or_assign(a.name, a.value);
    return out;
  });
}

std::expected<std::string, std::string> Node::attribute(std::string_view name) const {
  const auto& map = attributesMap();
  // The map's transparent `std::less<>` lets a string_view be looked up without building a string.
  const auto it = map.find(name);
  if (it == map.end()) return std::unexpected("Missing attribute " + std::string(name));
  return it->second;
}

[[nodiscard]] std::expected<std::string, std::string> text(const Node& elem, std::string_view label,
                                             std::string_view description) {
  for (const NodePtr& child : elem.children()) {
    if (child->label() != label) continue;
    for (const NodePtr& grandChild : child->children()) {
      // `unapply` refuses CDATA sections, comments and elements, so the loop passes over them to
      // the first plain text node.
      if (auto t = Text::unapply(*grandChild)) return *std::move(t);
    }
    break;  // only the first child with the label counts
  }
  return std::unexpected(std::string(description) + " not found");
}

std::optional<std::string> Text::unapply(const Node& node) {
  if (!node.isText()) return std::nullopt;
  return node.textContent();
}

[[nodiscard]] std::optional<DateTime> parseDateTime(std::string_view s) {
  std::array<std::int32_t, 14> digits{};
  std::size_t count = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  // A UTF-8 character takes at most 4 bytes, so 56 bytes is the longest possible match. The check
  // also keeps `length` exact, as the narrowed value is first used after it.
  if (s.size() > 14 * 4) return std::nullopt;  // more than 14 characters whatever they are
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    // Moves `i` past one character and sets `c` negative when the bytes are ill-formed.
    U8_NEXT(bytes, i, length, c);
    // The count is tested before the store below, so a fifteenth character cannot write past the
    // array.
    if (c < 0 || count == digits.size()) return std::nullopt;
    if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return std::nullopt;
    digits[count++] = u_charDigitValue(c);
  }
  if (count != digits.size()) return std::nullopt;
  // Joins the digits in [from, to) by place value: 2, 0, 2, 4 grows through 2, 20 and 202 to 2024.
  auto number = [&](std::size_t from, std::size_t to) {
    std::int32_t n = 0;
    for (std::size_t i = from; i < to; ++i) n = n * 10 + digits[i];
    return n;
  };
  // Fields are cut by position alone, so "20241399999999" yields month 13 and day 99.
  return DateTime(number(0, 4), number(4, 6), number(6, 8), number(8, 10), number(10, 12),
                  number(12, 14));
}

}  // namespace Xml

namespace compatibility {

Xml::NodePtr xmlFromElem(XmlElement element) {
  return std::make_shared<TreeNodeView>(std::move(element));
}

}  // namespace compatibility

}  // namespace pelorand::util
