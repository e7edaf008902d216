/*
 * Drives a TestHttpServer on a real connection with libcurl and compares what a client sees with
 * what the test put there. One helper performs a blocking request and keeps curl's result, the
 * status, the raw headers and the body apart, so a broken transfer can still be examined. The
 * tests go from plain and ranged answers, through routes and the request log, to faults scripted
 * per path. Each test has its own server, so logs and faults do not leak between them.
 */
#include "testing/http_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {
namespace {

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers;
  std::string body;
};

// Redirects are not followed, as curl does so only on request; the 302 test relies on this. A
// failed transfer keeps the bytes received before it in `body`, and `status` remains 0 if no
// response came.
Fetched fetch(const std::string& url, const std::vector<std::string>& headers = {}, bool head = false) {
  Fetched f;
  CURL* c = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  if (head) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  // The unary plus turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs. Returning less than s * n would make curl abort the transfer.
  auto append = +[](char* p, size_t s, size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, s * n);
    return s * n;
  };
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &f.headers);
  f.code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
  // curl does not copy the header list, so it may be freed only after the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  return f;
}

// Including the line end stops "Content-Length: 10" from matching "Content-Length: 100". The
// comparison is case-sensitive.
bool hasHeader(const Fetched& f, const std::string& line) { return f.headers.find(line + "\r\n") != std::string::npos; }

TEST(TestHttpServer, AnswersRangesItselfWithItsOwnLengths) {
  TestHttpServer server;
  server.put("/a.bin", {.body = "0123456789", .etag = "\"v1\""});
  struct Case {
    const char* label;
    std::vector<std::string> headers;
    long status;
    std::string body;
    std::string contentRange;
  };
  // The body has 10 bytes, at offsets 0 to 9. "bytes=4-" therefore yields 6 bytes, and offset 10
  // is the first that cannot be satisfied.
  const std::vector<Case> cases = {
      {"whole", {}, 200, "0123456789", ""},
      {"open range", {"Range: bytes=4-"}, 206, "456789", "Content-Range: bytes 4-9/10"},
      {"closed range", {"Range: bytes=2-3"}, 206, "23", "Content-Range: bytes 2-3/10"},
      {"matching If-Range", {"Range: bytes=4-", "If-Range: \"v1\""}, 206, "456789", "Content-Range: bytes 4-9/10"},
      {"stale If-Range", {"Range: bytes=4-", "If-Range: \"v0\""}, 200, "0123456789", ""},
      {"beyond the end", {"Range: bytes=10-"}, 416, "", "Content-Range: bytes */10"},
      {"unread form", {"Range: bytes=-3"}, 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto f = fetch(server.url("/a.bin"), c.headers);
    EXPECT_EQ(f.code, CURLE_OK);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.body, c.body);
    EXPECT_TRUE(hasHeader(f, "Content-Length: " + std::to_string(c.body.size()))) << f.headers;
    if (!c.contentRange.empty()) {
      EXPECT_TRUE(hasHeader(f, c.contentRange)) << f.headers;
    }
    EXPECT_TRUE(hasHeader(f, "ETag: \"v1\""));
  }
  auto head = fetch(server.url("/a.bin"), {}, true);
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(hasHeader(head, "Content-Length: 10")) << head.headers;
  EXPECT_EQ(fetch(server.url("/missing")).status, 404);
}

TEST(TestHttpServer, LogsRequestsAndRunsRoutes) {
  TestHttpServer server;
  server.put("/new", {.body = "x"});
  server.route("/old", [](const HttpRequestRecord& r) {
    return HttpReply{.status = 302, .headers = {{"Location", "/new"}, {"X-Seen-Agent", r.header("user-agent").value_or("")}}};
  });
  auto f = fetch(server.url("/old?q=1"), {"User-Agent: Probe/1"});
  EXPECT_EQ(f.status, 302);
  EXPECT_TRUE(hasHeader(f, "X-Seen-Agent: Probe/1"));
  auto log = server.requests();
  // Stops the test here on a wrong size, since log[0] is read next.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/old");
  EXPECT_EQ(log[0].target, "/old?q=1");
  EXPECT_EQ(server.count("GET", "/old"), 1);
  fetch(server.url("/new"), {}, true);
  EXPECT_EQ(server.count("HEAD", "/new"), 1);
  server.clearLog();
  EXPECT_TRUE(server.requests().empty());
}

TEST(TestHttpServer, ScriptedFaultsBreakTheBody) {
  TestHttpServer server;
  server.put("/f", {.body = std::string(1000, 'z')});
  server.fault("/f", {.kind = HttpFault::Kind::Truncate, .afterBytes = 100, .times = 1});
  auto cut = fetch(server.url("/f"));
  EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cut.body.size(), 100u);
  EXPECT_EQ(fetch(server.url("/f")).body.size(), 1000u);  // the fault was for one request

  server.fault("/f", {.kind = HttpFault::Kind::OverstateLength, .declaredLength = 5000});
  // The body still has 1000 bytes, so curl misses 4000 of the declared 5000 and reports a partial
  // file.
  auto over = fetch(server.url("/f"));
  EXPECT_EQ(over.code, CURLE_PARTIAL_FILE);
  EXPECT_TRUE(hasHeader(over, "Content-Length: 5000"));
  server.clearFault("/f");

  server.fault("/f", {.kind = HttpFault::Kind::Stall, .afterBytes = 10});
  // fetch blocks this thread while the reply stalls, so another one must release it. Three GETs of
  // /f came before, which makes the stalled one the fourth; adding a fetch above means raising
  // this number.
  std::thread release([&] {
    while (server.count("GET", "/f") < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.releaseStalls();
  });
  auto stalled = fetch(server.url("/f"));
  release.join();
  EXPECT_EQ(stalled.code, CURLE_OK);
  EXPECT_EQ(stalled.body, std::string(1000, 'z'));
}

}  // namespace
}  // namespace testing_support
