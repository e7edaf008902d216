// `Xml::Node`, the read-only view of one node of a parsed XML tree (label, children,
// attributes with their namespaces, text content), and the helpers that the metadata and
// Ivy readers share: `Xml::text`, `Xml::Text::unapply` and `Xml::parseDateTime`.
//
//   auto root = compatibility::xmlParseDom(text);          // expected<NodePtr, string>
//   auto version = Xml::text(**root, "version", "Version");  // expected<string, string>
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelorand/util/record/lazy.h"
#include "pelorand/util/text/date_time.h"
#include "pelorand/util/xml/xml_tree.h"

namespace pelorand::util {

namespace Xml {

// One attribute: the namespace URI bound to its prefix in the element's scope (empty when
// nothing is bound), its name without prefix, and its value.
struct Attribute {
  std::string namespaceUri;
  std::string name;
  std::string value;
  friend bool operator==(const Attribute&, const Attribute&) = default;
};

class Node;
using NodePtr = std::shared_ptr<const Node>;

// Views are immutable and may be shared between threads; the attribute list and map are
// computed on first use, once per view.
class Node {
 public:
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  virtual ~Node() = default;

  // An element's local name; "#PCDATA" for text and CDATA, "#REM" for a comment, "#PI" for
  // a processing instruction.
  virtual std::string label() const = 0;
  // Every child node, of any kind, in document order; fresh views on every call.
  virtual std::vector<NodePtr> children() const = 0;
  // The element's attributes in document order; xmlns declarations are not attributes.
  virtual const std::vector<Attribute>& attributes() const = 0;
  // True for a text node only (a CDATA section is not one).
  virtual bool isText() const = 0;
  // All text and CDATA characters below the node, in document order.
  virtual std::string textContent() const = 0;
  virtual bool isElement() const = 0;
  // The node written back as XML, for messages and debugging.
  virtual std::string toString() const = 0;

  // (name, value) of the attributes whose namespace URI is exactly `namespaceUri`.
  std::vector<std::pair<std::string, std::string>> attributesFromNamespace(
      std::string_view namespaceUri) const;
  // Name to value, namespaces ignored; of two equal local names the later one wins.
  const std::map<std::string, std::string, std::less<>>& attributesMap() const;
  // The value, or "Missing attribute <name>".
  [[nodiscard]] std::expected<std::string, std::string> attribute(std::string_view name) const;

 private:
  Lazy<std::map<std::string, std::string, std::less<>>> map_;
};

// The characters of the first text node among the children of `elem`'s first child labelled
// `label`, untrimmed; otherwise `description` + " not found".
[[nodiscard]] std::expected<std::string, std::string> text(const Node& elem, std::string_view label,
                                             std::string_view description);

struct Text {
  // The node's text when it is a text node.
  [[nodiscard]] static std::optional<std::string> unapply(const Node& node);
};

// A "yyyyMMddHHmmss" stamp: exactly 14 Unicode decimal digits, read without range checks.
[[nodiscard]] std::optional<DateTime> parseDateTime(std::string_view text);

}  // namespace Xml

namespace compatibility {

// Wraps a node of a parsed tree in a new view.
Xml::NodePtr xmlFromElem(XmlElement element);
inline Xml::NodePtr fromNode(XmlElement node) { return xmlFromElem(std::move(node)); }

}  // namespace compatibility

}  // namespace pelorand::util
