/*
 * Splits a URI into its parts and checks them against the characters each may hold, returning
 * either the parts or an error with an index into the whole text. `parse` cuts off the scheme,
 * then the fragment, and then takes the rest as opaque or as authority, query and path, in that
 * order. An authority is first tried as user info, host and port; failing that, it need only
 * consist of permitted characters and is kept as a whole. Parts are stored as written, escapes
 * included, except the user info, which is decoded.
 */
#include "pelorand/util/uri/rfc2396.h"

#include <cstdint>

namespace pelorand::util::rfc2396 {
namespace {

// Plain ASCII comparisons do not depend on the locale and take a negative char, which the <cctype>
// functions do not.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isMark(char c) {
  switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
      return true;
    default:
      return false;
  }
}
bool isUnreserved(char c) { return isAlnum(c) || isMark(c); }
// Brackets count as reserved, so query, fragment and opaque part accept them through `uric`; the
// sets for path, user info and registry names leave them out.
bool isReserved(char c) {
  switch (c) {
    case ';': case '/': case '?': case ':': case '@': case '&': case '=': case '+': case '$': case ',':
    case '[': case ']':
      return true;
    default:
      return false;
  }
}
// Characters outside ASCII that are not controls or spaces are accepted as "other"
// characters, as URIs written by people carry them.
bool isOther(char c) { return static_cast<unsigned char>(c) >= 0x80; }

using Allowed = bool (*)(char);

// Checks that every character of `part` is allowed or a well-formed escape.
std::optional<ParseError> check(std::string_view part, std::size_t offset, Allowed allowed, const char* what) {
  // An empty result means the part is good, so callers treat a value as failure. `offset` is where
  // the part starts in the whole text, which makes the reported index one into the full URI.
  for (std::size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    if (c == '%') {
      // Both digits must lie inside the part: "%41" passes with 2 < 3, while "a%4" fails with 3 >=
      // 3. As "%" is dealt with before `allowed`, it can never stand for itself.
      if (i + 2 >= part.size() || !isHex(part[i + 1]) || !isHex(part[i + 2])) {
        return ParseError{std::string("Malformed escape pair in ") + what + " at index " + std::to_string(offset + i)};
      }
      i += 2;
      continue;
    }
    if (allowed(c) || isOther(c)) continue;
    return ParseError{std::string("Illegal character in ") + what + " at index " + std::to_string(offset + i)};
  }
  return std::nullopt;
}

bool uric(char c) { return isReserved(c) || isUnreserved(c); }
bool pathChar(char c) {
  return isUnreserved(c) || c == '/' || c == ';' || c == ':' || c == '@' || c == '&' || c == '=' || c == '+' ||
         c == '$' || c == ',';
}
bool userInfoChar(char c) {
  return isUnreserved(c) || c == ';' || c == ':' || c == '&' || c == '=' || c == '+' || c == '$' || c == ',';
}
bool regNameChar(char c) {
  return isUnreserved(c) || c == '$' || c == ',' || c == ';' || c == ':' || c == '@' || c == '&' || c == '=' ||
         c == '+';
}

// Expects text that `check` has passed: `hex` takes whatever is neither a digit nor a to f as an
// upper-case digit. "%2F" gives 2 * 16 + 15 = 47, a slash.
std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool isIpv4(std::string_view h) {
  int parts = 0;
  std::size_t i = 0;
  // The bound includes the end so that a trailing dot gets one more round, finds no digits there
  // and is refused; an empty text fails the same way.
  while (i <= h.size()) {
    std::size_t j = i;
    int value = 0;
    while (j < h.size() && isDigit(h[j])) {
      value = value * 10 + (h[j] - '0');
      // Refuses 256 and above as well as a fourth digit, so "0001" fails although its value is
      // small. The early exit also keeps `value` from overflowing.
      if (value > 255 || j - i >= 3) return false;
      ++j;
    }
    if (j == i) return false;
    ++parts;
    if (j == h.size()) break;
    if (h[j] != '.') return false;
    i = j + 1;
  }
  return parts == 4;
}

