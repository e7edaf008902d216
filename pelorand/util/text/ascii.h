// ASCII text helpers: character classes, lower case, case-insensitive comparison and
// trimming, all byte-wise and independent of the process locale (a Turkish locale must not
// turn "I" into a dotless i). Bytes at or above 0x80 are never letters nor blanks here.
//
// Formats disagree on what counts as blank, so each class is named for the bytes it takes;
// a caller picks the one its format defines and trims with it:
//   ascii::trimSpaceAndControls(" 1.0\r\n")                        // "1.0"
//   ascii::trimIf(value, ascii::isSpaceOrTab)                       // only blanks and tabs
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace pelorand::util::ascii {

// ---- Character classes ----

// The space and every byte below it (the C0 controls): what Java's String.trim drops.
constexpr bool isSpaceOrControl(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }
// ' ', '\t', '\n', '\v', '\f', '\r': isspace in the "C" locale, and a regular expression's \s.
constexpr bool isWhitespace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool isSpaceOrTab(char c) noexcept { return c == ' ' || c == '\t'; }
constexpr bool isLineBreak(char c) noexcept { return c == '\n' || c == '\r'; }
constexpr bool isUpper(char c) noexcept { return c >= 'A' && c <= 'Z'; }

// ---- Lower case ----

constexpr char toLower(char c) noexcept { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = toLower(c);
  return out;
}

// ---- Comparison ----

constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return toLower(x) == toLower(y); });
}
constexpr bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) noexcept {
  return s.size() >= prefix.size() && equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// ---- Trimming: views into the argument ----

template <class IsBlank>
constexpr std::string_view trimStartIf(std::string_view s, IsBlank isBlank) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}
template <class IsBlank>
constexpr std::string_view trimEndIf(std::string_view s, IsBlank isBlank) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}
template <class IsBlank>
constexpr std::string_view trimIf(std::string_view s, IsBlank isBlank) {
  return trimEndIf(trimStartIf(s, isBlank), isBlank);
}
// Without the bytes at or below the space at either end.
constexpr std::string_view trimSpaceAndControls(std::string_view s) { return trimIf(s, isSpaceOrControl); }

}  // namespace pelorand::util::ascii
