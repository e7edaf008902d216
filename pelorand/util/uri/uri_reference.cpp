#include "pelorand/util/uri/uri_reference.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "pelorand/util/uri/rfc2396.h"

namespace pelorand::util {
namespace {

// RFC 2396 section 5.2 step 6: the merged path with "." and "<segment>/.." removed; ".."
// segments that would climb above the root stay.
std::string removeDotSegments(const std::string& merged) {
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
  bool trailingDirectory = false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& s = segments[i];
    bool last = i + 1 == segments.size();
    if (s == "." && i >= floor) {
      if (last) trailingDirectory = true;
      continue;
    }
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

std::expected<UriReference, std::string> UriReference::parse(std::string_view text) {
  // One grammar for every URI in the resolver: the components come from the RFC 2396 parser.
  auto parsed = rfc2396::parse(text);
  if (!parsed) return std::unexpected(parsed.error().message + ": " + std::string(text));
  UriReference uri;
  uri.scheme_ = std::move(parsed->scheme);
  uri.authority_ = std::move(parsed->authority);
  // "file:///x" keeps its empty authority, so that the text comes back as it was written.
  const std::size_t afterScheme = uri.scheme_ ? uri.scheme_->size() + 1 : 0;
  if (!uri.authority_ && !parsed->opaque && text.substr(afterScheme).starts_with("//")) uri.authority_ = std::string();
  uri.path_ = parsed->opaque ? std::move(*parsed->schemeSpecificPart) : std::move(parsed->path);
  uri.query_ = std::move(parsed->query);
  uri.fragment_ = std::move(parsed->fragment);
  return uri;
}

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
  out.query_ = query_;
  if (authority_) {
    out.authority_ = authority_;
    out.path_ = path_;
    return out;
  }
  out.authority_ = base.authority_;
  if (path_.starts_with('/')) {
    out.path_ = path_;
    return out;
  }
  // A base with an authority and no path stands for its root folder.
  const std::string basePath = base.authority_ && base.path_.empty() ? std::string("/") : base.path_;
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
