/*
 * Parses inline credentials by hand-written matching, one line at a time. `parse` takes the
 * longest run of host characters, then a realm if a parenthesis follows, and leaves the spaces,
 * user and password to `matchTail`. `parseSeqLines` cuts a text into lines, strips their leading
 * separators, feeds the rest to `parse` and gathers either the credentials or the errors with
 * their line numbers.
 */
#include "pelorand/parse/credentials_parser.h"

#include <optional>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::parse {
namespace {

using credentials::DirectCredentials;

// A colon is no host character, so in "h:8080 u:p" the host ends at "h" and the line fails,
// because a space or a parenthesis has to follow.
bool hostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Whether the text holds a character that "." of a pattern does not match (a line
// terminator other than LF and CR, which never reach here): U+0085, U+2028, U+2029.
bool holdsLineTerminator(std::string_view s) {
  return s.find("\xc2\x85") != std::string_view::npos || s.find("\xe2\x80\xa8") != std::string_view::npos ||
         s.find("\xe2\x80\xa9") != std::string_view::npos;
}

struct Tail {
  std::string user;
  std::string password;
};

// Matches `[ ]+([^ :][^:]*):(.*)` against the whole of `s`.
std::optional<Tail> matchTail(std::string_view s) {
  std::size_t t = 0;
  while (t < s.size() && s[t] == ' ') ++t;
  // At least one space is required, and the user must start with something other than a colon, so
  // it is never empty.
  if (t == 0 || t == s.size() || s[t] == ':') return std::nullopt;
  // The first colon ends the user, so a password may hold colons but a user cannot: " u:p:q:r"
  // gives "u" and "p:q:r". Spaces before the colon stay part of the user.
  const std::size_t colon = s.find(':', t + 1);
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view password = s.substr(colon + 1);
  if (holdsLineTerminator(password)) return std::nullopt;
  return Tail{std::string(s.substr(t, colon - t)), std::string(password)};
}

// The length in bytes of a leading Zs, Zl or Zp character of `s`, or 0.
std::size_t spaceSeparatorLength(std::string_view s) {
  // Compared as whole UTF-8 sequences, and the matched length is returned, so a caller removes
  // complete characters and never part of one.
  static constexpr std::string_view multi[] = {
      "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83",
      "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89",
      "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80",
  };
  if (!s.empty() && s[0] == ' ') return 1;
  for (std::string_view m : multi) {
    if (s.starts_with(m)) return m.size();
  }
  return 0;
}

}  // namespace

std::string_view dropLeadingSpaceSeparators(std::string_view text) {
  while (std::size_t n = spaceSeparatorLength(text)) text.remove_prefix(n);
  return text;
}

std::expected<DirectCredentials, std::string> CredentialsParser::parse(std::string_view line) {
  static const os::NeverDestroyed<std::string> malformed("Malformed credentials");
  std::size_t p = 0;
  while (p < line.size() && hostChar(line[p])) ++p;
  // May be empty: " u:p" parses with an empty host.
  const std::string host(line.substr(0, p));
  std::optional<std::string> realm;
  std::optional<Tail> tail;
  if (p < line.size() && line[p] == '(') {
    // The realm group is greedy: try its closing parenthesis from the last one back.
    for (std::size_t q = line.size(); q-- > p + 1;) {
      if (line[q] != ')') continue;
      const std::string_view inside = line.substr(p + 1, q - p - 1);
      if (holdsLineTerminator(inside)) continue;
      // What follows the parenthesis must match as a tail, otherwise an earlier one is tried.
      // "h(a) u:p)" has nothing after its last parenthesis and falls back to realm "a", while
      // "h(x) u:(y) v:w" matches at once with realm "x) u:(y".
      if (auto t = matchTail(line.substr(q + 1))) {
        realm = std::string(inside);
        tail = std::move(t);
        break;
      }
    }
  } else {
    tail = matchTail(line.substr(p));
  }
  if (!tail) return std::unexpected(*malformed);
  DirectCredentials creds(host, std::move(tail->user), std::move(tail->password));
  // Set only if parentheses were present, so "h() u:p" has an empty realm and "h u:p" has none.
  if (realm) creds = creds.withRealm(std::move(realm));
  return creds;
}

CredentialsParser::Lines CredentialsParser::parseSeqLines(std::string_view text) {
  std::vector<DirectCredentials> parsed;
  std::vector<std::string> errors;
  std::vector<std::size_t> failedLines;
  std::size_t pos = 0;
  std::size_t number = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = dropLeadingSpaceSeparators(text.substr(pos, end - pos));
    // Counted before empty lines are skipped, so the numbers match the lines of the text as
    // written.
    ++number;
    pos = end;
    if (pos < text.size()) {
      // CRLF is taken as one line end; in "\r\r\n" the first CR ends a line by itself and an empty
      // line follows.
      pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    }
    if (line.empty()) continue;
    auto one = parse(line);
    if (one) {
      parsed.push_back(std::move(*one));
    } else {
      errors.push_back(std::move(one.error()));
      failedLines.push_back(number);
    }
  }
  // A single bad line fails the whole text, and the credentials already parsed are dropped.
  // `failedLines` runs parallel to the errors.
  if (errors.empty()) return Lines{Result::success(std::move(parsed)), {}};
  std::string first = std::move(errors.front());
  errors.erase(errors.begin());
  return Lines{Result::failures(std::move(first), std::move(errors)), std::move(failedLines)};
}

}  // namespace pelorand::parse
