// The quoting of texts in the launcher's memo files: a double-quoted literal in which every
// control character (and, in unicode mode, everything from U+007F up) is a backslash escape,
// so each stored text fits on one line. Texts are UTF-8; escapes count UTF-16 code units.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorn::launcher {

class Escaping {
 public:
  // The quoted form of `text`.
  static std::string literalize(std::string_view text, bool unicode);
  // Appends the escaped form of one UTF-16 code unit to `buffer`.
  static void escapeChar(char16_t unit, std::string& buffer, bool unicode);
  // The text of a quoted form, or the message of the first malformed part.
  [[nodiscard]] static std::expected<std::string, std::string> unliteralize(std::string_view quoted);
};

}  // namespace vorn::launcher
