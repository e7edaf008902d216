#include "pelorand/version/utf16.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <stdexcept>

namespace pelorand::version::detail {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one well-formed UTF-8 sequence at `pos`; returns its length, or 0 when the byte
// at `pos` does not start one (overlong forms, surrogates and values above U+10FFFF
// included).
std::size_t decodeOne(std::string_view s, std::size_t pos, char32_t& cp) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t left = s.size() - pos;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2) {
    auto b1 = static_cast<unsigned char>(s[pos + 1]);
    if (!isContinuation(b1)) return 0;
    cp = (char32_t(b0 & 0x1F) << 6) | (b1 & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3) {
    auto b1 = static_cast<unsigned char>(s[pos + 1]);
    auto b2 = static_cast<unsigned char>(s[pos + 2]);
    if (!isContinuation(b1) || !isContinuation(b2)) return 0;
    if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && left >= 4) {
    auto b1 = static_cast<unsigned char>(s[pos + 1]);
    auto b2 = static_cast<unsigned char>(s[pos + 2]);
    auto b3 = static_cast<unsigned char>(s[pos + 3]);
    if (!isContinuation(b1) || !isContinuation(b2) || !isContinuation(b3)) return 0;
    if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
    cp = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(b2 & 0x3F) << 6) |
         (b3 & 0x3F);
    return 4;
  }
  return 0;
}

void appendCodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool Utf16Reader::next(char16_t& unit) {
  if (pendingLow_ != 0) {
    unit = pendingLow_;
    pendingLow_ = 0;
    return true;
  }
  if (pos_ >= text_.size()) return false;
  char32_t cp = 0;
  std::size_t len = decodeOne(text_, pos_, cp);
  if (len == 0) {
    unit = static_cast<char16_t>(kEscapeBase | static_cast<unsigned char>(text_[pos_]));
    ++pos_;
    return true;
  }
  pos_ += len;
  if (cp < 0x10000) {
    unit = static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    unit = static_cast<char16_t>(0xD800 | (cp >> 10));
    pendingLow_ = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
  return true;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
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
