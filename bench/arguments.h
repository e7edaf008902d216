// Counts from a benchmark's command line.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace bench {

// The count the text spells, from 1 to `most`, or nothing when it spells none: a benchmark
// refuses "abc", "0" or "12x" with its usage line rather than running with a count it guessed.
inline std::optional<int> positiveCount(const char* text, long most = 1000000) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < 1 || value > most) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace bench
