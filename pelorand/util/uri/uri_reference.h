// URI references by RFC 2396: splitting a reference into its five components, checking its
// characters, resolving a relative reference against a base URI (section 5.2, with dot
// segments that climb above the root kept as they are), and the ASCII form in which bytes
// outside ASCII are percent-encoded.
//
//   auto base = UriReference::parse("https://repo.example/m2/a/b/1.0/");
//   auto ref = UriReference::parse("../1.0/lib-1.0.jar");
//   std::string url = ref->resolvedAgainst(*base).toAsciiString();
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pelorand::util {

class UriReference {
 public:
  // A reference whose characters break the grammar (a space, a stray "%", a bad scheme) is
  // an error text naming the reason and the index in the input.
  [[nodiscard]] static std::expected<UriReference, std::string> parse(std::string_view text);

  const std::optional<std::string>& scheme() const noexcept { return scheme_; }
  const std::optional<std::string>& authority() const noexcept { return authority_; }
  const std::string& path() const noexcept { return path_; }
  const std::optional<std::string>& query() const noexcept { return query_; }
  const std::optional<std::string>& fragment() const noexcept { return fragment_; }
  bool isAbsolute() const noexcept { return scheme_.has_value(); }

  // This reference resolved against `base`; a reference with a scheme is returned as it is.
  UriReference resolvedAgainst(const UriReference& base) const;

  // The components joined again, as parsed.
  std::string toString() const;
  // `toString` with every byte at or above 0x80 written as "%XX".
  std::string toAsciiString() const;

 private:
  UriReference() = default;

  std::optional<std::string> scheme_;
  std::optional<std::string> authority_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace pelorand::util
