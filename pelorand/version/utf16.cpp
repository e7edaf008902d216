/*
 * Converts between stored UTF-8 and the UTF-16 units the version language works on. `Utf16Reader`
 * produces the units one by one, `toUtf16` collects them, and `toUtf8` reverses the mapping,
 * including the escapes for invalid bytes. `lowerCase` takes units and returns UTF-8.
 */
#include "pelorand/version/utf16.h"

#include "pelorand/util/text/utf8.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <stdexcept>

namespace pelorand::version::detail {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

std::size_t decodeOne(std::string_view s, std::size_t pos, char32_t& cp) { return util::utf8::decode(s, pos, cp); }
void appendCodePoint(std::string& out, char32_t cp) { util::utf8::append(out, cp); }

}  // namespace

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool Utf16Reader::next(char16_t& unit) {
  // Zero can stand for "nothing pending" because a low surrogate is at least 0xDC00.
  if (pendingLow_ != 0) {
    unit = pendingLow_;
    pendingLow_ = 0;
    return true;
  }
  if (pos_ >= text_.size()) return false;
  char32_t cp = 0;
  std::size_t len = decodeOne(text_, pos_, cp);
  // Length 0 means no valid sequence starts here. Just one byte is consumed, so decoding resumes
  // at the very next byte.
  if (len == 0) {
    unit = static_cast<char16_t>(kEscapeBase | static_cast<unsigned char>(text_[pos_]));
    ++pos_;
    return true;
  }
  pos_ += len;
  if (cp < 0x10000) {
    unit = static_cast<char16_t>(cp);
  } else {
    // Example: U+1F600 leaves 0xF600, giving the high half 0xD83D now and the low half 0xDE00 on
    // the next call.
    cp -= 0x10000;
    unit = static_cast<char16_t>(0xD800 | (cp >> 10));
    pendingLow_ = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
  return true;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  // The byte count is enough: no sequence yields more units than it has bytes.
  out.reserve(text.size());
  Utf16Reader reader(text);
  char16_t unit;
  while (reader.next(unit)) out.push_back(unit);
  return out;
}

std::string toUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    // Pairs must be tested before escapes, since a real low half can lie in the escape range: D83D
    // DC80 is U+1F480, not a stray byte 0x80.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
      appendCodePoint(out, cp);
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out.push_back(static_cast<char>(u & 0xFF));  // an escaped byte goes back as it came
    } else {
      appendCodePoint(out, u);
    }
  }
  return out;
}

std::string lowerCase(std::u16string_view units) {
  bool ascii = true;
  for (char16_t u : units) {
    if (u >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(units.size(), '\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
      char16_t u = units[i];
      out[i] = static_cast<char>(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
    }
    return out;
  }
  // Lower-casing can lengthen a text, hence the spare units. On overflow ICU reports the needed
  // length, and the second attempt uses exactly that. The missing terminator is then a warning,
  // which `U_FAILURE` lets pass.
  std::u16string lowered(units.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToLower(reinterpret_cast<UChar*>(lowered.data()),
                             static_cast<int32_t>(lowered.size()),
                             reinterpret_cast<const UChar*>(units.data()),
                             static_cast<int32_t>(units.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lowered.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    lowered.resize(static_cast<std::size_t>(n));
    return toUtf8(lowered);
  }
  throw std::logic_error("lower-casing a version word failed");
}

}  // namespace pelorand::version::detail