// hostname = *( domainlabel "." ) toplabel [ "." ]; a label is alphanumerics with inner "-".
// The top label of a name with dots starts with a letter; a single label may start with a
// digit, as the JDK's parser has it.
bool isHostname(std::string_view h) {
  if (h.empty()) return false;
  // One final dot is dropped. A lone "." is then empty, and "a.." still ends in an empty label, so
  // both are refused.
  if (h.back() == '.') h.remove_suffix(1);
  if (h.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = h.find('.', start);
    std::string_view label = h.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The test for empty comes first because front() and back() need a character.
    if (label.empty() || !isAlnum(label.front()) || !isAlnum(label.back())) return false;
    for (char c : label) {
      if (!isAlnum(c) && c != '-') return false;
    }
    // `start` is 0 here only for a name without inner dots. So "300" is a hostname, while "1.2.3",
    // which is no IPv4 address either, fails on its last label "3".
    if (dot == std::string_view::npos) return start == 0 || isAlpha(label.front());
    start = dot + 1;
  }
}

bool isIpv6Reference(std::string_view h) {
  if (h.size() < 4 || h.front() != '[' || h.back() != ']') return false;
  std::string_view in = h.substr(1, h.size() - 2);
  // A zone ("%25" and a name) may follow the address.
  if (auto zone = in.find('%'); zone != std::string_view::npos) {
    // The zone is checked and cut off first, since a name such as "eth0" would fail the hex test
    // on the address below.
    for (char c : in.substr(zone + 1)) {
      if (!isAlnum(c) && c != '%' && c != '-' && c != '.' && c != '_' && c != '~') return false;
    }
    in = in.substr(0, zone);
  }
  // Without this, a bracketed run of hex digits such as "[abcd]" would pass.
  if (in.find(':') == std::string_view::npos) return false;
  for (char c : in) {
    if (!isHex(c) && c != ':' && c != '.') return false;
  }
  return in.find(":::") == std::string_view::npos;
}

// [ userinfo "@" ] host [ ":" port ], or nothing when the authority is not server-based.
bool parseServer(std::string_view authority, Uri& uri) {
  // `uri` is written only at the very end, so a false result leaves it untouched and the caller
  // can go on to treat the authority as a registry name.
  std::string_view hostPort = authority;
  std::optional<std::string> userInfo;
  // The first "@" ends the user info; a second one lands in the host and makes this form fail.
  if (auto at = authority.find('@'); at != std::string_view::npos) {
    std::string_view ui = authority.substr(0, at);
    // Only the fact of an error matters here, so its text and the offset of 0 are dropped.
    // Decoding has to come after this check.
    if (check(ui, 0, userInfoChar, "user info")) return false;
    userInfo = percentDecode(ui);
    hostPort = authority.substr(at + 1);
  }
  std::string_view host;
  std::string_view rest;
  // Brackets are handled before looking for a colon, because the address itself contains colons.
  if (!hostPort.empty() && hostPort.front() == '[') {
    auto close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    host = hostPort.substr(0, close + 1);
    if (!isIpv6Reference(host)) return false;
    rest = hostPort.substr(close + 1);
  } else {
    auto colon = hostPort.find(':');
    host = hostPort.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : hostPort.substr(colon);
    if (!isIpv4(host) && !isHostname(host)) return false;
  }
  std::optional<int> port;
  if (!rest.empty()) {
    if (rest.front() != ':') return false;
    std::string_view digits = rest.substr(1);
    std::int64_t value = 0;
    for (char c : digits) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
      // Stops long digit runs early, so that neither `value` nor the later cast to int can
      // overflow.
      if (value > 65535 * 1000LL) return false;
    }
    // A colon with nothing after it, as in "host:", is accepted and leaves the port unset.
    if (!digits.empty()) port = static_cast<int>(value);
  }
  uri.userInfo = std::move(userInfo);
  uri.host = std::string(host);
  uri.port = port;
  return true;
}

}  // namespace

