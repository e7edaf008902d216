// Authentication: the credentials attached to a repository and to the artifacts it lists.
// Its text form never shows the password or a header value.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelorand::core {

class Authentication {
 public:
  using Header = std::pair<std::string, std::string>;
  using Headers = std::vector<Header>;
  // Headers computed when asked for; two sources are equal only when they are one object.
  using HeaderSource = std::shared_ptr<const std::function<Headers()>>;

  Authentication(std::optional<std::string> userOpt, std::optional<std::string> passwordOpt, Headers httpHeaders,
                 bool optional, std::optional<std::string> realmOpt, bool httpsOnly, bool passOnRedirect,
                 std::vector<HeaderSource> byNameHttpHeaders);

  static Authentication apply(std::string user);
  static Authentication apply(std::string user, std::string password);
  static Authentication apply(std::string user, std::optional<std::string> passwordOpt,
                              std::optional<std::string> realmOpt, bool optional, bool httpsOnly,
                              bool passOnRedirect);

  const std::optional<std::string>& userOpt() const noexcept { return userOpt_; }
  const std::optional<std::string>& passwordOpt() const noexcept { return passwordOpt_; }
  const Headers& httpHeaders() const noexcept { return httpHeaders_; }
  bool optional() const noexcept { return optional_; }
  const std::optional<std::string>& realmOpt() const noexcept { return realmOpt_; }
  bool httpsOnly() const noexcept { return httpsOnly_; }
  bool passOnRedirect() const noexcept { return passOnRedirect_; }
  const std::vector<HeaderSource>& byNameHttpHeaders() const noexcept { return byNameHttpHeaders_; }

  Authentication withOptional(bool optional) const;
  Authentication withHttpsOnly(bool httpsOnly) const;

  // Basic "Authorization" (with both user and password), then httpHeaders, then the
  // header sources, each evaluated on this call.
  Headers allHttpHeaders() const;
  // No user, or nothing but the user name set.
  bool userOnly() const;

  // Base64 (RFC 4648, padded, no line breaks) of the UTF-8 text user + ":" + password.
  static std::string basicAuthenticationEncode(const std::string& user, const std::string& password);

  friend bool operator==(const Authentication& a, const Authentication& b);
  std::int32_t hashCode() const;
  // The password position and every header value show "****"; sources show "[lazy]".
  std::string toString() const;

  int productArity() const noexcept { return 8; }
  std::any productElement(int i) const;
  std::string productPrefix() const { return "Authentication"; }

 private:
  std::optional<std::string> userOpt_;
  std::optional<std::string> passwordOpt_;
  Headers httpHeaders_;
  bool optional_;
  std::optional<std::string> realmOpt_;
  bool httpsOnly_;
  bool passOnRedirect_;
  std::vector<HeaderSource> byNameHttpHeaders_;
};

}  // namespace pelorand::core

template <>
struct std::hash<pelorand::core::Authentication> {
  std::size_t operator()(const pelorand::core::Authentication& a) const;
};
