/*
 * Parses a URI reference into five components, resolves it against a base and joins the components
 * into text again. Parsing walks the text once from left to right, checking the characters of each
 * component before storing it, and stops at the first error. Resolution then works on the stored
 * components without checking them again, and rendering writes a delimiter for each component that
 * is set, even if it is empty. Non-ASCII bytes pass through all of this unchanged until the ASCII
 * form is requested.
 */
#include "pelorand/util/uri_reference.h"

#include <cstddef>
#include <vector>

namespace pelorand::util {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isMark(char c) { return std::string_view("-_.!~*'()").find(c) != std::string_view::npos; }
// Bytes of non-ASCII characters are accepted and encoded only when rendered in ASCII.
bool isOther(char c) { return static_cast<unsigned char>(c) >= 0x80; }


// The whole input follows the index, so a space in "a b" reads "Illegal character at index 1: a
// b".
std::string errorAt(std::string_view reason, std::string_view text, std::size_t index) {
  return std::string(reason) + " at index " + std::to_string(index) + ": " + std::string(text);
}

// Checks one component; `extra` holds the characters it allows beyond the uric set.
std::optional<std::string> checkChars(std::string_view whole, std::size_t offset, std::string_view part,
                                      std::string_view allowed, std::string_view extra) {
  // The loop index is relative to the component, and adding offset turns it into a position in the
  // whole text for the message.
  for (std::size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    if (c == '%') {
      // Both hex digits must lie inside this component. In "lib%2" the "%" is at 3 and the length
      // is 5, so 3 + 2 reaches the end and the escape is refused at index 3.
      if (i + 2 >= part.size() || !isHex(part[i + 1]) || !isHex(part[i + 2])) return errorAt("Malformed escape pair", whole, offset + i);
      // Skips the two digits; the loop's own increment steps over the "%".
      i += 2;
      continue;
    }
    bool ok = isAlpha(c) || isDigit(c) || isMark(c) || isOther(c) || allowed.find(c) != std::string_view::npos ||
              extra.find(c) != std::string_view::npos;
    if (!ok) return errorAt("Illegal character", whole, offset + i);
  }
  return std::nullopt;
}

// These sets add to the letters, digits, marks and non-ASCII bytes that checkChars accepts
// everywhere. The path set lacks "?" because that ends a path, and "#" is in none of them, so a
// second "#" inside a fragment is an error.
constexpr std::string_view kPathChars = ";/:@&=+$,";
constexpr std::string_view kUricChars = ";/?:@&=+$,";
constexpr std::string_view kAuthorityChars = ";:@&=+$,[]";

// RFC 2396 section 5.2 step 6: the merged path with "." and "<segment>/.." removed; ".."
// segments that would climb above the root stay.
std::string removeDotSegments(const std::string& merged) {
  // Splitting at each slash keeps empty segments: "/b/c/" gives "", "b", "c" and "". Joining them
  // later restores both the leading and the trailing slash.
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = merged.find('/', start);
    if (slash == std::string::npos) {
      segments.push_back(merged.substr(start));
      break;
    }
    segments.push_back(merged.substr(start, slash - start));
    start = slash + 1;
  }
  // The first segment is empty for an absolute path; it is never removed.
  const std::size_t floor = segments.front().empty() ? 1 : 0;
  std::vector<std::string> out;
  // Set when the final segment is a dot segment that gets removed. The result must still name a
  // folder, so "/b/c/." becomes "/b/c/" and "/b/c/.." becomes "/b/".
  bool trailingDirectory = false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& s = segments[i];
    bool last = i + 1 == segments.size();
    if (s == "." && i >= floor) {
      if (last) trailingDirectory = true;
      continue;
    }
    // The size test protects the empty first segment of an absolute path, and the second test
    // stops one kept ".." from cancelling another. "/b/c/../../../g" loses "b" and "c", keeps the
    // third "..", and becomes "/../g".
    if (s == ".." && out.size() > floor && out.back() != "..") {
      out.pop_back();
      if (last) trailingDirectory = true;
      continue;
    }
    out.push_back(s);
  }
  std::string result;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  if (trailingDirectory) result += '/';
  return result;
}

}  // namespace

