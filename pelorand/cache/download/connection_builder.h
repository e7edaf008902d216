// ConnectionBuilder: the settings of one request (GET or HEAD), and the request loop that
// drives it to the response its caller reads: headers set by us, credentials chosen per
// attempt, a resume Range, redirects followed by hand within a limit, and a retry with other
// credentials when a server refuses and names a Basic realm.
//
//   auto [conn, partial] = ConnectionBuilder(url).withAlreadyDownloaded(n).connectionMaybePartial();
//   ... read conn ...; CacheUrl::closeConn(*conn);
#pragma once

#include "pelorand/cache/download/connection.h"
#include "pelorand/core/authentication.h"
#include "pelorand/credentials/direct_credentials.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelorand::cache {

inline constexpr int partialContentResponseCode = 206;
inline constexpr int invalidPartialContentResponseCode = 416;

// The realm of a "WWW-Authenticate" value: a Basic challenge (the word in any case, one or
// more spaces) whose parameters hold realm="..."; none for anything else.
struct BasicRealm {
  static std::optional<std::string> unapply(std::string_view headerValue);
};

class ConnectionBuilder {
 public:
  explicit ConnectionBuilder(std::string url) : url_(std::move(url)) {}

  const std::string& url() const { return url_; }
  const std::optional<core::Authentication>& authentication() const { return authentication_; }
  std::int64_t alreadyDownloaded() const { return alreadyDownloaded_; }
  bool followHttpToHttpsRedirections() const { return followHttpToHttps_; }
  bool followHttpsToHttpRedirections() const { return followHttpsToHttp_; }
  const std::vector<credentials::DirectCredentials>& autoCredentials() const { return autoCredentials_; }
  const std::string& method() const { return method_; }
  std::optional<std::int32_t> maxRedirectionsOpt() const { return maxRedirections_; }
  const HttpClientSettings& clientSettings() const { return client_; }
  // Sent as "If-Range" with a resume Range, so that a changed file comes back whole.
  const std::optional<std::string>& ifRange() const { return ifRange_; }

  ConnectionBuilder withUrl(std::string v) const { auto c = *this; c.url_ = std::move(v); return c; }
  ConnectionBuilder withAuthentication(std::optional<core::Authentication> v) const { auto c = *this; c.authentication_ = std::move(v); return c; }
  ConnectionBuilder withAlreadyDownloaded(std::int64_t v) const { auto c = *this; c.alreadyDownloaded_ = v; return c; }
  ConnectionBuilder withFollowHttpToHttpsRedirections(bool v) const { auto c = *this; c.followHttpToHttps_ = v; return c; }
  ConnectionBuilder withFollowHttpsToHttpRedirections(bool v) const { auto c = *this; c.followHttpsToHttp_ = v; return c; }
  ConnectionBuilder withAutoCredentials(std::vector<credentials::DirectCredentials> v) const { auto c = *this; c.autoCredentials_ = std::move(v); return c; }
  ConnectionBuilder withMethod(std::string v) const { auto c = *this; c.method_ = std::move(v); return c; }
  ConnectionBuilder withMaxRedirectionsOpt(std::optional<std::int32_t> v) const { auto c = *this; c.maxRedirections_ = v; return c; }
  ConnectionBuilder withClientSettings(HttpClientSettings v) const { auto c = *this; c.client_ = std::move(v); return c; }
  ConnectionBuilder withIfRange(std::optional<std::string> v) const { auto c = *this; c.ifRange_ = std::move(v); return c; }

  // The final connection and whether its body continues the `alreadyDownloaded` bytes. The
  // caller owns the connection. Throws on network failures, bad URLs and too many redirects.
  std::pair<std::unique_ptr<Connection>, bool> connectionMaybePartial() const;
  // The connection of a request that asked for no range.
  std::unique_ptr<Connection> connection() const;

  friend bool operator==(const ConnectionBuilder&, const ConnectionBuilder&) = default;

 private:
  std::string url_;
  std::optional<core::Authentication> authentication_;
  std::int64_t alreadyDownloaded_ = 0;
  bool followHttpToHttps_ = false;
  bool followHttpsToHttp_ = false;
  std::vector<credentials::DirectCredentials> autoCredentials_;
  std::string method_ = "GET";
  std::optional<std::int32_t> maxRedirections_ = 20;
  HttpClientSettings client_;
  std::optional<std::string> ifRange_;
};

// The steps of the loop, open for tests and for the transfer.
namespace cache_url {

enum class RangeOutcome { None, StartOver, Continue };

// The status of an HTTP(S) connection, sending it first; none for other connections.
std::optional<int> responseCode(Connection& connection);
bool is4xx(Connection& connection);
// The location of a 301, 302, 303, 304, 307 or 308 answer that has one.
std::optional<std::string> redirectTo(Connection& connection);
// The absolute target to follow, or none when the scheme change is not allowed. A location
// that is not a URI throws.
std::optional<std::string> redirect(const std::string& url, Connection& connection, bool followHttpToHttps,
                                    bool followHttpsToHttp);
std::optional<std::string> realm(Connection& connection);

}  // namespace cache_url

}  // namespace pelorand::cache
