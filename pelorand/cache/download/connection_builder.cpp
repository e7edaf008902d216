/*
 * Follows redirects, answers credential challenges and drops unusable ranges until an answer is
 * final, then hands over that connection with its body unread. connectionMaybePartial() copies the
 * builder's settings into an Args and loops: each round opens a connection, sets its headers,
 * reads the status, and either returns it or closes it and retries with changed Args. The
 * cache_url functions read redirect targets and realms from the answer, the latter through
 * BasicRealm. Headers must be in place before the first status query, which sends the request.
 * Redirects and credential retries share one counter that bounds the loop.
 */
#include "pelorand/cache/download/connection_builder.h"

#include "pelorand/core/artifact.h"
#include "pelorand/util/uri/rfc3986.h"

#include <cctype>
#include <vector>

namespace pelorand::cache {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isLineTerminator(char c) { return c == '\n' || c == '\r'; }

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The state of one run. url0, the credentials, the offset and the realm change between rounds;
// initialUrl stays for messages, and autoCredentials points into the builder.
struct Args {
  std::string initialUrl;
  std::string url0;
  std::optional<core::Authentication> authentication;
  std::int64_t alreadyDownloaded;
  bool followHttpToHttps;
  bool followHttpsToHttp;
  const std::vector<credentials::DirectCredentials>* autoCredentials;
  std::string method;
  std::optional<std::string> authRealm;
  std::int32_t redirectionCount = 0;
  std::optional<std::int32_t> maxRedirectionsOpt;
};

// Optional credentials wait for a refusal; realm-bound ones for their realm; https-only ones
// for an https URL.
std::optional<core::Authentication> chosenCredentials(const Args& a) {
  if (!a.authentication) return std::nullopt;
  const auto& auth = *a.authentication;
  if (auth.optional()) return std::nullopt;
  // authRealm is empty until a challenge names one, so realm-bound credentials are held back in
  // the first round.
  if (auth.realmOpt() && auth.realmOpt() != a.authRealm) return std::nullopt;
  if (auth.httpsOnly() && !a.url0.starts_with("https://")) return std::nullopt;
  return auth;
}

void initialize(Connection& c, const std::optional<core::Authentication>& auth, const std::string& method) {
  if (!c.isHttp()) return;
  if (method != "GET") c.setRequestMethod(method);
  c.setRequestProperty("User-Agent", "Pelorand/2.0");
  c.setRequestProperty("Accept", "*/*");
  if (auth) {
    // Set last, so a credential header with the same name as one above replaces it.
    for (const auto& [name, value] : auth->allHttpHeaders()) c.setRequestProperty(name, value);
  }
}

cache_url::RangeOutcome rangeResOpt(Connection& c, std::int64_t alreadyDownloaded,
                                    const std::optional<std::string>& ifRange) {
  // Returns without sending; the request then goes out at the first status query.
  if (alreadyDownloaded <= 0 || !c.isHttp()) return cache_url::RangeOutcome::None;
  c.setRequestProperty("Range", "bytes=" + std::to_string(alreadyDownloaded) + "-");
  // If the file has changed, the server ignores the range and sends it whole, which ends as None.
  if (ifRange) c.setRequestProperty("If-Range", *ifRange);
  int status = c.responseCode().value_or(0);
  if (status != partialContentResponseCode && status != invalidPartialContentResponseCode) {
    return cache_url::RangeOutcome::None;
  }
  auto range = c.header("Content-Range");
  if (range && range->starts_with("bytes " + std::to_string(alreadyDownloaded) + "-")) {
    return cache_url::RangeOutcome::Continue;
  }
  return cache_url::RangeOutcome::StartOver;
}

std::optional<core::Authentication> firstAutoMatch(const Args& a, const std::string& url,
                                                   const std::optional<std::string>& realm) {
  for (const auto& c : *a.autoCredentials) {
    if (c.autoMatches(url, realm)) return c.authentication();
  }
  return std::nullopt;
}

void checkLimit(const Args& a) {
  // A request without a limit is bounded like the default one.
  std::int32_t limit = a.maxRedirectionsOpt.value_or(20);
  // Checked before counting the next step: a limit of 20 allows 20 further requests, and 0 refuses
  // the first.
  if (limit <= a.redirectionCount) {
    throw TooManyRedirections("Too many redirections for " + core::Artifact::maskUserInfo(a.initialUrl) +
                              " (more than " + std::to_string(a.redirectionCount) + " redirections)");
  }
}

}  // namespace

