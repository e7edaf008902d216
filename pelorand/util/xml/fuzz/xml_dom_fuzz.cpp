// Parses any bytes into an element tree and walks every node through the view's operations:
// a text either gives a tree or an error text, never a crash, leak or loop.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pelorand/util/xml/xml_node.h"
#include "pelorand/util/xml/xml_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand::util;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto root = compatibility::xmlParseDom(text);
  if (!root) return 0;
  (void)(*root)->textContent();
  (void)(*root)->toString();
  std::vector<Xml::NodePtr> pending{*root};
  while (!pending.empty()) {
    Xml::NodePtr node = std::move(pending.back());
    pending.pop_back();
    const std::string label = node->label();
    if (node->isElement()) {
      (void)node->attributesMap();
      (void)node->attribute("version");
      (void)Xml::text(*node, label, "Element");
    }
    if (auto content = Xml::Text::unapply(*node)) (void)Xml::parseDateTime(*content);
    for (Xml::NodePtr& child : node->children()) pending.push_back(std::move(child));
  }
  return 0;
}
