#include "pelorand/cache/download/connection_builder.h"

#include "pelorand/os/child_process.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelorand::cache {
namespace {

using credentials::DirectCredentials;
using testing_support::HttpReply;
using testing_support::HttpRequestRecord;
using testing_support::TestHttpServer;

// Reads to the end of the stream, which `read` signals with a negative count; a count of 0 appends
// nothing and the loop goes on.
std::string body(Connection& c) {
  auto in = c.inputStream();
  std::string out;
  char buf[4096];
  for (std::int64_t n; (n = in->read(buf, sizeof buf)) >= 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Credentials for the plain http test server: with all three flags false they go out on the first
// attempt, are allowed without TLS and are dropped when a redirect is followed.
core::Authentication basic(std::string user, std::string password) {
  return core::Authentication::apply(user, password, std::nullopt, false, false, false);
}

TEST(BasicRealm, ReadsOnlyQuotedRealmsOfBasicChallenges) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Basic realm=\"Repo\"", "Repo"},
      {"basic REALM=\"Repo\", charset=\"UTF-8\"", "Repo"},
      {"Basic charset=\"UTF-8\", realm=\"Repo\"", "Repo"},
      {"Basic realm=\"\"", ""},
      {"Basic realm=Repo", std::nullopt},
      {"Basic realm = \"Repo\"", std::nullopt},
      {"Bearer realm=\"Repo\"", std::nullopt},
      {"Basic   ", std::nullopt},
      {"Basic realm=\"Re\npo\"", std::nullopt},
      {"Basicrealm=\"Repo\"", std::nullopt},
      {"Basic   realm=\"Repo\"", "Repo"},
  };
  for (const auto& [value, realm] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(BasicRealm::unapply(value), realm);
  }
  // A long run of near-matches is read in one pass; the realm after it is still found.
  std::string hostile = "Basic ";
  for (int i = 0; i < 100000; ++i) hostile += "a=\"";
  EXPECT_EQ(BasicRealm::unapply(hostile), std::nullopt);
  // The stray `y` after a closing quote does not end the search: parameters after it are still
  // read, up to the realm.
  EXPECT_EQ(BasicRealm::unapply("Basic x=\"1\"y, a=\"2\", realm=\"R\""), "R");
  EXPECT_EQ(BasicRealm::unapply("Basic ab=\"x\"=\"y\",realm=\"Q\""), "Q");
}

TEST(CacheUrl, SchemesAndTheirErrors) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"https://host/x.jar", ""},
      {"file:/tmp/x", ""},
      {"x.jar", "no protocol: x.jar"},
      {"", "no protocol: "},
      {"s3://bucket/x", "unknown protocol: s3"},
      {"ftp://host/x", "unknown protocol: ftp"},
  };
  // Reaching the line after `url` means the text was accepted, so a case that names an error fails
  // there; a case with an empty error fails in the handler instead, where the message is compared
  // with it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      CacheUrl::url(c.text);
      EXPECT_EQ(c.error, "");
    } catch (const MalformedUrl& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  EXPECT_EQ(CacheUrl::handlerFor("https://h/x"), std::nullopt);
  EXPECT_EQ(CacheUrl::handlerFor("https://h/y"), std::nullopt);
}

// Each `with...` call returns a changed copy. `b` must stay as built, since the later comparisons
// still use it as the default, and a copy must keep the fields it was not asked to change.
TEST(ConnectionBuilder, DefaultsCopySettersAndEquality) {
  ConnectionBuilder b("http://h/x");
  EXPECT_EQ(b.method(), "GET");
  EXPECT_EQ(b.alreadyDownloaded(), 0);
  EXPECT_EQ(b.maxRedirectionsOpt(), 20);
  EXPECT_FALSE(b.followHttpToHttpsRedirections());
  EXPECT_FALSE(b.followHttpsToHttpRedirections());
  EXPECT_EQ(b, ConnectionBuilder("http://h/x"));
  EXPECT_NE(b.withMethod("HEAD"), b);
  EXPECT_EQ(b.withMethod("HEAD").url(), "http://h/x");
  EXPECT_NE(b.withAlreadyDownloaded(5), b);
}

