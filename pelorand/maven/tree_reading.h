// Internal to the maven readers: trimming, the JDK rule of a profile, and the child lookups that the tree readers share
// (the first child element with a label, all children with a label, the text of a child).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/core/activation.h"
#include "pelorand/core/module.h"
#include "pelorand/util/xml/xml_node.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_parse.h"

namespace pelorand::maven::detail {

using util::Xml::Node;
using util::Xml::NodePtr;

// Without the characters at or below U+0020 at both ends.
inline std::string_view trimmed(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
  return s.substr(begin, end - begin);
}

// The JDK rule of a profile's activation: one range, else the last of several ranges, else
// a single version, else none.
inline std::optional<core::Activation::Jdk> jdkRule(std::string_view text) {
  if (auto interval = version::VersionParse::versionInterval(text)) return core::Activation::Jdk(*interval);
  if (auto interval = version::VersionParse::multiVersionInterval(text)) return core::Activation::Jdk(*interval);
  if (auto v = version::VersionParse::version(text)) return core::Activation::Jdk(std::vector<version::Version>{*v});
  return std::nullopt;
}

// The first child element labelled `label`, or null.
inline NodePtr child(const Node& element, std::string_view label) {
  for (NodePtr& c : element.children()) {
    if (c->isElement() && c->label() == label) return std::move(c);
  }
  return nullptr;
}

// Every child element labelled `label`, in document order.
inline std::vector<NodePtr> children(const Node& element, std::string_view label) {
  std::vector<NodePtr> out;
  for (NodePtr& c : element.children()) {
    if (c->isElement() && c->label() == label) out.push_back(std::move(c));
  }
  return out;
}

// Every child that is an element, in document order.
inline std::vector<NodePtr> elementChildren(const Node& element) {
  std::vector<NodePtr> out;
  for (NodePtr& c : element.children()) {
    if (c->isElement()) out.push_back(std::move(c));
  }
  return out;
}

// The text of the child `label` (`Xml::text`), or none when it has no text.
inline std::optional<std::string> textOf(const Node& element, std::string_view label) {
  auto t = util::Xml::text(element, label, "");
  if (!t) return std::nullopt;
  return *std::move(t);
}

// The children of one element, walked once: the readers ask an element for many of its
// children, and every `Node::children` call builds fresh views. Lookups follow the rules of
// `child`, `children` and `Xml::text` above.
class Children {
 public:
  explicit Children(const Node& element) : nodes_(element.children()) {
    labels_.reserve(nodes_.size());
    for (const NodePtr& n : nodes_) labels_.push_back(n->isElement() ? n->label() : std::string());
  }

  NodePtr first(std::string_view label) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i]->isElement() && labels_[i] == label) return nodes_[i];
    }
    return nullptr;
  }
  std::vector<NodePtr> all(std::string_view label) const {
    std::vector<NodePtr> out;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i]->isElement() && labels_[i] == label) out.push_back(nodes_[i]);
    }
    return out;
  }
  // The first text node directly inside the first child `label`, untrimmed.
  std::optional<std::string> text(std::string_view label) const {
    const NodePtr c = first(label);
    if (!c) return std::nullopt;
    for (const NodePtr& g : c->children()) {
      if (auto t = util::Xml::Text::unapply(*g)) return t;
    }
    return std::nullopt;
  }
  // `text`, or `description` + " not found" as `Xml::text` words it.
  [[nodiscard]] std::expected<std::string, std::string> text(std::string_view label, std::string_view description) const {
    if (auto t = text(label)) return *std::move(t);
    return std::unexpected(std::string(description) + " not found");
  }

 private:
  std::vector<NodePtr> nodes_;
  std::vector<std::string> labels_;
};

// `Pom::module` and `Pom::readVersion` over children already walked.
[[nodiscard]] std::expected<core::Module, std::string> moduleOf(const Children& children,
                                                  const std::optional<std::string>& defaultOrganization,
                                                  const std::optional<std::string>& defaultName);
inline version::Version readVersion(const Children& children) {
  const auto text = children.text("version");
  return version::Version(text ? trimmed(*text) : std::string_view());
}

}  // namespace pelorand::maven::detail
