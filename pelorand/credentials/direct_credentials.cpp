#include "pelorand/credentials/direct_credentials.h"

#include "pelorand/util/rfc2396.h"

namespace pelorand::credentials {
namespace {

// The download engine asks every candidate of its list about the same URL in a row: the
// last URL parsed on this thread is kept, so a URL is parsed once, not once per candidate.
const util::rfc2396::Uri* parsedUrl(std::string_view url) {
  struct Last {
    bool set = false;
    std::string text;
    std::optional<util::rfc2396::Uri> uri;
  };
  thread_local Last last;
  if (!last.set || last.text != url) {
    auto parsed = util::rfc2396::parse(url);
    last.text.assign(url);
    last.uri = parsed ? std::optional(std::move(*parsed)) : std::nullopt;
    last.set = true;
  }
  return last.uri ? &*last.uri : nullptr;
}

}  // namespace

DirectCredentials::DirectCredentials(std::string host, std::string user, std::string password)
    : f_{.host = std::move(host), .usernameOpt = std::move(user), .passwordOpt = Password(std::move(password))} {}

DirectCredentials DirectCredentials::withRealm(std::optional<std::string> realm) const {
  auto f = f_;
  f.realm = std::move(realm);
  return DirectCredentials(std::move(f));
}
DirectCredentials DirectCredentials::withMatchHost(bool matchHost) const {
  auto f = f_;
  f.matchHost = matchHost;
  return DirectCredentials(std::move(f));
}
DirectCredentials DirectCredentials::withHttpsOnly(bool httpsOnly) const {
  auto f = f_;
  f.httpsOnly = httpsOnly;
  return DirectCredentials(std::move(f));
}
DirectCredentials DirectCredentials::withPassOnRedirect(bool passOnRedirect) const {
  auto f = f_;
  f.passOnRedirect = passOnRedirect;
  return DirectCredentials(std::move(f));
}

bool DirectCredentials::schemeAllowed(const std::optional<std::string>& scheme) const {
  return scheme == "https" || (scheme == "http" && !f_.httpsOnly);
}

bool DirectCredentials::matches(std::string_view url, std::string_view user) const {
  if (!nonEmpty()) return false;
  const auto* uri = parsedUrl(url);
  if (uri == nullptr) return false;
  return !uri->userInfo && schemeAllowed(uri->scheme) && uri->host == f_.host && *f_.usernameOpt == user;
}

bool DirectCredentials::autoMatches(std::string_view url, const std::optional<std::string>& realmOpt) const {
  if (!nonEmpty() || !f_.matchHost) return false;
  const auto* uri = parsedUrl(url);
  if (uri == nullptr || !schemeAllowed(uri->scheme) || uri->host != f_.host) return false;
  return !f_.realm || realmOpt == f_.realm;
}

core::Authentication DirectCredentials::authentication() const {
  std::optional<std::string> password;
  if (f_.passwordOpt) password = f_.passwordOpt->value();
  return core::Authentication({.userOpt = f_.usernameOpt.value_or(""),
                               .passwordOpt = std::move(password),
                               .optional = f_.optional,
                               .realmOpt = f_.realm,
                               .httpsOnly = f_.httpsOnly,
                               .passOnRedirect = f_.passOnRedirect});
}

}  // namespace pelorand::credentials