TEST(ConnectionBuilder, SetsOurHeadersAndTheMethod) {
  TestHttpServer server;
  server.put("/a", {.body = "abc"});
  auto auth = core::Authentication({.userOpt = "u",
                                    .passwordOpt = "p",
                                    .httpHeaders = {{"Accept", "application/xml"}},
                                    .httpsOnly = false});
  struct Case {
    const char* label;
    ConnectionBuilder builder;
    std::string method;
    std::optional<std::string> accept;
    std::optional<std::string> authorization;
  };
  const std::vector<Case> cases = {
      {"plain GET", ConnectionBuilder(server.url("/a")), "GET", "*/*", std::nullopt},
      {"HEAD", ConnectionBuilder(server.url("/a")).withMethod("HEAD"), "HEAD", "*/*", std::nullopt},
      {"credentials and their header", ConnectionBuilder(server.url("/a")).withAuthentication(auth), "GET",
       "application/xml", "Basic dTpw"},
      {"optional credentials wait", ConnectionBuilder(server.url("/a")).withAuthentication(auth.withOptional(true)),
       "GET", "*/*", std::nullopt},
      {"https-only credentials on http", ConnectionBuilder(server.url("/a")).withAuthentication(auth.withHttpsOnly(true)),
       "GET", "*/*", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The log is emptied for each case so that entry 0 is this case's first request; the size is
    // asserted before the entry is read.
    server.clearLog();
    auto conn = c.builder.connection();
    EXPECT_EQ(conn->responseCode(), 200);
    CacheUrl::closeConn(*conn);
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, c.method);
    EXPECT_EQ(log[0].header("User-Agent"), "Pelorand/2.0");
    EXPECT_EQ(log[0].header("Accept"), c.accept);
    EXPECT_EQ(log[0].header("Authorization"), c.authorization);
    EXPECT_EQ(log[0].header("Accept-Encoding"), std::nullopt);
    EXPECT_EQ(log[0].header("Range"), std::nullopt);
  }
}

TEST(ConnectionBuilder, ResumeRangesContinueOrStartOver) {
  TestHttpServer server;
  std::string whole(2048, 'w');
  server.put("/f", {.body = whole});
  server.route("/ignores-ranges", [&](const HttpRequestRecord&) { return HttpReply{.body = whole}; });
  // Only a request with a Range gets the 206 whose Content-Range starts at 0 instead of the 1024
  // asked for. The repeat without Range gets a normal 200, which lets the loop finish with the
  // whole body.
  server.route("/wrong-start", [&](const HttpRequestRecord& r) {
    if (r.header("Range")) return HttpReply{.status = 206, .headers = {{"Content-Range", "bytes 0-2047/2048"}}, .body = whole};
    return HttpReply{.body = whole};
  });
  server.route("/no-content-range", [&](const HttpRequestRecord& r) {
    if (r.header("Range")) return HttpReply{.status = 206, .body = whole};
    return HttpReply{.body = whole};
  });
  struct Case {
    const char* path;
    std::int64_t already;
    bool partial;
    std::string body;
    int requests;
  };
  // A partial result needs a 206 that starts where we asked: from 1024 of 2048 bytes, the body is
  // the last 1024. Asking from 2048 is past the last byte, 2047, hence the 416 and a second
  // request. A server that ignores the Range already sends the whole file with its 200, so one
  // request is enough, whereas a 206 with a wrong or absent Content-Range cannot be joined to the
  // bytes on disk and is asked for again.
  const std::vector<Case> cases = {
      {"/f", 0, false, whole, 1},
      {"/f", 1024, true, whole.substr(1024), 1},
      {"/f", 2048, false, whole, 2},  // 416: start over without Range
      {"/ignores-ranges", 1024, false, whole, 1},
      {"/wrong-start", 1024, false, whole, 2},
      {"/no-content-range", 1024, false, whole, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + std::to_string(c.already));
    server.clearLog();
    auto [conn, partial] = ConnectionBuilder(server.url(c.path)).withAlreadyDownloaded(c.already).connectionMaybePartial();
    EXPECT_EQ(partial, c.partial);
    EXPECT_EQ(body(*conn), c.body);
    CacheUrl::closeConn(*conn);
    auto log = server.requests();
    ASSERT_EQ(static_cast<int>(log.size()), c.requests);
    if (c.already > 0) {
      EXPECT_EQ(log[0].header("Range"), "bytes=" + std::to_string(c.already) + "-");
    }
    if (c.requests == 2) {
      EXPECT_EQ(log[1].header("Range"), std::nullopt);
    }
  }
}