// pos marks the end of what has been consumed and never exceeds the text's length, so the substr
// calls cannot throw. Each component ends at the first delimiter that may follow it, which is why
// the order of the blocks matters.
std::expected<UriReference, std::string> UriReference::parse(std::string_view text) {
  UriReference uri;
  std::size_t pos = 0;
  // Scheme: the text before the first ":" when no "/", "?" or "#" comes before it.
  std::size_t colon = text.find_first_of(":/?#");
  // The colon must be the first of the four delimiters. In "./a:b" the slash is found first, so
  // there is no scheme and the colon stays in the path.
  if (colon != std::string_view::npos && colon > 0 && text[colon] == ':') {
    std::string_view scheme = text.substr(0, colon);
    if (!isAlpha(scheme[0])) return std::unexpected(errorAt("Illegal character in scheme name", text, 0));
    for (std::size_t i = 1; i < scheme.size(); ++i) {
      char c = scheme[i];
      if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) {
        return std::unexpected(errorAt("Illegal character in scheme name", text, i));
      }
    }
    uri.scheme_ = std::string(scheme);
    pos = colon + 1;
  } else if (colon == 0 && text[0] == ':') {
    return std::unexpected(errorAt("Expected scheme name", text, 0));
  }
  if (text.substr(pos).starts_with("//")) {
    std::size_t end = text.find_first_of("/?#", pos + 2);
    if (end == std::string_view::npos) end = text.size();
    std::string_view authority = text.substr(pos + 2, end - pos - 2);
    if (auto e = checkChars(text, pos + 2, authority, kAuthorityChars, "")) return std::unexpected(*e);
    uri.authority_ = std::string(authority);
    pos = end;
  }
  std::size_t pathEnd = text.find_first_of("?#", pos);
  if (pathEnd == std::string_view::npos) pathEnd = text.size();
  std::string_view path = text.substr(pos, pathEnd - pos);
  if (auto e = checkChars(text, pos, path, kPathChars, "")) return std::unexpected(*e);
  if (!uri.scheme_ && !uri.authority_) {
    // A relative path whose first segment holds ":" would read as a scheme.
    std::size_t firstSlash = path.find('/');
    if (path.substr(0, firstSlash).find(':') != std::string_view::npos) {
      return std::unexpected(errorAt("Relative path with a colon in its first segment", text, pos));
    }
  }
  uri.path_ = std::string(path);
  pos = pathEnd;
  // The query runs to the first "#", so a further "?" or "/" inside it is ordinary text. The
  // length test comes first because pos may already be at the end.
  if (pos < text.size() && text[pos] == '?') {
    std::size_t end = text.find('#', pos + 1);
    if (end == std::string_view::npos) end = text.size();
    std::string_view query = text.substr(pos + 1, end - pos - 1);
    if (auto e = checkChars(text, pos + 1, query, kUricChars, "")) return std::unexpected(*e);
    uri.query_ = std::string(query);
    pos = end;
  }
  if (pos < text.size() && text[pos] == '#') {
    std::string_view fragment = text.substr(pos + 1);
    if (auto e = checkChars(text, pos + 1, fragment, kUricChars, "")) return std::unexpected(*e);
    uri.fragment_ = std::string(fragment);
  }
  // A scheme needs something other than a fragment after it: "x:" fails with index 2, the text's
  // length, while "x:?q" passes.
  if (uri.scheme_ && uri.path_.empty() && !uri.authority_ && !uri.query_) {
    return std::unexpected(errorAt("Expected scheme-specific part", text, text.size()));
  }
  return uri;
}

// The cases run from the most complete reference to the least, and the first one that matches
// decides which parts the base supplies. The fragment is set before all of them because it comes
// from the reference each time.
UriReference UriReference::resolvedAgainst(const UriReference& base) const {
  if (scheme_) return *this;
  UriReference out;
  out.scheme_ = base.scheme_;
  out.fragment_ = fragment_;
  // A reference to the current document: the base without its fragment.
  if (path_.empty() && !authority_ && !query_) {
    out.authority_ = base.authority_;
    out.path_ = base.path_;
    out.query_ = base.query_;
    return out;
  }
  // From here on the base's query is dropped, even when the reference has none.
  out.query_ = query_;
  if (authority_) {
    out.authority_ = authority_;
    out.path_ = path_;
    return out;
  }
  out.authority_ = base.authority_;
  // An absolute path is taken as written, dot segments included: "/./g" stays "/./g".
  if (path_.starts_with('/')) {
    out.path_ = path_;
    return out;
  }
  // A base with an authority and no path stands for its root folder.
  const std::string basePath = base.authority_ && base.path_.empty() ? std::string("/") : base.path_;
  // Everything after the last slash of the base path is replaced. With "/b/c/d;p" and "../g" the
  // merged text is "/b/c/../g", which reduces to "/b/g". A base path without a slash contributes
  // nothing.
  std::size_t lastSlash = basePath.rfind('/');
  std::string merged = lastSlash == std::string::npos ? std::string() : basePath.substr(0, lastSlash + 1);
  merged += path_;
  out.path_ = removeDotSegments(merged);
  return out;
}

std::string UriReference::toString() const {
  std::string s;
  if (scheme_) s += *scheme_ + ":";
  if (authority_) s += "//" + *authority_;
  s += path_;
  if (query_) s += "?" + *query_;
  if (fragment_) s += "#" + *fragment_;
  return s;
}

std::string UriReference::toAsciiString() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = toString();
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, these bytes would be negative, pass the comparison below and be copied
    // unescaped.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

}  // namespace pelorand::util