std::optional<std::string> BasicRealm::unapply(std::string_view value) {
  // ^Basic +(.*)$ without regard to case; a line break never matches.
  for (char c : value) {
    if (isLineTerminator(c)) return std::nullopt;
  }
  if (value.size() < 6 || asciiLower(value.substr(0, 5)) != "basic" || value[5] != ' ') return std::nullopt;
  std::size_t p = 5;
  while (p < value.size() && value[p] == ' ') ++p;
  std::string_view params = value.substr(p);

  // Matches of \s*(\S+?)="([^"]*)"\s*(?:,|$), left to right, without overlap. Every
  // position's outcome is computed once from the right, so a hostile header costs linear time.
  const std::size_t n = params.size();
  // Each table gives the nearest position at or after i with its property, or n when there is
  // none. Filling from the right makes the entry for i + 1 available.
  std::vector<std::size_t> nextQuote(n + 1, n), nextNonSpace(n + 1, n), nextSpace(n + 1, n), nextGood(n + 2, n);
  for (std::size_t i = n; i-- > 0;) {
    nextQuote[i] = params[i] == '"' ? i : nextQuote[i + 1];
    nextNonSpace[i] = !isSpace(params[i]) ? i : nextNonSpace[i + 1];
    nextSpace[i] = isSpace(params[i]) ? i : nextSpace[i + 1];
  }
  // The end of a match whose `="` starts at p (n + 1 when none ends there).
  auto matchEnd = [&](std::size_t p) -> std::size_t {
    if (p + 1 >= n || params[p] != '=' || params[p + 1] != '"') return n + 1;
    std::size_t close = nextQuote[p + 2 <= n ? p + 2 : n];
    if (close >= n) return n + 1;
    std::size_t after = nextNonSpace[close + 1];
    // A result up to n is a match's end, with a following comma consumed; n + 1 means no match.
    if (after == n) return n;
    return params[after] == ',' ? after + 1 : n + 1;
  };
  for (std::size_t p = n; p-- > 0;) nextGood[p] = matchEnd(p) <= n ? p : nextGood[p + 1];
  std::size_t start = 0;
  while (start < n) {
    std::size_t i = nextNonSpace[start];
    if (i >= n) break;
    std::size_t runEnd = nextSpace[i];
    std::size_t p = nextGood[i + 1];  // the shortest name: at least one character
    // A name holds no blanks, so a pair starting beyond this run cannot belong to it. In `foo
    // realm="x"` the run "foo" ends at 3 but the pair is at 9; the start moves on until it reaches
    // "realm".
    if (p >= runEnd) {
      ++start;
      continue;
    }
    std::size_t close = nextQuote[p + 2];
    // For `realm="a b"`, i is 0, p is 5 and close is 10, which gives "a b". The first realm wins;
    // other pairs are skipped whole.
    if (asciiLower(params.substr(i, p - i)) == "realm") return std::string(params.substr(p + 2, close - p - 2));
    start = matchEnd(p);
  }
  return std::nullopt;
}

namespace cache_url {

std::optional<int> responseCode(Connection& c) {
  if (!c.isHttp()) return std::nullopt;
  return c.responseCode();
}

bool is4xx(Connection& c) { return responseCode(c).value_or(0) / 100 == 4; }

std::optional<std::string> redirectTo(Connection& c) {
  if (!c.isHttp()) return std::nullopt;
  switch (c.responseCode().value_or(0)) {
    case 301: case 302: case 303: case 304: case 307: case 308:
      // A listed status without this header gives none, so a plain 304 counts as a final answer.
      return c.header("Location");
    default:
      return std::nullopt;
  }
}

std::optional<std::string> redirect(const std::string& url, Connection& c, bool followHttpToHttps,
                                    bool followHttpsToHttp) {
  auto location = redirectTo(c);
  if (!location) return std::nullopt;
  auto target = util::rfc3986::resolve(url, *location);
  if (!target) throw MalformedUrl("invalid redirect location: " + target.error().message);
  const bool fromHttp = url.starts_with("http://"), fromHttps = url.starts_with("https://");
  const bool toHttp = target->starts_with("http://"), toHttps = target->starts_with("https://");
  // Changing between http and https needs its flag. Other targets, such as file URLs, are not
  // followed, and the caller gets the redirect answer itself.
  if ((fromHttp && toHttp) || (fromHttps && toHttps) || (followHttpToHttps && fromHttp && toHttps) ||
      (followHttpsToHttp && fromHttps && toHttp)) {
    return *target;
  }
  return std::nullopt;
}

std::optional<std::string> realm(Connection& c) {
  if (!c.isHttp()) return std::nullopt;
  auto value = c.header("WWW-Authenticate");
  if (!value) return std::nullopt;
  return BasicRealm::unapply(*value);
}

}  // namespace cache_url

