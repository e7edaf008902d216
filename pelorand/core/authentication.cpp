#include "pelorand/core/authentication.h"

#include "pelorand/core/errors.h"
#include "pelorand/util/hashing.h"
#include "pelorand/util/text_form.h"

namespace pelorand::core {

Authentication::Authentication(std::optional<std::string> userOpt, std::optional<std::string> passwordOpt,
                               Headers httpHeaders, bool optional, std::optional<std::string> realmOpt,
                               bool httpsOnly, bool passOnRedirect, std::vector<HeaderSource> byNameHttpHeaders)
    : userOpt_(std::move(userOpt)),
      passwordOpt_(std::move(passwordOpt)),
      httpHeaders_(std::move(httpHeaders)),
      optional_(optional),
      realmOpt_(std::move(realmOpt)),
      httpsOnly_(httpsOnly),
      passOnRedirect_(passOnRedirect),
      byNameHttpHeaders_(std::move(byNameHttpHeaders)) {}

Authentication Authentication::apply(std::string user) {
  return Authentication(std::move(user), std::nullopt, {}, false, std::nullopt, true, false, {});
}
Authentication Authentication::apply(std::string user, std::string password) {
  return Authentication(std::move(user), std::move(password), {}, false, std::nullopt, true, false, {});
}
Authentication Authentication::apply(std::string user, std::optional<std::string> passwordOpt,
                                     std::optional<std::string> realmOpt, bool optional, bool httpsOnly,
                                     bool passOnRedirect) {
  return Authentication(std::move(user), std::move(passwordOpt), {}, optional, std::move(realmOpt), httpsOnly,
                        passOnRedirect, {});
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

bool operator==(const Authentication& a, const Authentication& b) {
  return a.userOpt_ == b.userOpt_ && a.passwordOpt_ == b.passwordOpt_ && a.httpHeaders_ == b.httpHeaders_ &&
         a.optional_ == b.optional_ && a.realmOpt_ == b.realmOpt_ && a.httpsOnly_ == b.httpsOnly_ &&
         a.passOnRedirect_ == b.passOnRedirect_ && a.byNameHttpHeaders_ == b.byNameHttpHeaders_;
}

namespace {
std::int32_t optionHash(const std::optional<std::string>& o) { return o ? util::hashing::ofString(*o) : 0; }
}  // namespace

std::int32_t Authentication::hashCode() const {
  util::hashing::Ordered headers;
  for (const auto& [k, v] : httpHeaders_) headers.add(util::hashing::entry(util::hashing::ofString(k), util::hashing::ofString(v)));
  util::hashing::Ordered sources;
  for (const auto& s : byNameHttpHeaders_) {
    sources.add(static_cast<std::int32_t>(std::hash<const void*>{}(s.get())));
  }
  return util::hashing::Record("Authentication")
      .add(optionHash(userOpt_))
      .add(optionHash(passwordOpt_))
      .add(headers.result())
      .addBool(optional_)
      .add(optionHash(realmOpt_))
      .addBool(httpsOnly_)
      .addBool(passOnRedirect_)
      .add(sources.result())
      .result();
}

std::string Authentication::toString() const {
  std::vector<std::string> headers;
  for (const auto& [name, value] : httpHeaders_) headers.push_back("(" + name + ",****)");
  std::vector<std::string> sources(byNameHttpHeaders_.size(), "[lazy]");
  return "Authentication(" + util::text::show(userOpt_) + ", ****, " + util::text::framed("List", headers) + ", " +
         util::text::framed("List", sources) + ", " + util::text::show(optional_) + ", " + util::text::show(realmOpt_) + ", " +
         util::text::show(httpsOnly_) + ", " + util::text::show(passOnRedirect_) + ")";
}

std::any Authentication::productElement(int i) const {
  switch (i) {
    case 0: return userOpt_;
    case 1: return passwordOpt_;
    case 2: return httpHeaders_;
    case 3: return optional_;
    case 4: return realmOpt_;
    case 5: return httpsOnly_;
    case 6: return passOnRedirect_;
    case 7: return byNameHttpHeaders_;
    default: throw IndexOutOfBounds(i);
  }
}

}  // namespace pelorand::core

std::size_t std::hash<pelorand::core::Authentication>::operator()(const pelorand::core::Authentication& a) const {
  return pelorand::util::hashing::spread(a.hashCode());
}
