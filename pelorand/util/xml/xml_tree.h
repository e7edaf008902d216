// The element tree that the tree parse builds: elements with their attributes as written
// and the namespace bindings in scope, text, CDATA sections, comments and processing
// instructions. Read through the `Xml::Node` view; immutable once built.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorand::util {

enum class XmlNodeKind { Element, Text, CData, Comment, ProcessingInstruction };

// One namespace binding, linked to the bindings of the enclosing elements.
struct XmlNamespaceBinding {
  std::string prefix;  // empty for the default namespace
  std::string uri;     // empty binds to nothing
  const XmlNamespaceBinding* outer = nullptr;
};

struct XmlTreeNode {
  XmlNodeKind kind = XmlNodeKind::Element;
  // Element: the name as written (prefix included); processing instruction: its target.
  std::string name;
  // Text, CDATA, comment: the characters; processing instruction: its data.
  std::string data;
  // Element only: every attribute as written, xmlns declarations included, document order.
  std::vector<std::pair<std::string, std::string>> attributes;
  // Element only: the innermost binding in scope (null when none is declared).
  const XmlNamespaceBinding* scope = nullptr;
  std::vector<const XmlTreeNode*> children;
};

// Owns every node of one parsed document. Nodes live in a flat arena so that neither
// building nor destroying a deeply nested document recurses.
class XmlDocument {
 public:
  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  const XmlTreeNode* root() const { return root_; }

  XmlTreeNode& newNode(XmlNodeKind kind) {
    XmlTreeNode& node = nodes_.emplace_back();
    node.kind = kind;
    return node;
  }
  const XmlNamespaceBinding* newBinding(std::string prefix, std::string uri,
                                        const XmlNamespaceBinding* outer) {
    return &bindings_.emplace_back(XmlNamespaceBinding{std::move(prefix), std::move(uri), outer});
  }
  void setRoot(const XmlTreeNode* root) { root_ = root; }

 private:
  std::deque<XmlTreeNode> nodes_;
  std::deque<XmlNamespaceBinding> bindings_;
  const XmlTreeNode* root_ = nullptr;
};

// A node of a document, keeping the whole document alive.
using XmlElement = std::shared_ptr<const XmlTreeNode>;

}  // namespace pelorand::util
