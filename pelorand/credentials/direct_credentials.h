// DirectCredentials: the credentials of one host, and the rules by which the download
// engine picks them for a URL (`matches` for a request that names a user, `autoMatches` by
// host and realm alone). Its text form shows "****" for the password.
#pragma once

#include "pelorand/core/authentication.h"
#include "pelorand/credentials/credentials.h"
#include "pelorand/credentials/password.h"
#include "pelorand/util/record/record.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorand::credentials {

class DirectCredentials final : public Credentials, public util::record::Derive<DirectCredentials> {
 public:
  struct Fields {
    std::string host;
    std::optional<std::string> usernameOpt = std::nullopt;
    std::optional<Password> passwordOpt = std::nullopt;
    std::optional<std::string> realm = std::nullopt;
    bool optional = true;
    bool matchHost = true;
    bool httpsOnly = false;
    bool passOnRedirect = false;
  };

  explicit DirectCredentials(Fields fields);
  // The user and password given, no realm, optional, host matching on, http allowed, not
  // passed on redirects.
  DirectCredentials(std::string host, std::string user, std::string password);

  const std::string& host() const noexcept { return f_.host; }
  const std::optional<std::string>& usernameOpt() const noexcept { return f_.usernameOpt; }
  const std::optional<Password>& passwordOpt() const noexcept { return f_.passwordOpt; }
  const std::optional<std::string>& realm() const noexcept { return f_.realm; }
  const bool& optional() const noexcept { return f_.optional; }
  const bool& matchHost() const noexcept { return f_.matchHost; }
  const bool& httpsOnly() const noexcept { return f_.httpsOnly; }
  const bool& passOnRedirect() const noexcept { return f_.passOnRedirect; }
  // Both a user name and a password: entries without them never match anything.
  bool nonEmpty() const noexcept { return f_.usernameOpt.has_value() && f_.passwordOpt.has_value(); }

  DirectCredentials withRealm(std::optional<std::string> realm) const;
  DirectCredentials withMatchHost(bool matchHost) const;
  DirectCredentials withHttpsOnly(bool httpsOnly) const;
  DirectCredentials withPassOnRedirect(bool passOnRedirect) const;

  std::vector<DirectCredentials> get() const override { return {*this}; }

  // For a request whose authentication names `user`: the URL has no user information, a
  // scheme and host these credentials serve, and the user is ours.
  bool matches(std::string_view url, std::string_view user) const;
  // Picked by host alone: host matching on, a scheme and host we serve, and our realm (when
  // set) equal to the one the server offered. A URL that does not parse gives false.
  bool autoMatches(std::string_view url, const std::optional<std::string>& realmOpt) const;
  // User (or ""), password, no headers, and realm, optional, https-only, pass-on-redirect.
  core::Authentication authentication() const;

  // The helper's text form, with "****" for the password.
  std::string toString() const override { return util::record::text(*this); }
  bool sameAs(const Credentials& other) const override { return util::record::sameAs(*this, other); }
  std::int32_t hashCode() const override;

 private:
  bool schemeAllowed(int schemeKind) const noexcept;

  friend util::record::Access;
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape("DirectCredentials", field("host", &DirectCredentials::host),
                               field("usernameOpt", &DirectCredentials::usernameOpt),
                               field("passwordOpt", &DirectCredentials::passwordOpt)
                                   .text([](const std::optional<Password>& p) {
                                     return std::string(p ? "Some(****)" : "None");
                                   }),
                               field("realm", &DirectCredentials::realm),
                               field("optional", &DirectCredentials::optional),
                               field("matchHost", &DirectCredentials::matchHost),
                               field("httpsOnly", &DirectCredentials::httpsOnly),
                               field("passOnRedirect", &DirectCredentials::passOnRedirect));
  }

  Fields f_;
  // Hash of `host`, so that a candidate serving another host is told apart from the URL's
  // host without comparing the texts.
  std::size_t hostHash_;
};

}  // namespace pelorand::credentials

PELORAND_RECORD_STD_HASH(pelorand::credentials::DirectCredentials)
