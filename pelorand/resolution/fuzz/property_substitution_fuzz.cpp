// Fuzzes property substitution over a random property table: every line but the last is
// "name=value" (a line without "=" is a name with an empty value), the last line is a text
// substituted with the resolved table. Substitution keeps the table's names and order, and
// either finishes or stops at its bounds with PropertyExpansionTooLarge.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pelorand/resolution/expansion_budget.h"
#include "pelorand/resolution/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand::resolution;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  PropertyList table;
  std::string_view text;
  for (;;) {
    const std::size_t end = input.find('\n');
    if (end == std::string_view::npos) {
      text = input;
      break;
    }
    const std::string_view line = input.substr(0, end);
    const std::size_t eq = line.find('=');
    table.emplace_back(std::string(line.substr(0, eq)), eq == std::string_view::npos ? "" : std::string(line.substr(eq + 1)));
    input.remove_prefix(end + 1);
  }
  try {
    const PropertyList resolved = substitute(table);
    if (resolved.size() != table.size()) std::abort();
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (resolved[i].first != table[i].first) std::abort();
      if (!hasProps(table[i].second) && resolved[i].second != table[i].second) std::abort();
    }
    const PropertyMap map = toPropertyMap(resolved);
    const std::string plain = substituteProps(std::string(text), map);
    const std::string trimmed = substituteProps(std::string(text), map, true);
    if (text.find('$') == std::string_view::npos && (plain != text || trimmed != text)) std::abort();
    if (plain.size() > text.size() + PropertyExpansionTooLarge::kValueLimit) std::abort();
  } catch (const PropertyExpansionTooLarge&) {
    // The bounds of one substitution: a refusal, not a fault.
  }
  return 0;
}