TEST(ConnectionBuilder, RedirectsAreFollowedByHandWithinTheLimit) {
  TestHttpServer server;
  server.put("/b/x.jar", {.body = "x"});
  server.put("/a/y/x.jar", {.body = "y"});
  // Builds a route that answers with a redirect. The location and status are captured by value
  // because the handler runs long after this call has returned.
  auto to = [](std::string location, int status = 302) {
    return [location, status](const HttpRequestRecord&) {
      return HttpReply{.status = status, .headers = {{"Location", location}}};
    };
  };
  server.route("/a/x.jar", to("/b/x.jar"));
  // A relative location is resolved against the URL that answered: from /a/b/x.jar, `..` leaves
  // /a/b/ for /a/, which gives /a/y/x.jar.
  server.route("/a/b/x.jar", to("../y/x.jar", 301));
  server.route("/to-https", to("https://127.0.0.1:1/x"));
  server.route("/to-ftp", to("ftp://127.0.0.1/x"));
  server.route("/304-bare", [](const HttpRequestRecord&) { return HttpReply{.status = 304}; });
  server.route("/304-located", to("/b/x.jar", 304));
  server.route("/303-head", to("/b/x.jar", 303));
  struct Case {
    const char* path;
    std::string method;
    int status;
    std::string lastPath;
  };
  // Where a redirect is not followed, the redirect answer itself is the result, not an error: the
  // caller sees the 302. A 304 counts as a redirect only when it has a location.
  const std::vector<Case> cases = {
      {"/a/x.jar", "GET", 200, "/b/x.jar"},
      {"/a/b/x.jar", "GET", 200, "/a/y/x.jar"},
      {"/to-https", "GET", 302, "/to-https"},  // http to https not followed by default
      {"/to-ftp", "GET", 302, "/to-ftp"},
      {"/304-bare", "GET", 304, "/304-bare"},
      {"/304-located", "GET", 200, "/b/x.jar"},
      {"/303-head", "HEAD", 200, "/b/x.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server.clearLog();
    auto conn = ConnectionBuilder(server.url(c.path)).withMethod(c.method).connection();
    EXPECT_EQ(conn->responseCode(), c.status);
    CacheUrl::closeConn(*conn);
    auto log = server.requests();
    EXPECT_EQ(log.back().path, c.lastPath);
    // The method is kept across redirects, even for a 303, so a HEAD never turns into a GET that
    // would fetch a body.
    for (const auto& r : log) EXPECT_EQ(r.method, c.method);
  }

  // A chain of 21 redirects: 20 are followed, the 21st is refused with the first URL named.
  for (int i = 0; i < 21; ++i) server.route("/hop" + std::to_string(i), to("/hop" + std::to_string(i + 1)));
  server.put("/hop21", {.body = "end"});
  try {
    ConnectionBuilder(server.url("/hop0")).connection();
    FAIL() << "no limit";
  } catch (const TooManyRedirections& e) {
    EXPECT_EQ(std::string(e.what()), "Too many redirections for " + server.url("/hop0") + " (more than 20 redirections)");
  }
  // The exact limit: from /hop1 the redirects are those of /hop1 to /hop20, 20 in all, and the
  // request for /hop21 succeeds.
  EXPECT_EQ(ConnectionBuilder(server.url("/hop1")).connection()->responseCode(), 200);
  try {
    // A limit of 0 refuses the first redirect; it does not mean that there is no limit.
    ConnectionBuilder(server.url("/a/x.jar")).withMaxRedirectionsOpt(0).connection();
    FAIL();
  } catch (const TooManyRedirections& e) {
    EXPECT_NE(std::string(e.what()).find("(more than 0 redirections)"), std::string::npos);
  }
}

TEST(ConnectionBuilder, CredentialsAcrossRedirectsAndRealms) {
  TestHttpServer server;
  const std::string host = "127.0.0.1";
  server.route("/hop", [](const HttpRequestRecord&) { return HttpReply{.status = 302, .headers = {{"Location", "/end"}}}; });
  server.put("/end", {.body = "end"});
  server.route("/realm", [](const HttpRequestRecord& r) {
    if (r.header("Authorization") == "Basic " + core::Authentication::basicAuthenticationEncode("alice", "pw")) {
      return HttpReply{.body = "in"};
    }
    return HttpReply{.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"Repo\""}}};
  });
  // The Authorization header of each logged request to `path`, in order, with none for a request
  // that had no such header. The length of the list is thus the number of attempts.
  auto authorizations = [&](const std::string& path) {
    std::vector<std::optional<std::string>> out;
    for (const auto& r : server.requestsFor(path)) out.push_back(r.header("Authorization"));
    return out;
  };
  const std::string aliceHeader = "Basic " + core::Authentication::basicAuthenticationEncode("alice", "pw");
  const std::string bobHeader = "Basic " + core::Authentication::basicAuthenticationEncode("bob", "pw2");
  DirectCredentials alice(host, "alice", "pw");

  {
    SCOPED_TRACE("passOnRedirect false: dropped, auto credentials used instead");
    server.clearLog();
    // Made non-optional so that it is sent with the first request for /end. That route never
    // refuses, so an optional entry would have no refusal to wait for and would not show up in the
    // log.
    DirectCredentials eager(DirectCredentials::Fields{
        .host = host, .usernameOpt = "alice", .passwordOpt = credentials::Password("pw"), .optional = false});
    auto conn = ConnectionBuilder(server.url("/hop"))
                    .withAuthentication(basic("bob", "pw2"))
                    .withAutoCredentials({eager})
                    .connection();
    EXPECT_EQ(conn->responseCode(), 200);
    EXPECT_EQ(authorizations("/hop"), (std::vector<std::optional<std::string>>{bobHeader}));
    EXPECT_EQ(authorizations("/end"), (std::vector<std::optional<std::string>>{aliceHeader}));
  }
  {
    SCOPED_TRACE("passOnRedirect true: carried over");
    server.clearLog();
    auto auth = core::Authentication::apply("bob", std::string("pw2"), std::nullopt, false, false, true);
    // The entry for alice matches the host too, but credentials that are carried over win against
    // the automatic ones.
    ConnectionBuilder(server.url("/hop")).withAuthentication(auth).withAutoCredentials({alice}).connection();
    EXPECT_EQ(authorizations("/end"), (std::vector<std::optional<std::string>>{bobHeader}));
  }
  {
    SCOPED_TRACE("401 with a realm picks matching auto credentials");
    server.clearLog();
    // Three attempts are expected. The first has no credentials and learns the realm Repo from the
    // 401. The second has picked the Repo entry, passing over the one for Other, but still holds
    // it back as optional. The third sends it after one more refusal.
    auto conn = ConnectionBuilder(server.url("/realm"))
                    .withAutoCredentials({alice.withRealm("Other"), alice.withRealm("Repo").withHttpsOnly(false)})
                    .connection();
    // the auto entry is optional: one more refusal turns the flag off
    EXPECT_EQ(conn->responseCode(), 200);
    EXPECT_EQ(authorizations("/realm"),
              (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, aliceHeader}));
  }
  {
    SCOPED_TRACE("non-optional entry: second attempt carries it");
    server.clearLog();
    // With `optional` false the attempt that only clears the flag is not needed: the first request
    // learns the realm and the second already sends alice.
    DirectCredentials strict(DirectCredentials::Fields{
        .host = host, .usernameOpt = "alice", .passwordOpt = credentials::Password("pw"), .realm = "Repo", .optional = false});
    ConnectionBuilder(server.url("/realm")).withAutoCredentials({strict}).connection();
    EXPECT_EQ(authorizations("/realm"), (std::vector<std::optional<std::string>>{std::nullopt, aliceHeader}));
  }
  {
    SCOPED_TRACE("the same refusal twice with the same credentials stands");
    server.clearLog();
    // The first refusal names a realm, so the request is repeated once with the realm known. When
    // the same credentials are refused again, nothing is left to change and the 401 goes to the
    // caller; without this stop the loop would not end.
    auto conn = ConnectionBuilder(server.url("/realm")).withAuthentication(basic("bob", "pw2")).connection();
    EXPECT_EQ(conn->responseCode(), 401);
    EXPECT_EQ(authorizations("/realm"), (std::vector<std::optional<std::string>>{bobHeader, bobHeader}));
  }
  {
    SCOPED_TRACE("no credentials and no entry: one more try to record the realm, then it stands");
    server.clearLog();
    EXPECT_EQ(ConnectionBuilder(server.url("/realm")).connection()->responseCode(), 401);
    EXPECT_EQ(server.requestsFor("/realm").size(), 2u);
    // A 401 without a challenge gives no realm to record, so a second attempt could not differ
    // from the first and is not made.
    server.route("/plain401", [](const HttpRequestRecord&) { return HttpReply{.status = 401}; });
    EXPECT_EQ(ConnectionBuilder(server.url("/plain401")).connection()->responseCode(), 401);
    EXPECT_EQ(server.requestsFor("/plain401").size(), 1u);
  }
}

