// Streams any bytes through the streaming POM reader: malformed XML raises the parse error,
// anything else gives a project or an error text, never a crash, leak or loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pelorand/maven/pom_parser.h"
#include "pelorand/util/xml/xml_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  maven::PomParser parser;
  try {
    util::compatibility::xmlParseSax(text, parser);
  } catch (const util::XmlParseError&) {
    return 0;
  }
  if (!parser.paths().isEmpty() || !parser.handlers().empty()) std::abort();  // unbalanced after a parse
  auto project = parser.project();
  if (project) (void)project->toString();
  return 0;
}
