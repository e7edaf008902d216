// Checks of coordinate texts (organizations, module names, versions) that become path
// segments of repository and cache paths. A text is refused when it holds '/' or '\', a
// control character (NUL included) other than blanks and line breaks at its ends (readers of
// XML metadata validate untrimmed text and trim afterwards), or when it is "." or ".." once
// those are trimmed.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace pelorand::core {

struct Validation {
  // The value itself, or the error text
  //   label + " " + value + " contains invalid '" + offending part + "'".
  // Tested in this order: '/', '\', a control character, then the trimmed value "." or "..".
  // Control characters are written as \uXXXX in the message, never as they are.
  [[nodiscard]] static std::expected<std::string, std::string> validateCoordinate(std::string_view value,
                                                                    std::string_view label);

  // Length in bytes of the control character at i (C0, DEL, or C1 written in UTF-8), 0 if none.
  static std::size_t controlAt(std::string_view s, std::size_t i);
  // A character code as "\uXXXX".
  static std::string escapeCode(unsigned code);
  // The value with every control character written as \uXXXX, so a message never carries one.
  static std::string printable(std::string_view s);

  // Raises InvalidCoordinate carrying exactly the error text of validateCoordinate.
  static void assertValid(std::string_view value, std::string_view label);
};

}  // namespace pelorand::core