TEST(Connection, UserInformationOfAUrlIsNeverSent) {
  TestHttpServer server;
  server.put("/a", {.body = "x"});
  std::string url = server.url("/a");
  url.insert(url.find("//") + 2, "user:secret@");
  auto conn = ConnectionBuilder(url).connection();
  EXPECT_EQ(conn->responseCode(), 200);
  EXPECT_EQ(conn->toString().find("secret"), std::string::npos);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), std::nullopt);
}

// A keep-alive HTTP/1.1 server on a raw socket whose HEAD answers carry the body a GET
// would get, as some broken servers send; the test server's library never would. Every
// answer is "hello", and each accepted connection is counted.
class HeadWithBodyServer {
 public:
  // `split`: the HEAD's body goes out in a write of its own after the headers.
  explicit HeadWithBodyServer(bool split) : split_(split) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 from the zeroed struct, so the system picks a free one; `getsockname` then
    // writes it back into the same struct for `url` to use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once the socket listens and the port is stored, because the thread uses the
    // members at once.
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  // The order matters. The acceptor is joined first, so that no client or worker is added
  // afterwards. Shutting the clients down wakes workers blocked in `recv`, which lets them be
  // joined. Descriptors are closed only then, so that no worker can touch a number that the system
  // has already given to something else.
  ~HeadWithBodyServer() {
    ::shutdown(listener_, SHUT_RDWR);  // ends the accept
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int c : clients_) ::shutdown(c, SHUT_RDWR);
    }
    for (auto& w : workers_) w.join();
    for (int c : clients_) ::close(c);
    ::close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int connections() const { return connections_.load(); }

 private:
  void acceptAll() {
    for (;;) {
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      ++connections_;
      // Keeps the two lists from being changed while the destructor walks the clients. The
      // descriptor is stored before its worker starts, so there is no worker whose socket could
      // not be shut down.
      std::lock_guard lock(mutex_);
      clients_.push_back(c);
      workers_.emplace_back([this, c] { answerAll(c); });
    }
  }
  // `send` may take only part of the bytes, so the rest is sent again until none is left.
  // MSG_NOSIGNAL makes a client that has gone away show up as a failed call instead of a SIGPIPE
  // that would end the test program.
  static bool sendAll(int c, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Answers requests on one connection until the client leaves. A request ends at its blank line,
  // as GET and HEAD carry no body here, and only that much is removed from `in`, so bytes of a
  // following request are kept for the next round.
  void answerAll(int c) const {
    std::string in;
    char buffer[4096];
    for (;;) {
      const std::size_t end = in.find("\r\n\r\n");
      if (end == std::string::npos) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        in.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      const bool head = in.starts_with("HEAD ");
      in.erase(0, end + 4);
      const std::string headers = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
      // Only a HEAD in split mode takes two writes, so the client may have finished with the
      // headers before the stray body arrives. In the other mode headers and body go out together.
      const bool sent = head && split_ ? sendAll(c, headers) && sendAll(c, "hello") : sendAll(c, headers + "hello");
      if (!sent) return;
    }
  }

  bool split_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A connection that served a HEAD is never used again: the body a broken server sent after
// the HEAD's headers would otherwise be read as the next answer. GETs still share theirs.
TEST(Connection, AConnectionThatAnsweredAHeadIsNotReused) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "body in a write of its own" : "body with the headers");
    HeadWithBodyServer server(split);
    // Reads the body to its end before closing, so that nothing of this answer is left on the
    // connection and the next GET can use it.
    auto get = [&] {
      auto conn = ConnectionBuilder(server.url("/a.jar")).connection();
      EXPECT_EQ(conn->responseCode(), 200);
      EXPECT_EQ(body(*conn), "hello");
      conn->close();
    };
    for (int round = 0; round < 2; ++round) {
      auto head = ConnectionBuilder(server.url("/a.jar")).withMethod("HEAD").connection();
      EXPECT_EQ(head->responseCode(), 200);
      EXPECT_EQ(head->contentLength(), 5);
      head->close();
      ASSERT_NO_THROW(get());
      ASSERT_NO_THROW(get());
    }
    // Six requests are made in two rounds. Six connections would mean that the GETs share nothing,
    // and a single one that HEAD connections are used again.
    EXPECT_EQ(server.connections(), 3) << "each HEAD on a connection of its own, then one shared by the GETs after it";
  }
}

