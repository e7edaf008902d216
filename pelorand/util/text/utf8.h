// UTF-8 one code point at a time: encoding, decoding that accepts only well-formed
// sequences (no overlong forms, nothing above U+10FFFF; encoded surrogates only when asked
// for), and the byte classes a caller stepping through text by hand needs: what a lead byte
// starts, what may follow it, what continues a sequence. Header-only, so that the version
// model can use it too.
//
//   for (std::size_t i = 0; i < text.size();) {
//     std::size_t n = utf8::sequenceLength(static_cast<unsigned char>(text[i]));  // 0: a stray byte
//     ...
//   }
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelorand::util::utf8 {

// A byte that continues a sequence (10xxxxxx) and starts none.
constexpr bool isContinuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// The length of the well-formed sequence that a lead byte may start: 1 for ASCII, 2 after
// C2..DF, 3 after E0..EF, 4 after F0..F4; 0 for a byte that starts none (a continuation
// byte, C0 and C1, which could only start overlong forms, and F5..FF, above U+10FFFF).
constexpr std::size_t sequenceLength(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The bytes the second byte of a sequence may be, after a lead byte of a sequence of two or
// more: narrower after E0 and F0 (no overlong forms), ED (no surrogates, unless asked for)
// and F4 (nothing above U+10FFFF); later bytes are any continuation byte.
struct ByteRange {
  unsigned char low;
  unsigned char high;
  constexpr bool contains(unsigned char b) const noexcept { return b >= low && b <= high; }
};
constexpr ByteRange secondByteRange(unsigned char lead, bool allowSurrogates = false) noexcept {
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return allowSurrogates ? ByteRange{0x80, 0xBF} : ByteRange{0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
}

// Appends the UTF-8 form of `cp`; a surrogate becomes its three-byte form.
inline void append(std::string& out, char32_t cp) {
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

// The length of the sequence at `pos` with its code point in `cp`, or 0 when the bytes there
// are not one well-formed sequence.
inline std::size_t decode(std::string_view s, std::size_t pos, char32_t& cp, bool allowSurrogates = false) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const unsigned char lead = byte(0);
  const std::size_t n = sequenceLength(lead);
  if (n == 0 || s.size() - pos < n) return 0;
  if (n == 1) {
    cp = lead;
    return 1;
  }
  if (!secondByteRange(lead, allowSurrogates).contains(byte(1))) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (!isContinuation(byte(i))) return 0;
  }
  char32_t value = lead & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) value = (value << 6) | (byte(i) & 0x3F);
  cp = value;
  return n;
}

}  // namespace pelorand::util::utf8
