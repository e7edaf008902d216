// Internal to the maven readers: trimming, the JDK rule of a profile, and the child lookups that the tree readers share
// (the first child element with a label, all children with a label, the text of a child).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/core/activation.h"
#include "pelorand/util/xml_node.h"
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

}  // namespace pelorand::maven::detail