TEST(Connection, TlsPeersAreVerified) {
  testing_support::TempDir dir;
  os::ChildSpec make;
  // A self-signed certificate for the server, made anew for each run, so the openssl command must
  // be installed. The address is given as a subjectAltName because that is where TLS clients look
  // for an IP address.
  make.command = {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", (dir / "key.pem").string(),
                  "-out", (dir / "cert.pem").string(), "-days", "2", "-subj", "/CN=127.0.0.1",
                  "-addext", "subjectAltName=IP:127.0.0.1"};
  make.out = os::Stdio::null();
  make.err = os::Stdio::null();
  ASSERT_EQ(os::ChildProcess::start(make).waitFor(), 0);
  TestHttpServer server(0, {(dir / "cert.pem").string(), (dir / "key.pem").string()});
  server.put("/a", {.body = "secure"});
  ASSERT_EQ(server.url("/a").rfind("https://", 0), 0u);
  // The system's trust store does not know the server: refused.
  EXPECT_THROW(ConnectionBuilder(server.url("/a")).connection(), TlsFailure);
  // The refusal comes during the handshake, before any HTTP request, and so before any header
  // could reach an unverified server.
  EXPECT_TRUE(server.requests().empty());
  // Trusting its certificate through the test seam lets the request through.
  auto conn = ConnectionBuilder(server.url("/a"))
                  .withClientSettings({.caFile = (dir / "cert.pem").string()})
                  .connection();
  EXPECT_EQ(conn->responseCode(), 200);
  EXPECT_EQ(body(*conn), "secure");
}

