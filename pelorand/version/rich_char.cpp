/*
 * Sorts code units into letters and digits, with ASCII decided by range checks and the rest by
 * ICU's general category.
 */
#include "pelorand/version/rich_char.h"

#include <unicode/uchar.h>

namespace pelorand::version::compatibility {

// The cast selects the code point overload. A lone surrogate has category Cs, so it is no letter.
bool RichChar::letter(char16_t unit) { return letter(static_cast<char32_t>(unit)); }

bool RichChar::letter(char32_t unit) {
  if (unit < 0x80) return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z');
  switch (u_charType(static_cast<UChar32>(unit))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

bool RichChar::digit(char16_t unit) {
  if (unit < 0x80) return unit >= '0' && unit <= '9';
  return u_charType(unit) == U_DECIMAL_DIGIT_NUMBER;
}

bool RichChar::letterOrDigit(char16_t unit) { return letter(unit) || digit(unit); }

int RichChar::digitValue(char16_t unit) {
  if (unit < 0x80) return unit >= '0' && unit <= '9' ? unit - '0' : -1;
  if (u_charType(unit) != U_DECIMAL_DIGIT_NUMBER) return -1;
  // For example, U+0663 (Arabic-Indic three) gives 3.
  return u_charDigitValue(unit);
}

}  // namespace pelorand::version::compatibility
