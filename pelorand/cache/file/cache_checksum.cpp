/*
 * Extracts a digest from the content of a checksum file and gives it as lower-case hex without
 * leading zeros, so that equal values compare equal however they were padded. Content of 16 or 20
 * bytes is taken as the raw digest; anything else is read as text. For text, three passes go from
 * strict to loose: a whole line, then a single word, then the hex words of a line joined.
 */
#include "pelorand/cache/file/cache_checksum.h"

#include <vector>

#include "pelorand/version/rich_char.h"
#include "pelorand/version/utf16.h"

namespace pelorand::cache {
namespace {

using version::compatibility::RichChar;

// The passes run on the bytes themselves when the content is ASCII (the usual case) and on
// its UTF-16 decoding otherwise, where digits of other scripts and full lower-casing apply.
template <class Char>
bool isWhitespace(Char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == 0x0B || c == '\f' || c == '\r';
}

template <class Char>
int hexValue(Char c) {
  // Only small letters are mapped here, so parseText lower-cases each line first.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return RichChar::digitValue(static_cast<char16_t>(c));
}

template <class Char>
bool ifHexString(std::basic_string_view<Char> s) {
  for (Char c : s) {
    if (hexValue(c) < 0) return false;
  }
  return true;
}

template <class Char>
bool isHexCandidate(std::basic_string_view<Char> s) {
  const std::size_t n = s.size();
  return (n == 32 || n == 40 || n == 64 || n == 128) && ifHexString(s);
}

std::string stripLeadingZeros(std::string hex) {
  const std::size_t first = hex.find_first_not_of('0');
  // "000a1" becomes "a1", while all zeros become "0" rather than an empty string.
  if (first == std::string::npos) return "0";
  return hex.substr(first);
}

template <class Char>
std::string valueOf(std::basic_string_view<Char> candidate) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(candidate.size());
  // Needs text that has passed isHexCandidate, since a negative hexValue would index outside the
  // table. Digits of other scripts come out as ASCII.
  for (Char c : candidate) hex += digits[hexValue(c)];
  return stripLeadingZeros(std::move(hex));
}

std::string lower(std::string_view ascii) {
  std::string out(ascii);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}
std::u16string lower(std::u16string_view line) { return version::detail::toUtf16(version::detail::lowerCase(line)); }

template <class Char>
std::vector<std::basic_string<Char>> tokens(const std::basic_string<Char>& line) {
  std::vector<std::basic_string<Char>> out;
  std::size_t i = 0;
  // Leading whitespace gives one empty token, which never qualifies.
  if (!line.empty() && isWhitespace(line[0])) out.emplace_back();
  while (i < line.size()) {
    while (i < line.size() && isWhitespace(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isWhitespace(line[i])) ++i;
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

// Calls `f` on each line in turn until it gives true; whether one did.
template <class Char, class F>
bool anyLine(std::basic_string_view<Char> text, F f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    if (f(text.substr(pos, end - pos))) return true;
    // A carriage return and line feed together count as one break, so they leave no empty line
    // between two lines; nor does a break at the very end add one.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    pos = end + 1;
  }
  return false;
}

template <class Char>
std::basic_string<Char> withoutBlanks(std::basic_string_view<Char> line) {
  std::basic_string<Char> out;
  out.reserve(line.size());
  for (Char c : line) {
    if (!isWhitespace(c)) out += c;
  }
  return out;
}

template <class Char>
std::optional<std::string> parseText(std::basic_string_view<Char> text) {
  using Text = std::basic_string<Char>;
  using View = std::basic_string_view<Char>;
  // A line that is the digest once lower-cased and without blanks, looked for line by line:
  // in the usual file the first line is all that is read.
  std::optional<std::string> whole;
  anyLine(text, [&whole](View line) {
    // The lowered line is a temporary that lives to the end of this statement; withoutBlanks
    // copies out of it.
    const Text joined = withoutBlanks(View(lower(line)));
    if (isHexCandidate(View(joined))) whole = valueOf(View(joined));
    return whole.has_value();
  });
  if (whole) return whole;
  std::vector<std::vector<Text>> tokenized;
  anyLine(text, [&tokenized](View line) {
    tokenized.push_back(tokens(lower(line)));
    return false;
  });
  // The earliest qualifying word of the whole text wins, as in a digest followed by a file name.
  for (const auto& words : tokenized) {
    for (const auto& w : words) {
      if (isHexCandidate(View(w))) return valueOf(View(w));
    }
  }
  for (const auto& words : tokenized) {
    Text joined;
    for (const auto& w : words) {
      // Drops words that are not hex: "x.jar:" followed by eight groups of four digits joins to
      // 32. A word such as "add" counts as hex and is joined too, which changes the length.
      if (ifHexString(View(w))) joined += w;
    }
    if (isHexCandidate(View(joined))) return valueOf(View(joined));
  }
  return std::nullopt;
}

}  // namespace

std::string CacheChecksum::hexOfBytes(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return stripLeadingZeros(std::move(hex));
}

std::optional<std::string> CacheChecksum::parseRawChecksum(std::string_view content) {
  // Length alone decides here; a digest in hex text is not caught by it, as the shortest accepted
  // form has 32 digits.
  if (content.size() == 16 || content.size() == 20) return hexOfBytes(content);
  for (unsigned char c : content) {
    // One non-ASCII byte sends the whole content through UTF-16. The decoded temporary lives until
    // parseText has returned, and the result owns its characters.
    if (c >= 0x80) return parseText(std::u16string_view(version::detail::toUtf16(content)));
  }
  return parseText(content);
}

}  // namespace pelorand::cache
