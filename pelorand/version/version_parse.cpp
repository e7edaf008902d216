#include "pelorand/version/version_parse.h"

#include "pelorand/util/text/ascii.h"
#include "pelorand/util/text/utf8.h"
#include "pelorand/version/rich_char.h"
#include "pelorand/version/utf16.h"

namespace pelorand::version {
namespace {

using compatibility::RichChar;

bool versionChars(std::string_view s) {
  if (detail::isAscii(s)) {
    for (char c : s) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                c == '.' || c == '-' || c == '_' || c == '+';
      if (!ok) return false;
    }
    return true;
  }
  detail::Utf16Reader reader(s);
  char16_t u;
  while (reader.next(u)) {
    if (!(RichChar::letterOrDigit(u) || u == '.' || u == '-' || u == '_' || u == '+')) return false;
  }
  return true;
}

// Reads one side of a range: empty gives no bound; an empty version is dropped.
struct Bound {
  bool ok = true;
  bool written = false;
  std::optional<Version> version;
};

Bound parseBound(std::string_view side) {
  Bound b;
  if (side.empty()) return b;
  b.written = true;
  std::optional<Version> v = VersionParse::version(side);
  if (!v) {
    b.ok = false;
    return b;
  }
  if (!v->isEmpty()) b.version = std::move(v);
  return b;
}

// Whether the text holds a line terminator, which the pattern's '.' refuses: \n, \r,
// U+0085, U+2028, U+2029.
bool hasLineTerminator(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b == '\n' || b == '\r') return true;
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return true;
    if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      return true;
    }
  }
  return false;
}

// Length in bytes of the last character of a non-empty text (a whole UTF-8 sequence
// when it is one; a stray byte alone otherwise).
std::size_t lastCharLength(std::string_view s) {
  std::size_t n = 1;
  while (n < s.size() && n < 4 && util::utf8::isContinuation(static_cast<unsigned char>(s[s.size() - n]))) ++n;
  return util::utf8::sequenceLength(static_cast<unsigned char>(s[s.size() - n])) == n ? n : 1;
}

// Whole-text match of "(.*[^.-])([.-]?)[+]" with a greedy first group. The prefix is at
// least one character, its last is neither '.' nor '-' (and may be any other character),
// and the characters before its last are no line terminators.
bool matchSubRevision(std::string_view text, std::string_view& prefix, std::string_view& sep) {
  if (text.empty() || text.back() != '+') return false;
  std::string_view body = text.substr(0, text.size() - 1);
  auto validPrefix = [](std::string_view p) {
    if (p.empty() || p.back() == '.' || p.back() == '-') return false;
    return !hasLineTerminator(p.substr(0, p.size() - lastCharLength(p)));
  };
  if (validPrefix(body)) {
    prefix = body;
    sep = std::string_view();
    return true;
  }
  if (!body.empty() && (body.back() == '.' || body.back() == '-')) {
    std::string_view p = body.substr(0, body.size() - 1);
    if (validPrefix(p)) {
      prefix = p;
      sep = body.substr(body.size() - 1);
      return true;
    }
  }
  return false;
}

bool isOpening(char c) { return c == '[' || c == '('; }
bool isClosing(char c) { return c == ']' || c == ')'; }

}  // namespace

std::optional<Version> VersionParse::version(std::string_view text) {
  std::string_view trimmed = util::ascii::trimSpaceAndControls(text);
  if (trimmed.empty() || !versionChars(trimmed)) return std::nullopt;
  return Version(std::string(trimmed));
}

std::optional<VersionInterval> VersionParse::versionInterval(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  bool fromIncluded;
  switch (text.front()) {
    case '[': fromIncluded = true; break;
    case '(': fromIncluded = false; break;
    default: return std::nullopt;
  }
  bool toIncluded;
  switch (text.back()) {
    case ']': toIncluded = true; break;
    case ')': toIncluded = false; break;
    default: return std::nullopt;
  }
  std::string_view inside = text.substr(1, text.size() - 2);

  std::size_t comma = inside.find(',');
  if (comma != std::string_view::npos) {
    Bound lower = parseBound(inside.substr(0, comma));
    Bound upper = parseBound(inside.substr(comma + 1));
    if (!lower.ok || !upper.ok) return std::nullopt;
    // A written lower bound that turned out empty leaves nothing to include.
    if (lower.written && !lower.version) fromIncluded = false;
    return VersionInterval(std::move(lower.version), std::move(upper.version), fromIncluded,
                           toIncluded);
  }

  if (inside.empty() || !fromIncluded || !toIncluded) return std::nullopt;
  std::optional<Version> v = version(inside);
  if (!v || v->isEmpty()) return std::nullopt;
  return VersionInterval(v, v, true, true);
}

std::optional<VersionInterval> VersionParse::multiVersionInterval(std::string_view text) {
  std::size_t opening = 0;
  std::size_t closing = 0;
  for (char c : text) {
    if (isOpening(c)) ++opening;
    if (isClosing(c)) ++closing;
  }
  if (opening != closing || opening == 0) return std::nullopt;
  // Only the last range of the list counts: it starts after the last comma that sits
  // between a closing and an opening bracket.
  std::size_t start = 0;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == ',' && isClosing(text[i - 1]) && isOpening(text[i + 1])) start = i + 1;
  }
  return versionInterval(text.substr(start));
}

std::optional<VersionInterval> VersionParse::ivyLatestSubRevisionInterval(std::string_view text) {
  std::string_view prefix;
  std::string_view sep;
  if (!matchSubRevision(text, prefix, sep)) return std::nullopt;
  std::optional<Version> lower = version(prefix);
  if (!lower || lower->items().empty()) return std::nullopt;
  std::string upperText(prefix);
  upperText += sep.empty() ? std::string_view(".") : sep;
  upperText += "max";
  std::optional<Version> upper = version(upperText);
  if (!upper) return std::nullopt;
  auto lowerItems = lower->items();
  auto upperItems = upper->items();
  if (upperItems.size() < 2) return std::nullopt;
  if (lowerItems.size() - 1 != upperItems.size() - 2) return std::nullopt;
  for (std::size_t i = 0; i + 1 < lowerItems.size(); ++i) {
    if (!(lowerItems[i] == upperItems[i])) return std::nullopt;
  }
  return VersionInterval(std::move(lower), std::move(upper), true, true);
}

VersionConstraint VersionParse::eagerVersionConstraint(std::string_view text) {
  if (text.empty()) return VersionConstraint::empty0();
  if (std::optional<Latest> latest = Latest::apply(text)) {
    return VersionConstraint::fromLatest(std::string(text), *latest);
  }
  if (auto ivy = ivyLatestSubRevisionInterval(text)) {
    return VersionConstraint::fromInterval(std::string(text), std::move(*ivy));
  }
  std::optional<VersionInterval> range = versionInterval(text);
  if (!range) range = multiVersionInterval(text);
  if (range) return VersionConstraint::fromInterval(std::string(text), std::move(*range));
  std::string whole(text);
  Version preferred(whole);
  return VersionConstraint::fromPreferred(std::move(whole), std::move(preferred));
}

}  // namespace pelorand::version
