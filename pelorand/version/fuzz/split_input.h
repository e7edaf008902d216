// Splits a fuzz input into two texts at its first line break, so one input drives a
// comparison or merge of two parsed values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace pelorand::version::fuzz {

inline std::pair<std::string_view, std::string_view> splitInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return {input, input};
  return {input.substr(0, newline), input.substr(newline + 1)};
}

inline int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace pelorand::version::fuzz
