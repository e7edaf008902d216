/*
 * Checks how failures, waiting and sizes come out of the download code, with an in-process HTTP
 * server, a temporary directory and a recording logger in place of the real surroundings. Work
 * that throws is passed to the downloader, and the tests compare the resulting error value, or the
 * exception once the throw switch is on, with fixed texts. One test holds a URL lock on a second
 * thread to drive the waiting path. The throw switch outlives a single call, so the test that sets
 * it also takes it back.
 */
#include "pelorand/cache/download/downloader.h"

#include "pelorand/cache/base/recording_cache_logger.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pelorand::cache {
namespace {

using namespace std::chrono_literals;
using testing_support::HttpReply;
using testing_support::HttpRequestRecord;
using testing_support::TestHttpServer;

// The pause starts at 1 ms and doubles, so a test that has to wait for a lock goes through 1, 2
// and 4 ms and stays quick.
const Retry kRetry(5, 1ms, 2.0);

// An exception with empty text: the expected message then leaves out the parentheses altogether
// instead of printing an empty pair.
struct NoMessage : std::exception {
  const char* what() const noexcept override { return ""; }
};

TEST(Downloading, FailuresBecomeDownloadErrorsWithFixedTexts) {
  const std::string url = "http://h/a.jar";
  struct Case {
    const char* label;
    std::function<Outcome()> work;
    // Empty marks the case that is checked only for what the message must not contain, not for its
    // exact wording.
    std::string text;
  };
  const std::vector<Case> cases = {
      {"io failure", []() -> Outcome { throw IoFailure("reset"); },
       "download error: Caught pelorand::cache::IoFailure (reset) while downloading http://h/a.jar"},
      {"no message", []() -> Outcome { throw NoMessage(); },
       "download error: Caught pelorand::cache::(anonymous namespace)::NoMessage while downloading http://h/a.jar"},
      {"not found with a message", []() -> Outcome { throw NotFoundFailure("/some/path"); }, "not found: /some/path"},
      {"unknown protocol", []() -> Outcome { throw MalformedUrl("unknown protocol: s3"); },
       "download error: Caught pelorand::cache::MalformedUrl (unknown protocol: s3) while downloading http://h/a.jar. "
       "Visit pelorand/cache/download/connection.h to learn how to handle custom protocols."},
      {"user information masked", []() -> Outcome { throw IoFailure("x"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.text.empty()) {
      // The password sits in the URL and not in the exception, so this covers the URL that the
      // downloader itself puts into the message.
      auto r = Downloader::downloading("http://u:secret@h/a.jar", kRetry, c.work, [] { return std::nullopt; });
      EXPECT_EQ(r.error().exceptionMessage().find("secret"), std::string::npos) << r.error().exceptionMessage();
      continue;
    }
    auto r = Downloader::downloading(url, kRetry, c.work, []() -> std::optional<Outcome> { return std::nullopt; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().exceptionMessage(), c.text);
  }
}

// Both the exception type and its text have to fit: an IoFailure with the very same words is no
// match, and neither is a MalformedUrl with other words.
TEST(Downloading, UnknownProtocolMatchesOnlyMalformedUrlsOfThatText) {
  auto match = Downloader::unknownProtocol(std::make_exception_ptr(MalformedUrl("unknown protocol: s3")));
  ASSERT_TRUE(match);
  EXPECT_EQ(match->second, "unknown protocol: s3");
  EXPECT_FALSE(Downloader::unknownProtocol(std::make_exception_ptr(IoFailure("unknown protocol: s3"))));
  EXPECT_FALSE(Downloader::unknownProtocol(std::make_exception_ptr(MalformedUrl("no protocol: x"))));
}

// With the switch on, the unknown protocol failure leaves as an ArtifactException and its text
// ends at the URL, without the hint about custom protocols that the returned error carries.
TEST(Downloading, TheThrowExceptionsSwitchThrowsTheGenericError) {
  overrideThrowExceptionsForTesting(true);
  try {
    (void)Downloader::downloading("http://h/x", kRetry, []() -> Outcome { throw MalformedUrl("unknown protocol: s3"); },
                                  [] { return std::nullopt; });
    ADD_FAILURE() << "nothing thrown";
  } catch (const ArtifactException& e) {
    EXPECT_EQ(std::string(e.what()),
              "download error: Caught pelorand::cache::MalformedUrl (unknown protocol: s3) while downloading http://h/x");
  }
  // Not found is still returned as an error value while the switch is on, so callers can go on
  // telling a missing file from a failed download.
  auto nf = Downloader::downloading("http://h/x", kRetry, []() -> Outcome { throw NotFoundFailure("m"); },
                                    [] { return std::nullopt; });
  EXPECT_EQ(nf.error().exceptionMessage(), "not found: m");
  // Takes the override back; left in place, it would change how later tests in the same process
  // see failures.
  overrideThrowExceptionsForTesting(std::nullopt);
}

TEST(Downloading, AThreadFindingTheUrlTakenWaitsThenWorksItself) {
  std::atomic<bool> holding{false}, release{false};
  std::thread holder([&] {
    (void)CacheLocks::withUrlLock("http://h/busy", [&] {
      holding = true;
      while (!release) std::this_thread::sleep_for(1ms);
      return 0;
    });
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  int waits = 0;
  bool worked = false;
  auto r = Downloader::downloading(
      "http://h/busy", kRetry,
      [&]() -> Outcome {
        worked = true;
        return {};
      },
      [&]() -> std::optional<Outcome> {
        // Only the third look at the busy URL frees it, so the work cannot start before three
        // waits. More than three are possible, since the holder first has to wake from its sleep
        // and leave the lock; hence the check for at least 3.
        if (++waits == 3) release = true;
        // An empty result means nothing has turned up yet, so the downloader looks again instead
        // of giving up.
        return std::nullopt;
      });
  holder.join();
  EXPECT_TRUE(r);
  EXPECT_TRUE(worked);
  EXPECT_GE(waits, 3);
}

// A length is reported for the plain body (5 bytes for "12345"), but not for a gzip answer, nor
// for status 500, whose body is an error page. Those two still succeed with an empty value: an
// unknown length is not an error.
TEST(ContentLength, OnlyAPlainSuccessfulAnswerTellsTheLength) {
  TestHttpServer server;
  server.put("/ok", {.body = "12345"});
  server.put("/zipped", {.body = "xx", .headers = {{"Content-Encoding", "gzip"}}});
  server.route("/err", [](const HttpRequestRecord&) { return HttpReply{.status = 500, .body = "error page"}; });
  server.route("/none", [](const HttpRequestRecord&) { return HttpReply{.status = 200, .headers = {}}; });
  RecordingCacheLogger logger;
  struct Case {
    const char* path;
    std::optional<std::int64_t> length;
  };
  for (const auto& c : std::vector<Case>{{"/ok", 5}, {"/zipped", std::nullopt}, {"/err", std::nullopt}}) {
    SCOPED_TRACE(c.path);
    // Events pile up across calls, so each case starts from an empty log to make the count of two
    // hold.
    logger.clear();
    auto r = Downloader::contentLength(server.url(c.path), std::nullopt, true, false, {}, logger, 20);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.length);
    EXPECT_EQ(logger.events().size(), 2u);
    EXPECT_EQ(logger.events()[0], "gettingLength(" + server.url(c.path) + ")");
  }
  testing_support::TempDir dir;
  auto local = dir.write("f", "x");
  // A file URL gives a connection that cannot do a HEAD request, which comes back as an error
  // value, unlike the refused connection below, which throws.
  auto file = Downloader::contentLength("file:" + local.string(), std::nullopt, true, false, {}, logger, 20);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(), "Cannot do HEAD request with connection FileConnection:file:" + local.string() +
                                        " (file:" + local.string() + ")");
  EXPECT_THROW((void)Downloader::contentLength("http://127.0.0.1:1/x", std::nullopt, true, false, {}, logger, 20),
               IoFailure);
}

TEST(ReadFullyTo, CountsFromWhatIsThereAndRefusesAnEmptyBuffer) {
  MemoryInputStream in(std::string(30, 'a'));
  struct Sink final : OutputStream {
    std::string got;
    void write(const char* d, std::size_t n) override { got.append(d, n); }
  } out;
  RecordingCacheLogger logger;
  // 100 bytes count as already there and the buffer takes 10, so the 30 bytes arrive in three
  // reads and progress is reported as 110, 120 and 130, not from zero.
  Downloader::readFullyTo(in, out, logger, "u", 100, 10);
  EXPECT_EQ(out.got.size(), 30u);
  EXPECT_EQ(logger.events(), (std::vector<std::string>{"downloadProgress(u, 110)", "downloadProgress(u, 120)",
                                                       "downloadProgress(u, 130)"}));
  EXPECT_THROW(Downloader::readFullyTo(in, out, logger, "u", 0, 0), std::invalid_argument);
}

}  // namespace
}  // namespace pelorand::cache