std::expected<Uri, ParseError> parse(std::string_view text) {
  Uri uri;
  std::size_t pos = 0;
  // Scheme: the text before a ":" that comes ahead of any "/", "?" or "#"; once such a
  // colon is there, the text before it must be a well-formed scheme.
  if (std::size_t colon = text.find_first_of(":/?#"); colon != std::string_view::npos && text[colon] == ':') {
    if (colon == 0) return std::unexpected(ParseError{"Expected scheme name at index 0"});
    if (!isAlpha(text.front())) return std::unexpected(ParseError{"Illegal character in scheme name at index 0"});
    for (std::size_t i = 1; i < colon; ++i) {
      const char c = text[i];
      if (!(isAlnum(c) || c == '+' || c == '-' || c == '.')) {
        return std::unexpected(ParseError{"Illegal character in scheme name at index " + std::to_string(i)});
      }
    }
    uri.scheme = std::string(text.substr(0, colon));
    pos = colon + 1;
  }
  // "mailto:" ends here with index 7. A scheme followed directly by "#" gets past this test and is
  // caught below, once the fragment is cut off.
  if (uri.scheme && pos == text.size()) {
    return std::unexpected(ParseError{"Expected scheme-specific part at index " + std::to_string(pos)});
  }

  std::string_view rest = text.substr(pos);
  std::string_view beforeFragment = rest;
  // The first "#" starts the fragment; another one inside it is refused, as `uric` does not
  // include it. A "#" at the very end gives an empty fragment, which differs from none.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (auto e = check(fragment, pos + hash + 1, uric, "fragment")) return std::unexpected(*e);
    uri.fragment = std::string(fragment);
    beforeFragment = rest.substr(0, hash);
  }

  // With a scheme, anything that does not start with "/" is opaque, as in "mailto:a@b". It is kept
  // in one piece and returned at once, so a "?" in it starts no query.
  if (uri.scheme && (beforeFragment.empty() || beforeFragment.front() != '/')) {
    if (beforeFragment.empty()) {
      return std::unexpected(ParseError{"Expected scheme-specific part at index " + std::to_string(pos)});
    }
    if (auto e = check(beforeFragment, pos, uric, "opaque part")) return std::unexpected(*e);
    uri.opaque = true;
    uri.schemeSpecificPart = std::string(beforeFragment);
    return uri;
  }

  std::string_view hier = beforeFragment;
  std::size_t offset = pos;
  if (hier.starts_with("//")) {
    std::size_t end = hier.find_first_of("/?", 2);
    std::string_view authority = hier.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    // An empty authority is allowed when a path or query follows, as in "///p", and is then left
    // unset; "//" alone is an error.
    if (!authority.empty()) {
      // "//a_b/" shows the fallback: "_" rules out a hostname but is fine in a registry name, so
      // the authority is stored while host, port and user info stay unset.
      if (!parseServer(authority, uri)) {
        if (auto e = check(authority, offset + 2, regNameChar, "authority")) return std::unexpected(*e);
      }
      uri.authority = std::string(authority);
    } else if (end == std::string_view::npos) {
      return std::unexpected(ParseError{"Expected authority at index " + std::to_string(offset + 2)});
    }
    std::size_t consumed = end == std::string_view::npos ? hier.size() : end;
    hier = hier.substr(consumed);
    offset += consumed;
  }
  std::string_view path = hier;
  // Only the first "?" splits; later ones belong to the query. The query is checked before the
  // path, so when both are bad its error is the one reported.
  if (auto q = hier.find('?'); q != std::string_view::npos) {
    std::string_view query = hier.substr(q + 1);
    if (auto e = check(query, offset + q + 1, uric, "query")) return std::unexpected(*e);
    uri.query = std::string(query);
    path = hier.substr(0, q);
  }
  if (auto e = check(path, offset, pathChar, "path")) return std::unexpected(*e);
  // The path may be empty; an empty text therefore parses, giving an empty path and no other part.
  uri.path = std::string(path);
  return uri;
}

}  // namespace pelorand::util::rfc2396
