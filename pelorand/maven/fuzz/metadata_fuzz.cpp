// Reads any bytes that parse into an element tree with both maven-metadata.xml readers:
// a listing or an error text, never a crash, leak or loop.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelorand/maven/pom.h"
#include "pelorand/util/xml/xml_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto root = util::compatibility::xmlParseDom(text);
  if (!root || (*root)->label() != "metadata") return 0;
  if (auto versions = maven::Pom::versions(**root)) (void)versions->toString();
  if (auto snapshot = maven::Pom::snapshotVersioning(**root)) (void)snapshot->toString();
  return 0;
}
