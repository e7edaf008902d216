#include "pelorand/core/authentication.h"

namespace pelorand::core {

Authentication::Authentication(Fields f)
    : userOpt_(std::move(f.userOpt)),
      passwordOpt_(std::move(f.passwordOpt)),
      httpHeaders_(std::move(f.httpHeaders)),
      optional_(f.optional),
      realmOpt_(std::move(f.realmOpt)),
      httpsOnly_(f.httpsOnly),
      passOnRedirect_(f.passOnRedirect),
      byNameHttpHeaders_(std::move(f.byNameHttpHeaders)) {}

Authentication Authentication::apply(std::string user) { return Authentication({.userOpt = std::move(user)}); }
Authentication Authentication::apply(std::string user, std::string password) {
  return Authentication({.userOpt = std::move(user), .passwordOpt = std::move(password)});
}
Authentication Authentication::apply(std::string user, std::optional<std::string> passwordOpt,
                                     std::optional<std::string> realmOpt, bool optional, bool httpsOnly,
                                     bool passOnRedirect) {
  return Authentication({.userOpt = std::move(user),
                         .passwordOpt = std::move(passwordOpt),
                         .optional = optional,
                         .realmOpt = std::move(realmOpt),
                         .httpsOnly = httpsOnly,
                         .passOnRedirect = passOnRedirect});
}

Authentication Authentication::withOptional(bool optional) const {
  Authentication copy = *this;
  copy.optional_ = optional;
  return copy;
}
Authentication Authentication::withHttpsOnly(bool httpsOnly) const {
  Authentication copy = *this;
  copy.httpsOnly_ = httpsOnly;
  return copy;
}

Authentication::Headers Authentication::allHttpHeaders() const {
  Headers out;
  if (userOpt_ && passwordOpt_) {
    out.emplace_back("Authorization", "Basic " + basicAuthenticationEncode(*userOpt_, *passwordOpt_));
  }
  out.insert(out.end(), httpHeaders_.begin(), httpHeaders_.end());
  for (const auto& source : byNameHttpHeaders_) {
    if (!source || !*source) continue;
    Headers more = (*source)();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

bool Authentication::userOnly() const {
  if (!userOpt_) return true;
  return *this == apply(*userOpt_);
}

std::string Authentication::basicAuthenticationEncode(const std::string& user, const std::string& password) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = user + ":" + password;
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    auto n = (std::uint32_t(std::uint8_t(in[i])) << 16) | (std::uint32_t(std::uint8_t(in[i + 1])) << 8) |
             std::uint8_t(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (std::size_t rest = in.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t(std::uint8_t(in[i])) << 16;
    if (rest == 2) n |= std::uint32_t(std::uint8_t(in[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace pelorand::core
