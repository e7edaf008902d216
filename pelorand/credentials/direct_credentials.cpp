#include "pelorand/credentials/direct_credentials.h"

#include "pelorand/util/uri/rfc2396.h"

#include <functional>

namespace pelorand::credentials {
namespace {

enum SchemeKind : int { kHttps, kHttp, kOtherScheme };

// What a candidate compares of a URL, worked out once per URL: whether it carries user
// information, its scheme as one of the two served ones or neither, its host and the host's
// hash.
struct Target {
  bool hasUserInfo = false;
  int scheme = kOtherScheme;
  std::optional<std::string> host;
  std::size_t hostHash = 0;
};

std::size_t hashOf(std::string_view host) noexcept { return std::hash<std::string_view>{}(host); }

struct LastParsed {
  bool set = false;
  std::string text;
  std::optional<Target> target;
};

[[gnu::noinline]] void reparse(LastParsed& last, std::string_view url) {
  auto parsed = util::rfc2396::parse(url);
  last.text.assign(url);
  last.target.reset();
  if (parsed) {
    Target t;
    t.hasUserInfo = parsed->userInfo.has_value();
    t.scheme = parsed->scheme == "https" ? kHttps : parsed->scheme == "http" ? kHttp : kOtherScheme;
    if (parsed->host) t.hostHash = hashOf(*parsed->host);
    t.host = std::move(parsed->host);
    last.target = std::move(t);
  }
  last.set = true;
}

// The download engine asks every candidate of its list about the same URL in a row: the
// last URL parsed on this thread is kept, so a URL is parsed once, not once per candidate.
// The check for the same URL stays small, the parse out of line.
inline const Target* parsedUrl(std::string_view url) {
  thread_local LastParsed last;
  if (!last.set || std::string_view(last.text) != url) reparse(last, url);
  return last.target ? &*last.target : nullptr;
}

}  // namespace

DirectCredentials::DirectCredentials(Fields fields) : f_(std::move(fields)), hostHash_(hashOf(f_.host)) {}

DirectCredentials::DirectCredentials(std::string host, std::string user, std::string password)
    : DirectCredentials(
          Fields{.host = std::move(host), .usernameOpt = std::move(user), .passwordOpt = Password(std::move(password))}) {}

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

std::int32_t DirectCredentials::hashCode() const { return util::record::hash(*this); }

bool DirectCredentials::schemeAllowed(int schemeKind) const noexcept {
  return schemeKind == kHttps || (schemeKind == kHttp && !f_.httpsOnly);
}

bool DirectCredentials::matches(std::string_view url, std::string_view user) const {
  if (!nonEmpty()) return false;
  const auto* t = parsedUrl(url);
  if (t == nullptr) return false;
  return !t->hasUserInfo && schemeAllowed(t->scheme) && t->host && t->hostHash == hostHash_ && *t->host == f_.host &&
         *f_.usernameOpt == user;
}

bool DirectCredentials::autoMatches(std::string_view url, const std::optional<std::string>& realmOpt) const {
  if (!nonEmpty() || !f_.matchHost) return false;
  const auto* t = parsedUrl(url);
  if (t == nullptr || !schemeAllowed(t->scheme) || !t->host || t->hostHash != hostHash_ || *t->host != f_.host) {
    return false;
  }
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