std::pair<std::unique_ptr<Connection>, bool> ConnectionBuilder::connectionMaybePartial() const {
  Args a{.initialUrl = url_,
         .url0 = url_,
         .authentication = authentication_,
         .alreadyDownloaded = alreadyDownloaded_,
         .followHttpToHttps = followHttpToHttps_,
         .followHttpsToHttp = followHttpsToHttp_,
         .autoCredentials = &autoCredentials_,
         .method = method_,
         .authRealm = std::nullopt,
         .redirectionCount = 0,
         .maxRedirectionsOpt = maxRedirections_};
  for (;;) {
    // Outside the try block because there is no connection to close yet if this throws.
    std::unique_ptr<Connection> conn = CacheUrl::open(CacheUrl::url(a.url0), client_);
    try {
      initialize(*conn, chosenCredentials(a), a.method);
      auto range = rangeResOpt(*conn, a.alreadyDownloaded, ifRange_);
      if (range == cache_url::RangeOutcome::StartOver) {
        CacheUrl::closeConn(*conn);
        // Not counted as a redirection: with the offset at 0 no range is asked for again, so this
        // happens at most once.
        a.alreadyDownloaded = 0;
        continue;
      }
      if (auto target = cache_url::redirect(a.url0, *conn, a.followHttpToHttps, a.followHttpsToHttp)) {
        // Closing first returns the thread's handles, so the next round can borrow them.
        CacheUrl::closeConn(*conn);
        checkLimit(a);
        std::optional<core::Authentication> next;
        // Credentials travel only if they allow it and the target's scheme suits them; otherwise
        // the automatic ones are searched for the new URL.
        if (a.authentication && a.authentication->passOnRedirect() &&
            (target->starts_with("https://") ||
             (target->starts_with("http://") && !a.authentication->httpsOnly()))) {
          next = a.authentication;
        } else {
          next = firstAutoMatch(a, *target, std::nullopt);
        }
        a.url0 = *target;
        a.authentication = std::move(next);
        a.authRealm.reset();
        ++a.redirectionCount;
        continue;
      }
      if (conn->isHttp() && cache_url::is4xx(*conn)) {
        auto realm = cache_url::realm(*conn);
        // Optional credentials were held back so far; dropping the flag makes chosenCredentials()
        // send them next round.
        std::optional<core::Authentication> candidate =
            a.authentication ? std::optional(a.authentication->withOptional(false)) : firstAutoMatch(a, a.url0, realm);
        // Retries only if something changed. Optional credentials differ after the first 401 and
        // are sent; after a second 401 with the same realm nothing is new, and that answer is
        // returned.
        if (!(candidate == a.authentication && (!realm || realm == a.authRealm))) {
          CacheUrl::closeConn(*conn);
          checkLimit(a);
          a.authentication = std::move(candidate);
          a.authRealm = realm;
          ++a.redirectionCount;
          continue;
        }
      }
      return {std::move(conn), range == cache_url::RangeOutcome::Continue};
    } catch (...) {
      CacheUrl::closeConn(*conn);
      throw;
    }
  }
}

std::unique_ptr<Connection> ConnectionBuilder::connection() const {
  auto [conn, partial] = connectionMaybePartial();
  // The remainder of a file must not pass for the whole, so this call refuses a continued range.
  if (partial) {
    CacheUrl::closeConn(*conn);
    throw std::logic_error("assertion failed");
  }
  // A structured binding is not moved implicitly on return, hence the explicit move.
  return std::move(conn);
}

}  // namespace pelorand::cache
