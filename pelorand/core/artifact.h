// Artifact: one downloadable file — its URL, checksum locations, companion artifacts by role,
// the changing and optional flags and the credentials to fetch it with. A plain value (not
// interned) whose hash is computed once. Its text form shows no password, header value or
// user information of a URL.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pelorand/core/authentication.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

class Artifact {
 public:
  using ChecksumUrls = std::map<std::string, std::string>;
  using Extra = std::map<std::string, Artifact>;

  Artifact(std::string url, ChecksumUrls checksumUrls, Extra extra, bool changing, bool optional,
           std::optional<Authentication> authentication);

  // The URL with every other field at its default.
  static Artifact apply(std::string url);
  // A URL text that may end with "?changing", "?changing=true" or "?changing=false"
  // (case-sensitive; one suffix removed).
  static Artifact fromUrl(std::string_view text);

  const std::string& url() const noexcept;
  const ChecksumUrls& checksumUrls() const noexcept;
  const Extra& extra() const noexcept;
  bool changing() const noexcept;
  bool optional() const noexcept;
  const std::optional<Authentication>& authentication() const noexcept;

  Artifact withUrl(std::string url) const;
  Artifact withChecksumUrls(ChecksumUrls checksumUrls) const;
  Artifact withExtra(Extra extra) const;
  Artifact withChanging(bool changing) const;
  Artifact withOptional(bool optional) const;
  Artifact withAuthentication(std::optional<Authentication> authentication) const;

  friend bool operator==(const Artifact& a, const Artifact& b);
  std::int32_t hashCode() const;
  std::string toString() const;

  static int productArity() noexcept;
  std::string productPrefix() const;
  util::record::Element productElement(int i) const;

  // The URL with its user information (anything before '@' in the authority) as "****";
  // in a text without "scheme://", the part before the first "/" up to a last "@" that
  // follows a ":". Every other byte stays as it is.
  static std::string maskUserInfo(std::string_view url);

  struct Data;

 private:
  explicit Artifact(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  std::shared_ptr<const Data> d_;
};

}  // namespace pelorand::core

PELORAND_RECORD_STD_HASH(pelorand::core::Artifact)