TEST(Connection, FileUrlsAndErrorBodies) {
  testing_support::TempDir dir;
  auto path = dir.write("x.txt", "local");
  auto conn = ConnectionBuilder("file://" + path.string()).withAlreadyDownloaded(0).connection();
  EXPECT_FALSE(conn->isHttp());
  EXPECT_EQ(conn->responseCode(), std::nullopt);
  EXPECT_EQ(body(*conn), "local");
  EXPECT_EQ(conn->contentLength(), 5);
  // A missing file is reported only when its stream is opened; building the connection succeeds.
  auto missing = ConnectionBuilder("file:" + (dir / "none").string()).connection();
  EXPECT_THROW(missing->inputStream(), NotFoundFailure);

  TestHttpServer server;
  server.route("/gone", [](const HttpRequestRecord&) { return HttpReply{.status = 410}; });
  server.route("/boom", [](const HttpRequestRecord&) { return HttpReply{.status = 500, .body = "oops"}; });
  // An error status does not make `connection` throw either. The failure comes from `inputStream`,
  // and 410 is treated as not found.
  EXPECT_THROW(ConnectionBuilder(server.url("/gone")).connection()->inputStream(), NotFoundFailure);
  try {
    ConnectionBuilder(server.url("/boom")).connection()->inputStream();
    // Reached only if the 500 answer gave a stream instead of throwing.
    FAIL();
  } catch (const NotFoundFailure&) {
    FAIL() << "500 is no not-found failure";
  } catch (const IoFailure& e) {
    EXPECT_EQ(std::string(e.what()), "Server returned HTTP response code: 500 for URL: " + server.url("/boom"));
  }
  // Here `connection` itself throws, since the loop has to send the request to learn whether there
  // is a redirect or a refusal to handle.
  EXPECT_THROW(ConnectionBuilder("http://127.0.0.1:1/refused").connection(), IoFailure);
}

}  // namespace
}  // namespace pelorand::cache
