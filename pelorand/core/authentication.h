// Authentication: the credentials attached to a repository and to the artifacts it lists.
// Its text form never shows the password or a header value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/util/record/record.h"

namespace pelorand::core {

class Authentication : public util::record::Derive<Authentication> {
 public:
  using Header = std::pair<std::string, std::string>;
  using Headers = std::vector<Header>;
  // Headers computed when asked for; two sources are equal only when they are one object.
  using HeaderSource = std::shared_ptr<const std::function<Headers()>>;

  // The eight fields by name, for designated initializers:
  // Authentication({.userOpt = "u", .passwordOpt = "p", .httpsOnly = false}).
  struct Fields {
    std::optional<std::string> userOpt = std::nullopt;
    std::optional<std::string> passwordOpt = std::nullopt;
    Headers httpHeaders = {};
    bool optional = false;
    std::optional<std::string> realmOpt = std::nullopt;
    bool httpsOnly = true;
    bool passOnRedirect = false;
    std::vector<HeaderSource> byNameHttpHeaders = {};
  };
  explicit Authentication(Fields fields);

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

  // toString: the password position and every header value show "****"; sources show
  // "[lazy]" and come right after the headers.

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    using A = Authentication;
    return util::record::shape(
               "Authentication", util::record::field("userOpt", &A::userOpt_),
               util::record::field("passwordOpt", &A::passwordOpt_).text([](const auto&) { return "****"; }),
               util::record::field("httpHeaders", &A::httpHeaders_).text([](const Headers& headers) {
                 std::vector<std::string> items;
                 for (const auto& [name, value] : headers) items.push_back("(" + name + ",****)");
                 return util::text::framed("List", items);
               }),
               util::record::field("optional", &A::optional_), util::record::field("realmOpt", &A::realmOpt_),
               util::record::field("httpsOnly", &A::httpsOnly_),
               util::record::field("passOnRedirect", &A::passOnRedirect_),
               util::record::field("byNameHttpHeaders", &A::byNameHttpHeaders_)
                   .text([](const std::vector<HeaderSource>& sources) {
                     return util::text::framed("List", std::vector<std::string>(sources.size(), "[lazy]"));
                   }))
        .withText([](const A&, const std::vector<std::string>& t) {
          return util::text::framed("Authentication", {t[0], t[1], t[2], t[7], t[3], t[4], t[5], t[6]});
        });
  }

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

PELORAND_RECORD_STD_HASH(pelorand::core::Authentication)
