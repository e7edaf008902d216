// Any bytes that parse into an element tree are read as an ivy.xml descriptor: a project or
// an error text, never a crash, leak or loop.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelorand/ivy/ivy_xml.h"
#include "pelorand/util/xml/xml_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto root = util::compatibility::xmlParseDom(text);
  if (!root) return 0;
  if (auto project = ivy::IvyXml::project(**root)) (void)project->toString();
  return 0;
}
