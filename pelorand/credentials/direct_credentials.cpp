#include "pelorand/credentials/direct_credentials.h"

#include "pelorand/util/record.h"
#include "pelorand/util/text_form.h"
#include "pelorand/util/hashing.h"
#include "pelorand/util/rfc2396.h"

namespace pelorand::credentials {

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
  auto uri = util::rfc2396::parse(url);
  if (!uri) return false;
  return !uri->userInfo && schemeAllowed(uri->scheme) && uri->host == f_.host && *f_.usernameOpt == user;
}

bool DirectCredentials::autoMatches(std::string_view url, const std::optional<std::string>& realmOpt) const {
  if (!nonEmpty() || !f_.matchHost) return false;
  auto uri = util::rfc2396::parse(url);
  if (!uri || !schemeAllowed(uri->scheme) || uri->host != f_.host) return false;
  return !f_.realm || realmOpt == f_.realm;
}

core::Authentication DirectCredentials::authentication() const {
  std::optional<std::string> password;
  if (f_.passwordOpt) password = f_.passwordOpt->value();
  return core::Authentication(f_.usernameOpt.value_or(""), std::move(password), {}, f_.optional, f_.realm,
                              f_.httpsOnly, f_.passOnRedirect, {});
}

bool operator==(const DirectCredentials& a, const DirectCredentials& b) {
  return a.f_.host == b.f_.host && a.f_.usernameOpt == b.f_.usernameOpt && a.f_.passwordOpt == b.f_.passwordOpt &&
         a.f_.realm == b.f_.realm && a.f_.optional == b.f_.optional && a.f_.matchHost == b.f_.matchHost &&
         a.f_.httpsOnly == b.f_.httpsOnly && a.f_.passOnRedirect == b.f_.passOnRedirect;
}

namespace {
std::int32_t optionHash(const std::optional<std::string>& o) { return o ? util::hashing::ofString(*o) : 0; }
}  // namespace

std::int32_t DirectCredentials::hashCode() const {
  util::hashing::Record h(productPrefix());
  h.addString(f_.host).add(optionHash(f_.usernameOpt)).add(f_.passwordOpt ? f_.passwordOpt->hashCode() : 0);
  h.add(optionHash(f_.realm)).addBool(f_.optional).addBool(f_.matchHost).addBool(f_.httpsOnly);
  h.addBool(f_.passOnRedirect);
  return h.result();
}

std::string DirectCredentials::toString() const {
  using util::text::show;
  return util::text::framed(productPrefix(), {show(f_.host), show(f_.usernameOpt), show(f_.passwordOpt),
                                              show(f_.realm), show(f_.optional), show(f_.matchHost),
                                              show(f_.httpsOnly), show(f_.passOnRedirect)});
}

std::any DirectCredentials::productElement(int i) const {
  switch (i) {
    case 0: return f_.host;
    case 1: return f_.usernameOpt;
    case 2: return f_.passwordOpt;
    case 3: return f_.realm;
    case 4: return f_.optional;
    case 5: return f_.matchHost;
    case 6: return f_.httpsOnly;
    case 7: return f_.passOnRedirect;
    default: throw util::record::IndexOutOfBounds(i);
  }
}

}  // namespace pelorand::credentials
