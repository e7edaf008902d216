// TestHttpServer: an in-process HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for
// tests that need a real peer: served files with ranges, scripted routes (redirects,
// authentication challenges, odd statuses), scripted faults (a truncated body, an overstated
// length, a stall, a trickle) and a log of every request it received.
//
//   TestHttpServer server;
//   server.put("/m2/a.jar", {.body = "abc", .etag = "\"v1\""});
//   server.route("/old", [](const HttpRequestRecord&) {
//     return HttpReply{.status = 302, .headers = {{"Location", "/m2/a.jar"}}};
//   });
//   fetch(server.url("/old"));
//   EXPECT_EQ(server.count("GET", "/m2/a.jar"), 1);
//
// Served files (`put`) answer GET and HEAD. Ranges are answered here, not by the HTTP library
// (which would cut a body to a Range even under a 200): a "Range: bytes=N-" gives 206 with
// "Content-Range: bytes N-L/T", or 416 with "bytes */T" when N >= T; an "If-Range" that does
// not equal the file's ETag (or, without one, its Last-Modified text) gives the whole file
// with 200. Only the single open-ended and closed forms "bytes=N-" and "bytes=N-M" are read;
// any other Range header is ignored (200). Every reply carries its own Content-Length.
//
// A fault set on a path applies to the GETs of that path (HEAD answers stay truthful) until
// cleared, or for `times` requests when that is set. Stalled replies hold their connection
// until `releaseStalls()` or the server's destruction.
//
// Thread-safe: tests may change files, routes and faults while requests run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace testing_support {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequestRecord {
  std::string method;   // "GET", "HEAD"
  std::string path;     // without the query
  std::string target;   // path and query as sent
  HttpHeaders headers;  // in the order received
  // The first value of a header, compared without regard to letter case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResource {
  std::string body;
  // Sent as "ETag" and compared with "If-Range".
  std::optional<std::string> etag = std::nullopt;
  // An HTTP date, sent as "Last-Modified" and compared with "If-Range" when there is no ETag.
  std::optional<std::string> lastModified = std::nullopt;
  // Further headers (e.g. "Content-Encoding", "X-Checksum-SHA1"), sent on every answer.
  HttpHeaders headers = {};
};

struct HttpReply {
  int status = 200;
  HttpHeaders headers = {};
  std::string body = {};
  // The body sent again and again without a Content-Length, until the client goes away or
  // the server stops: a body that never ends (`body` must not be empty).
  bool endless = false;
};
using HttpHandler = std::function<HttpReply(const HttpRequestRecord&)>;

struct HttpFault {
  enum class Kind {
    Truncate,         // send `afterBytes` bytes of the body, then close the connection
    OverstateLength,  // declare `declaredLength` as Content-Length, send the real body, close
    Stall,            // send `afterBytes` bytes, then hold until releaseStalls()
    Trickle,          // send one byte per `interval`
  };
  Kind kind = Kind::Truncate;
  std::size_t afterBytes = 0;
  std::size_t declaredLength = 0;
  std::chrono::milliseconds interval{10};
  // Applies to this many GETs, then clears itself; none: until `clearFault`.
  std::optional<int> times = std::nullopt;
};

class TestHttpServer {
 public:
  // Without a keep-alive every answer says "Connection: close" and the connection closes, so
  // that the server's destruction never waits for a client's pooled connection and no client
  // reuses a connection as it closes; benchmarks pass a keep-alive in seconds.
  TestHttpServer() : TestHttpServer(0) {}
  explicit TestHttpServer(int keepAliveSeconds);
  // An HTTPS server with the given PEM certificate and key; `url` then gives https URLs.
  struct Tls {
    std::string certFile;
    std::string keyFile;
  };
  TestHttpServer(int keepAliveSeconds, const Tls& tls);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:" + port + path ("https://" for a TLS server).
  std::string url(std::string_view path) const;

  void put(const std::string& path, HttpResource resource);
  void remove(const std::string& path);
  // A scripted answer for GET and HEAD of the path (HEAD drops the body but keeps its
  // Content-Length); checked before the served files.
  void route(const std::string& path, HttpHandler handler);
  void fault(const std::string& path, HttpFault fault);
  void clearFault(const std::string& path);
  // Lets every stalled reply go on (and later ones pass their stall point at once until
  // the next `fault` call).
  void releaseStalls();

  std::vector<HttpRequestRecord> requests() const;
  std::vector<HttpRequestRecord> requestsFor(std::string_view path) const;
  int count(std::string_view method, std::string_view path) const;
  void clearLog();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;

  void start(int keepAliveSeconds);
};

}  // namespace testing_support
