// Any text parses (possibly cut short) and resolves into a pattern that expands, prints and
// strips without a crash, leak or deep recursion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelorand/ivy/properties_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand::ivy;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = PropertiesPattern::parse(text);
  if (!parsed) return 0;
  (void)parsed->toString();
  auto pattern = parsed->substituteProperties({{"a", "x"}});
  if (!pattern) return 0;
  auto expanded = pattern->substituteDefault();
  (void)expanded.string();
  (void)expanded.toString();
  (void)expanded.substituteVariables({{"organisation", "o"}, {"module", "m"}, {"revision", "1"}});
  (void)expanded.stripPrefix("a").addPrefix("b").hashCode();
  return 0;
}
