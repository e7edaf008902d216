/*
 * Splits a text at its first opening parenthesis into the part before it and the part up to a
 * closing parenthesis, which must be the last character.
 */
#include "pelorand/core/parse.h"

#include <string_view>

namespace pelorand::core {

std::optional<std::pair<Configuration, Configuration>> Parse::withFallbackConfig(const Configuration& configuration) {
  std::string_view s = configuration.value();
  auto open = s.find('(');
  if (open == std::string_view::npos || !s.ends_with(')')) return std::nullopt;
  std::string_view first = s.substr(0, open);
  // The checks above put both parentheses in the text, so the length cannot drop below zero: "a()"
  // gives 3 - 1 - 2 = 0.
  std::string_view second = s.substr(open + 1, s.size() - open - 2);
  if (first.find(')') != std::string_view::npos || second.find_first_of("()") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair(Configuration(first), Configuration(second));
}

}  // namespace pelorand::core
