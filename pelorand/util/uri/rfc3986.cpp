/*
 * Resolves a reference against a base in text form: both inputs are first percent-escaped to
 * ASCII, then checked by the RFC 2396 parser, then split again into raw components here. The
 * target is assembled from the two sets of components, with dot segments removed from paths the
 * reference supplies, and joined back into one string. The split does no checking of its own for
 * bad characters, so the grammar check has to come before it.
 */
#include "pelorand/util/uri/rfc3986.h"

#include <optional>

namespace pelorand::util::rfc3986 {
namespace {

// An unset optional means the component is absent, while an empty string means its delimiter was
// there with nothing after it; recompose depends on that difference.
struct Parts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

bool isSchemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Appendix B's split: scheme ":" , "//" authority, path, "?" query, "#" fragment.
Parts split(std::string_view s) {
  Parts p;
  std::size_t colon = s.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool ok = true;
    for (std::size_t i = 0; i < colon && ok; ++i) ok = isSchemeChar(s[i], i == 0);
    std::size_t firstDelim = s.find_first_of("/?#");
    if (ok && (firstDelim == std::string_view::npos || colon < firstDelim)) {
      p.scheme = std::string(s.substr(0, colon));
      s.remove_prefix(colon + 1);
    }
  }
  // The fragment is cut off before the query because a "?" after "#" belongs to the fragment:
  // "g#s?x" has the fragment "s?x" and no query.
  if (auto hash = s.find('#'); hash != std::string_view::npos) {
    p.fragment = std::string(s.substr(hash + 1));
    s = s.substr(0, hash);
  }
  if (auto q = s.find('?'); q != std::string_view::npos) {
    p.query = std::string(s.substr(q + 1));
    s = s.substr(0, q);
  }
  // With query and fragment already gone, only "/" can end the authority, so a slash inside a
  // query, as in "//h?x/y", cannot be mistaken for it.
  if (s.starts_with("//")) {
    std::size_t end = s.find('/', 2);
    p.authority = std::string(s.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
  }
  p.path = std::string(s);
  return p;
}

// Section 5.2.4.
std::string removeDotSegments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      // Two characters go and the second slash stays to start the next segment: "/./g" becomes
      // "/g".
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in == "/.." ? "/" : in.substr(3);
      // Drops the last segment already written, together with its slash. For "/b/c/../g" the
      // output "/b/c" shrinks to "/b" and ends as "/b/g". With nothing written yet it stays empty,
      // so ".." cannot climb above the root.
      auto last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search starts after a leading slash so that it finds the end of this segment: "/b/c"
      // moves "/b" to the output and leaves "/c".
      std::size_t start = in[0] == '/' ? 1 : 0;
      std::size_t next = in.find('/', start);
      out += in.substr(0, next);
      in.erase(0, next == std::string::npos ? in.size() : next);
    }
  }
  return out;
}

// Section 5.2.3.
std::string merge(const Parts& base, const std::string& refPath) {
  if (base.authority && base.path.empty()) return "/" + refPath;
  auto slash = base.path.rfind('/');
  if (slash == std::string::npos) return refPath;
  return base.path.substr(0, slash + 1) + refPath;
}

std::string recompose(const Parts& p) {
  std::string out;
  if (p.scheme) out += *p.scheme + ":";
  if (p.authority) out += "//" + *p.authority;
  out += p.path;
  if (p.query) out += "?" + *p.query;
  if (p.fragment) out += "#" + *p.fragment;
  return out;
}

}  // namespace

std::string toAscii(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Reading bytes as unsigned keeps the shift within the hex table: 0xC3 gives "%C3". A "%" is
  // copied as it is, so existing escapes are not escaped twice.
  for (unsigned char c : text) {
    if (c >= 0x80) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::expected<std::string, rfc2396::ParseError> resolve(std::string_view base, std::string_view reference) {
  std::string baseAscii = toAscii(base);
  std::string refAscii = toAscii(reference);
  // The parsed value is used just as a check. Indexes in the message refer to the escaped text,
  // where each non-ASCII byte takes three places, which is why that text is appended.
  if (auto b = rfc2396::parse(baseAscii); !b) {
    return std::unexpected(rfc2396::ParseError{b.error().message + ": " + baseAscii});
  }
  if (auto r = rfc2396::parse(refAscii); !r) {
    return std::unexpected(rfc2396::ParseError{r.error().message + ": " + refAscii});
  }
  Parts b = split(baseAscii);
  Parts r = split(refAscii);
  Parts t;
  if (r.scheme) {
    t.scheme = r.scheme;
    t.authority = r.authority;
    t.path = removeDotSegments(r.path);
    t.query = r.query;
  } else {
    if (r.authority) {
      t.authority = r.authority;
      t.path = removeDotSegments(r.path);
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        // An empty reference keeps the base's query, while "?y" replaces it and still keeps the
        // base's whole path, last segment included.
        t.query = r.query ? r.query : b.query;
      } else {
        t.path = r.path.front() == '/' ? removeDotSegments(r.path) : removeDotSegments(merge(b, r.path));
        t.query = r.query;
      }
      t.authority = b.authority;
    }
    t.scheme = b.scheme;
  }
  // The fragment comes from the reference in every case, so the base's own fragment is never
  // carried over.
  t.fragment = r.fragment;
  return recompose(t);
}

}  // namespace pelorand::util::rfc3986
