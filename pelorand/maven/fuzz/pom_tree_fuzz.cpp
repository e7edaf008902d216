// Reads any bytes that parse into an element tree with the tree-based POM reader and the
// optional-dependency step after it: a project or an error text, never a crash, leak or loop.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelorand/maven/pom.h"
#include "pelorand/util/xml/xml_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto root = util::compatibility::xmlParseDom(text);
  if (!root || (*root)->label() != "project") return 0;
  auto project = maven::Pom::project(**root);
  if (!project) return 0;
  const core::Project withOptional = maven::Pom::addOptionalDependenciesInConfig(
      *project, {core::Configuration::empty(), core::Configuration::default_()}, core::Configuration::optional());
  (void)withOptional.allConfigurations();
  (void)withOptional.toString();
  return 0;
}
