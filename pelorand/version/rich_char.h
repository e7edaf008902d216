// Character classes of the version language, decided per UTF-16 code unit by
// Unicode general category. ASCII units are answered without touching ICU.
#pragma once

namespace pelorand::version::compatibility {

struct RichChar {
  // General category Lu, Ll, Lt, Lm or Lo.
  static bool letter(char16_t unit);
  // The same test for a whole code point (beyond the Basic Multilingual Plane too).
  static bool letter(char32_t codePoint);
  // General category Nd (decimal digit, any script).
  static bool digit(char16_t unit);
  // letter or digit.
  static bool letterOrDigit(char16_t unit);
  // Decimal digit value of an Nd unit (0 to 9); -1 for any other unit.
  static int digitValue(char16_t unit);
};

}  // namespace pelorand::version::compatibility
