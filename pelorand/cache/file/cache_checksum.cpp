#include "pelorand/cache/file/cache_checksum.h"

#include <vector>

#include "pelorand/version/rich_char.h"
#include "pelorand/version/utf16.h"

namespace pelorand::cache {
namespace {

using version::compatibility::RichChar;

bool isWhitespace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == 0x0B || c == '\f' || c == '\r'; }

int hexValue(char16_t c) {
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return RichChar::digitValue(c);
}

bool ifHexString(std::u16string_view s) {
  for (char16_t c : s) {
    if (hexValue(c) < 0) return false;
  }
  return true;
}

bool isHexCandidate(std::u16string_view s) {
  const std::size_t n = s.size();
  return (n == 32 || n == 40 || n == 64 || n == 128) && ifHexString(s);
}

std::string stripLeadingZeros(std::string hex) {
  const std::size_t first = hex.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  return hex.substr(first);
}

std::string valueOf(std::u16string_view candidate) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(candidate.size());
  for (char16_t c : candidate) hex += digits[hexValue(c)];
  return stripLeadingZeros(std::move(hex));
}

std::u16string lower(std::u16string_view line) { return version::detail::toUtf16(version::detail::lowerCase(line)); }

std::vector<std::u16string> tokens(const std::u16string& line) {
  std::vector<std::u16string> out;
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

std::vector<std::u16string> splitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    lines.emplace_back(text.substr(pos, end - pos));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    pos = end + 1;
  }
  return lines;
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
  if (content.size() == 16 || content.size() == 20) return hexOfBytes(content);
  std::vector<std::u16string> lines;
  for (auto& line : splitLines(version::detail::toUtf16(content))) lines.push_back(lower(line));
  for (const auto& line : lines) {
    std::u16string joined;
    for (char16_t c : line) {
      if (!isWhitespace(c)) joined += c;
    }
    if (isHexCandidate(joined)) return valueOf(joined);
  }
  std::vector<std::vector<std::u16string>> tokenized;
  for (const auto& line : lines) tokenized.push_back(tokens(line));
  for (const auto& words : tokenized) {
    for (const auto& w : words) {
      if (isHexCandidate(w)) return valueOf(w);
    }
  }
  for (const auto& words : tokenized) {
    std::u16string joined;
    for (const auto& w : words) {
      if (ifHexString(w)) joined += w;
    }
    if (isHexCandidate(joined)) return valueOf(joined);
  }
  return std::nullopt;
}

}  // namespace pelorand::cache
