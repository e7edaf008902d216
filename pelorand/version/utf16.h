// Internal: the version language looks at UTF-16 code units while texts are stored as
// UTF-8. Bytes that are not valid UTF-8 map to the lone surrogates U+DC80..U+DCFF (one per
// byte) and back, so every byte string round-trips and such bytes count as class other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelorand::version::detail {

bool isAscii(std::string_view text);

// Yields the UTF-16 code units of a UTF-8 text one at a time, without allocating.
class Utf16Reader {
 public:
  explicit Utf16Reader(std::string_view text) : text_(text) {}
  // The next code unit, or false at the end of the text.
  bool next(char16_t& unit);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  char16_t pendingLow_ = 0;
};

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view units);

// Full lower-case mapping without language-specific rules (final sigma in context).
std::string lowerCase(std::u16string_view units);

}  // namespace pelorand::version::detail
