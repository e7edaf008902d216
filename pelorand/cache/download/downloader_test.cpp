/*
 * Exercises single transfers by calling `remote` with a chosen target, a recheck predicate,
 * credentials and sometimes a bound, then inspects the target, its partial file, the validator,
 * the server's request log and the logger's events. Partial bytes and validators are placed by
 * hand or left by a failed or killed transfer, and a following fetch must resume them or start
 * over. Faults and routes of the test server cut, stall or falsify answers at known byte counts.
 * Tests of sharing between processes start a peer program on the same cache directory, and wait
 * for a visible state on disk before the next step.
 */
#include "pelorand/cache/download/downloader.h"

#include "pelorand/cache/download/cache_test_support.h"
#include "pelorand/cache/download/throw_exceptions.h"

#include "pelorand/cache/base/recording_cache_logger.h"
#include "pelorand/os/child_process.h"
#include "pelorand/os/file_lock.h"
#include "pelorand/paths/cache_path.h"
#include "pelorand/util/async/thread_pool.h"
#include "testing/http_server.h"
#include "testing/task_support.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace pelorand::cache {
namespace {

using testing_support::spec;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HttpFault;
using testing_support::HttpReply;
using testing_support::HttpRequestRecord;
using testing_support::HttpResource;
using testing_support::TestHttpServer;
using testing_support::readFile;

using testing_support::gzip;

// Repeatable content in which byte i is (31 * i + 7 * seed) % 251. A shorter string is the start
// of a longer one with the same seed, so a prefix can serve as a partial file. Seeds 1 and 2
// differ at each position, as 7 is no multiple of 251, so a file joined from two versions cannot
// pass as either.
std::string bytes(std::size_t n, int seed = 1) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7) % 251);
  return s;
}

// Seconds and nanoseconds joined, cut to whole milliseconds: 1445412480 s and 0 ns give
// 1445412480000, the unit the clock and the markers use.
std::int64_t mtimeMs(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Files left beside a target other than the ones a finished transfer keeps.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> out;
  // A transfer that failed early may never have made the folder; that counts as nothing left over,
  // where the iterator would throw.
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) {
    auto n = e.path().filename().string();
    // Matches by suffix, so the ttl marker and side files pass. A validator is not reported
    // either, which is why tests look for it separately.
    if (n.ends_with(".part") || n.ends_with(".lock")) out.push_back(n);
  }
  return out;
}

class DownloaderTest : public ::testing::Test {
 protected:
  Downloader make(const std::string& url, Downloader::Fields extra = {.artifact = core::Artifact::apply("")}) {
    Downloader::Fields f = std::move(extra);
    // An artifact with an empty URL is a placeholder for `url`. A test that needs more, such as
    // authentication, passes a full artifact and it is kept. Location, logger and pool are
    // replaced in either case.
    f.artifact = f.artifact.url().empty() ? core::Artifact::apply(url) : f.artifact;
    f.location = dir.path();
    f.logger = logger;
    f.pool = &pool;
    return Downloader(std::move(f));
  }
  // Inside the cache directory, but chosen by the test and not derived from the URL, so several
  // URLs or rows can use targets of their own.
  fs::path target(const std::string& name) { return dir / "files" / name; }
  // The predicate always answers true, so a transfer takes place even when the target already
  // exists. `keep` decides whether checksums from the response headers are stored. No credentials
  // are offered.
  Outcome fetch(const Downloader& d, const fs::path& file, const std::string& url, bool keep = true) {
    return d.remote(file, url, keep, [] { return true; }, {});
  }

  // The pool is declared last and so destroyed first, before the logger, the server and the
  // directory that its tasks may be using.
  testing_support::TempDir dir;
  TestHttpServer server;
  std::shared_ptr<RecordingCacheLogger> logger = std::make_shared<RecordingCacheLogger>();
  util::ThreadPool pool{6, "dl-test"};
};

TEST_F(DownloaderTest, StatusesAndTheirResults) {
  server.put("/ok", {.body = "hello"});
  server.route("/forbidden", [](const HttpRequestRecord&) { return HttpReply{.status = 403}; });
  server.route("/auth", [](const HttpRequestRecord&) {
    return HttpReply{.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"Repo\""}}};
  });
  server.route("/auth-bare", [](const HttpRequestRecord&) { return HttpReply{.status = 401}; });
  server.route("/gone", [](const HttpRequestRecord&) { return HttpReply{.status = 410}; });
  server.route("/boom", [](const HttpRequestRecord&) { return HttpReply{.status = 500, .body = "oops"}; });
  server.route("/moved", [](const HttpRequestRecord&) {
    return HttpReply{.status = 302, .headers = {{"Location", "ftp://elsewhere/x"}}};
  });
  server.route("/odd", [](const HttpRequestRecord&) { return HttpReply{.status = 204}; });
  struct Case {
    std::string path;
    std::string error;  // exception message; empty: success
  };
  // A 401 adds the realm to its message only when the server names one. A 410 reads like a 404. A
  // 204 is a success in HTTP terms but brings nothing to store, so it fails like the 500, and a
  // redirect to another scheme is reported with its target.
  const std::vector<Case> cases = {
      {"/ok", ""},
      {"/missing", "not found: " + server.url("/missing")},
      {"/forbidden", "forbidden: " + server.url("/forbidden")},
      {"/auth", "unauthorized: " + server.url("/auth") + " (Repo)"},
      {"/auth-bare", "unauthorized: " + server.url("/auth-bare")},
      {"/gone", "not found: " + server.url("/gone")},
      {"/boom", "download error: Caught pelorand::cache::IoFailure (Server returned HTTP response code: 500 for URL: " +
                    server.url("/boom") + ") while downloading " + server.url("/boom")},
      {"/moved", "download error: Caught pelorand::cache::IoFailure (Server returned HTTP response code: 302 for URL: " +
                     server.url("/moved") + " (redirect to ftp://elsewhere/x not followed)) while downloading " +
                     server.url("/moved")},
      {"/odd", "download error: Caught pelorand::cache::IoFailure (Server returned HTTP response code: 204 for URL: " +
                   server.url("/odd") + ") while downloading " + server.url("/odd")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The leading slash has to go: joining an absolute path would replace the cache directory
    // instead of extending it.
    auto file = target(c.path.substr(1));
    auto d = make(server.url(c.path));
    auto r = fetch(d, file, server.url(c.path));
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().exceptionMessage();
      EXPECT_EQ(readFile(file), "hello");
      EXPECT_TRUE(fs::exists(Downloader::ttlFile(file)));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().exceptionMessage(), c.error);
      EXPECT_FALSE(fs::exists(file));
      // `leftovers` would miss a partial file in another place, so the exact path is asked for as
      // well.
      EXPECT_FALSE(fs::exists(paths::CachePath::temporaryFile(file)));
    }
    EXPECT_TRUE(leftovers(file.parent_path()).empty());
  }
  auto notFound = fetch(make(server.url("/missing")), target("missing"), server.url("/missing"));
  // A 404 and a 410 share their message but not this flag: the 404 is marked permanent, the 410
  // leaves the question open.
  EXPECT_EQ(notFound.error().as<ArtifactError::NotFound>()->permanent, true);
  auto gone = fetch(make(server.url("/gone")), target("gone"), server.url("/gone"));
  EXPECT_EQ(gone.error().as<ArtifactError::NotFound>()->permanent, std::nullopt);
}

// An answer with a status the transfer cannot store fails as the retry wrapper reports a
// failure: the download error keeps the I/O failure naming the status as its cause, and
// under the throw-exceptions switch it is thrown, reported as a failed transfer.
TEST_F(DownloaderTest, AnUnexpectedStatusFailsLikeAnIoFailureOfTheTransfer) {
  server.route("/boom", [](const HttpRequestRecord&) { return HttpReply{.status = 500, .body = "oops"}; });
  const std::string url = server.url("/boom");
  const std::string failure = "Server returned HTTP response code: 500 for URL: " + url;
  const std::string message = "download error: Caught pelorand::cache::IoFailure (" + failure + ") while downloading " + url;
  auto r = fetch(make(url), target("boom"), url);
  ASSERT_FALSE(r);
  const auto* error = r.error().as<ArtifactError::DownloadError>();
  // `as` gives null for an error of another kind, so this must hold before the pointer is used.
  ASSERT_NE(error, nullptr);
  ASSERT_TRUE(error->exception);
  try {
    // The cause is kept as an exception pointer, whose type shows only by throwing it again. The
    // last handler separates an exception of a wrong type from one with a wrong text.
    std::rethrow_exception(error->exception);
  } catch (const IoFailure& e) {
    EXPECT_EQ(std::string(e.what()), failure);
  } catch (...) {
    ADD_FAILURE() << "the cause is no IoFailure";
  }

  // The switch is global to the process. Resetting it in a destructor restores it on each way out
  // of the block, a thrown exception included; otherwise later tests would get exceptions where
  // they expect results.
  struct Switched {
    Switched() { overrideThrowExceptionsForTesting(true); }
    ~Switched() { overrideThrowExceptionsForTesting(std::nullopt); }
  };
  {
    Switched on;
    try {
      (void)fetch(make(url), target("boom-thrown"), url);
      // Reached only when the call returned normally, which is the failure here: with the switch
      // on, the error has to leave as an exception.
      ADD_FAILURE() << "nothing thrown";
    } catch (const ArtifactException& e) {
      EXPECT_EQ(e.error().exceptionMessage(), message);
    }
  }
  // One event from the returned failure and one from the thrown one: throwing must not skip the
  // closing event that a progress display waits for.
  EXPECT_EQ(logger->eventsStartingWith("downloadedArtifact("),
            std::vector<std::string>(2, "downloadedArtifact(" + url + ", false)"));
  EXPECT_FALSE(fs::exists(target("boom-thrown")));
  EXPECT_TRUE(leftovers(target("boom-thrown").parent_path()).empty());
}

TEST_F(DownloaderTest, EventsOfOneTransfer) {
  server.put("/a.jar", {.body = "0123456789"});
  // A buffer of 4 splits the 10 bytes into reads of 4, 4 and 2. Progress is cumulative, so the
  // events say 4, 8 and 10. In the length event, 0 is what was there before the transfer and false
  // says that this process does the transfer itself.
  auto d = make(server.url("/a.jar"), {.artifact = core::Artifact::apply(""), .bufferSize = 4});
  ASSERT_TRUE(fetch(d, target("a.jar"), server.url("/a.jar")));
  const std::string u = server.url("/a.jar");
  EXPECT_EQ(logger->events(), (std::vector<std::string>{
                                  "downloadingArtifact(" + u + ")",
                                  "downloadLength(" + u + ", 10, 0, false)",
                                  "downloadProgress(" + u + ", 4)",
                                  "downloadProgress(" + u + ", 8)",
                                  "downloadProgress(" + u + ", 10)",
                                  "downloadedArtifact(" + u + ", true)",
                              }));
}

TEST_F(DownloaderTest, ResumeWithAValidatorContinuesAndAChangedFileStartsOver) {
  // Equal lengths on purpose: a wrong splice of the first version's start and the second one's
  // rest would have the right size and show only in the content.
  const std::string v1 = bytes(5000, 1), v2 = bytes(5000, 2);
  struct Case {
    const char* label;
    std::optional<std::string> storedValidator;
    std::string serverBody;
    std::string serverEtag;
    // Without a validator neither header may go out: a bare Range would bring the tail of whatever
    // file the server holds now.
    bool rangeSent;
    bool ifRangeSent;
    std::string firstProgress;
  };
  const std::vector<Case> cases = {
      {"same file: continues", "\"v1\"", v1, "\"v1\"", true, true, "2000"},
      {"changed file: whole again", "\"v1\"", v2, "\"v2\"", true, true, "5000"},
      {"no validator: starts over", std::nullopt, v1, "\"v1\"", false, false, "5000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.put("/r.bin", {.body = c.serverBody, .etag = c.serverEtag});
    // The rows share one URL, so the log has to be emptied for the count of one request below to
    // refer to this row.
    server.clearLog();
    logger->clear();
    // `c` is a reference into the vector, so the subtraction gives the row's index and with it a
    // target of its own: r-0.bin, r-1.bin and so on.
    auto file = target(std::string("r-") + std::to_string(&c - cases.data()) + ".bin");
    fs::create_directories(file.parent_path());
    testing_support::TempDir scratch;
    // An earlier attempt that stopped after 1000 of 5000 bytes.
    fs::copy_file(scratch.write("p", v1.substr(0, 1000)), paths::CachePath::temporaryFile(file));
    if (c.storedValidator) {
      fs::copy_file(scratch.write("v", *c.storedValidator), paths::CachePath::auxiliaryFile(file, "part-validator"));
    }
    auto r = fetch(make(server.url("/r.bin"), {.artifact = core::Artifact::apply(""), .bufferSize = 1000}), file,
                   server.url("/r.bin"));
    ASSERT_TRUE(r) << r.error().exceptionMessage();
    EXPECT_EQ(readFile(file), c.serverBody);
    auto log = server.requestsFor("/r.bin");
    // One request is enough even for the changed file: If-Range makes the server send the whole
    // body when the validator no longer matches, so no second round is needed.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Range").has_value(), c.rangeSent);
    EXPECT_EQ(log[0].header("If-Range").has_value(), c.ifRangeSent);
    auto progress = logger->eventsStartingWith("downloadProgress");
    ASSERT_FALSE(progress.empty());
    // The end is 5000 for a resumed body as for a whole one, because progress counts the 1000
    // bytes already on disk.
    EXPECT_EQ(progress.back(), "downloadProgress(" + server.url("/r.bin") + ", 5000)");
    // Once the file is complete the validator has no partial file to describe, and one left behind
    // could be paired with the bytes of a later attempt.
    EXPECT_FALSE(fs::exists(paths::CachePath::auxiliaryFile(file, "part-validator")));
    EXPECT_TRUE(leftovers(file.parent_path()).empty());
  }
}

TEST_F(DownloaderTest, GzipAndChecksumHeadersAndDates) {
  const std::string text = "some text that is compressed well well well well";
  server.put("/z.txt", {.body = gzip(text), .headers = {{"Content-Encoding", "gzip"}}});
  // The name of the encoding is matched with its case: "GZIP" is not decoded and the three bytes
  // are stored as sent.
  server.put("/Z.txt", {.body = "raw", .headers = {{"Content-Encoding", "GZIP"}}});
  server.put("/c.jar", {.body = "jar",
                        .lastModified = "Wed, 21 Oct 2015 07:28:00 GMT",
                        .headers = {{"X-Checksum-SHA1", "abc123"}, {"X-Checksum-MD5", "def"}}});
  ASSERT_TRUE(fetch(make(server.url("/z.txt")), target("z.txt"), server.url("/z.txt")));
  EXPECT_EQ(readFile(target("z.txt")), text);
  ASSERT_TRUE(fetch(make(server.url("/Z.txt")), target("Z.txt"), server.url("/Z.txt")));
  EXPECT_EQ(readFile(target("Z.txt")), "raw");

  auto file = target("c.jar");
  fs::create_directories(file.parent_path());
  testing_support::TempDir scratch;
  // A checksum of an earlier version of the file. The new answer brings SHA1 and MD5 but no
  // SHA256, and a stale one kept would be compared with the wrong bytes.
  fs::copy_file(scratch.write("old", "stale"), paths::CachePath::auxiliaryFile(file, "SHA256"));
  ASSERT_TRUE(fetch(make(server.url("/c.jar")), file, server.url("/c.jar")));
  EXPECT_EQ(readFile(paths::CachePath::auxiliaryFile(file, "SHA1")), "abc123");
  EXPECT_EQ(readFile(paths::CachePath::auxiliaryFile(file, "MD5")), "def");
  EXPECT_FALSE(fs::exists(paths::CachePath::auxiliaryFile(file, "SHA256")));
  // The file carries the server's Last-Modified time and not the time of the transfer, which later
  // update checks compare with the server's.
  EXPECT_EQ(mtimeMs(file), 1445412480000);
  EXPECT_EQ(mtimeMs(paths::CachePath::auxiliaryFile(file, "SHA1")), 1445412480000);
  // Side files and the validator are 0644 like the file, and no ".part" stays beside them.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (const auto& written : {file, paths::CachePath::auxiliaryFile(file, "SHA1")}) {
    SCOPED_TRACE(written.string());
    // A mask can be read only by setting another, hence the two calls above. With a mask of 022
    // the mode is 0644, with 077 it is 0600.
    EXPECT_EQ(fs::status(written).permissions(), static_cast<fs::perms>(0644 & ~mask));
    EXPECT_FALSE(fs::exists(paths::CachePath::temporaryFile(written)));
  }

  // Without keeping header checksums, none is written and old ones still go.
  ASSERT_TRUE(fetch(make(server.url("/c.jar")), file, server.url("/c.jar"), false));
  EXPECT_FALSE(fs::exists(paths::CachePath::auxiliaryFile(file, "SHA1")));
}

TEST_F(DownloaderTest, GzipBodiesOfSeveralMembersDecodeWholeAndBrokenOnesFail) {
  const std::string first = "first half of the text, ";
  const std::string second = "and the second half";
  // Gzip members may simply be joined, and a reader must yield the texts in order as one.
  const std::string twoMembers = gzip(first) + gzip(second);
  // Kept apart so that rows can cut it. A member ends in an 8-byte trailer, checksum then length;
  // without its last 4 bytes the text is complete but its length cannot be confirmed, and that too
  // must fail.
  const std::string packedSecond = gzip(second);
  const std::string truncatedEnd = "Unexpected end of ZLIB input stream";
  struct Case {
    const char* label;
    std::string body;
    std::string stored;  // the target's bytes; empty: the transfer fails with `failure`
    std::string failure = {};
  };
  // As `gzip -dc` reads a file: members follow one another, zero bytes may pad the end, and
  // anything else after a member, or a member cut short, is an error.
  const std::vector<Case> cases = {
      {"one member", gzip(first + second), first + second},
      {"two members", twoMembers, first + second},
      {"three members", twoMembers + gzip("third"), first + second + "third"},
      {"an empty member between", gzip(first) + gzip("") + gzip(second), first + second},
      {"zero padding", twoMembers + std::string(8, '\0'), first + second},
      {"trailing garbage", twoMembers + "garbage", "", "Corrupt GZIP stream: "},
      {"garbage after zero padding", twoMembers + std::string(2, '\0') + "garbage", "", "Corrupt GZIP stream: "},
      {"a member after zero padding", gzip(first) + std::string(2, '\0') + gzip(second), "",
       "Corrupt GZIP stream: "},
      {"second member truncated", gzip(first) + packedSecond.substr(0, 12), "", truncatedEnd},
      {"second member without its trailer", gzip(first) + packedSecond.substr(0, packedSecond.size() - 4), "",
       truncatedEnd},
      {"a lone magic number after a member", gzip(first) + "\x1f\x8b", "", truncatedEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string name = c.label;
    // The label also becomes part of a URL and a file name.
    std::replace(name.begin(), name.end(), ' ', '-');
    const std::string path = "/" + name + ".txt";
    server.put(path, {.body = c.body, .headers = {{"Content-Encoding", "gzip"}}});
    auto file = target(name + ".txt");
    Downloader::Fields f{.artifact = core::Artifact::apply("")};
    // One attempt: the body is stored on the server as it is, so a repetition would meet the same
    // bytes.
    f.retryCount = 1;
    auto r = fetch(make(server.url(path), std::move(f)), file, server.url(path));
    if (!c.stored.empty()) {
      ASSERT_TRUE(r) << r.error().exceptionMessage();
      EXPECT_EQ(readFile(file), c.stored);
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().exceptionMessage().find(c.failure), std::string::npos) << r.error().exceptionMessage();
      // The first member decodes well before the error shows, so this catches a target that was
      // put in place too early.
      EXPECT_FALSE(fs::exists(file));
    }
  }
}

TEST_F(DownloaderTest, BrokenBodiesGiveTheirTextsAndNoFinalFile) {
  server.put("/t.bin", {.body = bytes(3000)});
  struct Case {
    const char* label;
    HttpFault fault;
    std::string detail;
  };
  // Two causes with one text: a body cut at 1000 of 3000 bytes lacks 2000, and a body of 3000
  // announced as 5000 lacks 2000 as well. The third row sends nothing and ends by the client's
  // speed limit.
  const std::vector<Case> cases = {
      {"truncated", {.kind = HttpFault::Kind::Truncate, .afterBytes = 1000}, "transfer closed with 2000 bytes remaining to read"},
      {"length too large", {.kind = HttpFault::Kind::OverstateLength, .declaredLength = 5000},
       "transfer closed with 2000 bytes remaining to read"},
      {"stalled", {.kind = HttpFault::Kind::Stall, .afterBytes = 0}, "Operation too slow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.fault("/t.bin", c.fault);
    auto file = target(std::string(c.label) + ".bin");
    Downloader::Fields f{.artifact = core::Artifact::apply("")};
    // Ends the stall after about a second.
    f.client.lowSpeedTime = 1s;
    auto r = fetch(make(server.url("/t.bin"), std::move(f)), file, server.url("/t.bin"));
    ASSERT_FALSE(r);
    const std::string& m = r.error().exceptionMessage();
    // The wrapper's text and the transport's detail are checked apart, so that what stands between
    // them may vary.
    EXPECT_EQ(m.rfind("download error: Caught pelorand::cache::IoFailure (", 0), 0u) << m;
    EXPECT_NE(m.find(c.detail), std::string::npos) << m;
    EXPECT_FALSE(fs::exists(file));
    // The server may still be holding the stalled answer; it is let go before the next row uses
    // the same path.
    server.releaseStalls();
    server.clearFault("/t.bin");
  }
}

// A body cut short leaves its partial file only when a validator lets the next attempt
// resume it: without one that attempt starts over, so the bytes could only fill the disk.
TEST_F(DownloaderTest, ACutBodyLeavesAPartialFileOnlyWhenItCanBeResumed) {
  const std::string body = bytes(3000, 7);
  const std::string lastModified = "Wed, 21 Oct 2015 07:28:00 GMT";
  // The fault strikes once, so that the rerun meets an intact server.
  const HttpFault reset{.kind = HttpFault::Kind::Truncate, .afterBytes = 1000, .times = 1};
  // One byte before the stall, so that the client's speed falls below its floor soon.
  const HttpFault stall{.kind = HttpFault::Kind::Stall, .afterBytes = 1, .times = 1};
  // The whole body arrives, but 2000 announced bytes never do. The partial file is therefore
  // complete in content while the transfer counts as failed.
  const HttpFault overstated{.kind = HttpFault::Kind::OverstateLength, .declaredLength = 5000, .times = 1};
  struct Resume {
    std::size_t kept;  // the partial file's bytes after the failure
    std::string range;
    std::string ifRange;
  };
  struct Case {
    const char* label;
    HttpResource resource;
    HttpFault fault;
    // None: the partial file is gone and the rerun starts over.
    std::optional<Resume> resume;
  };
  // A weak ETag promises equal meaning and not equal bytes, and If-Range does not accept it, so
  // that row behaves as if there were no validator. A Last-Modified date serves where there is no
  // ETag.
  const std::vector<Case> cases = {
      {"reset, no validator", {.body = body}, reset, std::nullopt},
      {"reset, ETag", {.body = body, .etag = "\"e\""}, reset, Resume{1000, "bytes=1000-", "\"e\""}},
      {"reset, Last-Modified", {.body = body, .lastModified = lastModified}, reset,
       Resume{1000, "bytes=1000-", lastModified}},
      {"reset, weak ETag only", {.body = body, .etag = "W/\"w\""}, reset, std::nullopt},
      {"stall, no validator", {.body = body}, stall, std::nullopt},
      {"stall, ETag", {.body = body, .etag = "\"e\""}, stall, Resume{1, "bytes=1-", "\"e\""}},
      {"overstated length, no validator", {.body = body}, overstated, std::nullopt},
      {"overstated length, ETag", {.body = body, .etag = "\"e\""}, overstated, Resume{3000, "bytes=3000-", "\"e\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = "/cut-" + std::to_string(&c - cases.data()) + ".bin";
    server.put(path, c.resource);
    server.fault(path, c.fault);
    const fs::path file = target(path.substr(1));
    const fs::path part = paths::CachePath::temporaryFile(file);
    // With a second attempt the fault would be used up and the download would succeed inside this
    // call, leaving no partial file to look at.
    Downloader::Fields f{.artifact = core::Artifact::apply(""), .retryCount = 1};
    f.client.lowSpeedTime = 1s;
    auto cut = fetch(make(server.url(path), std::move(f)), file, server.url(path));
    server.releaseStalls();
    ASSERT_FALSE(cut);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(fs::exists(part), c.resume.has_value());
    if (c.resume) {
      EXPECT_EQ(fs::file_size(part), c.resume->kept);
    }

    // From here on the first record is the rerun's first request.
    server.clearLog();
    auto rerun = fetch(make(server.url(path)), file, server.url(path));
    ASSERT_TRUE(rerun) << rerun.error().exceptionMessage();
    EXPECT_EQ(readFile(file), body);
    auto log = server.requestsFor(path);
    // More than one request is allowed: after the overstated length the first one asks for bytes
    // from 3000 on, which is already the end of the body.
    ASSERT_FALSE(log.empty());
    // Both sides are optional, so a header that must be absent is checked by the same line as one
    // that must have a value.
    EXPECT_EQ(log[0].header("Range"), c.resume ? std::optional(c.resume->range) : std::nullopt);
    EXPECT_EQ(log[0].header("If-Range"), c.resume ? std::optional(c.resume->ifRange) : std::nullopt);
    EXPECT_TRUE(leftovers(file.parent_path()).empty());
  }
}

// A body decoded from gzip has no validator (its bytes are not the server's), so cut short
// it leaves nothing behind.
TEST_F(DownloaderTest, ACutDecodedBodyLeavesNoPartialFile) {
  const std::string packed = gzip(bytes(200000, 8));
  // This strong ETag would let a plain body resume, so the missing partial file below is due to
  // the decoding. A range counts the encoded bytes, while the partial file would hold decoded
  // ones.
  server.put("/cut.txt", {.body = packed, .etag = "\"g\"", .headers = {{"Content-Encoding", "gzip"}}});
  // Half the packed size is sure to end inside the gzip stream, however well the text compresses.
  server.fault("/cut.txt", {.kind = HttpFault::Kind::Truncate, .afterBytes = packed.size() / 2, .times = 1});
  const fs::path file = target("cut.txt");
  auto cut = fetch(make(server.url("/cut.txt"), {.artifact = core::Artifact::apply(""), .retryCount = 1}), file,
                   server.url("/cut.txt"));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(leftovers(file.parent_path()).empty());
  EXPECT_FALSE(fs::exists(paths::CachePath::auxiliaryFile(file, "part-validator")));
}

// Bytes of an earlier attempt meet a failure before any body comes: with their validator they
// wait for the next attempt to resume them, without one they go.
TEST_F(DownloaderTest, AFailureBeforeTheBodyKeepsEarlierBytesOnlyWithTheirValidator) {
  server.route("/missing.bin", [](const HttpRequestRecord&) { return HttpReply{.status = 404}; });
  server.route("/forbidden.bin", [](const HttpRequestRecord&) { return HttpReply{.status = 403}; });
  server.route("/gone.bin", [](const HttpRequestRecord&) { return HttpReply{.status = 410}; });
  server.route("/boom.bin", [](const HttpRequestRecord&) { return HttpReply{.status = 500, .body = "oops"}; });
  struct Case {
    const char* label;
    std::string url;
  };
  // The last row gets no answer at all, as the test expects nothing to listen on port 1, so the
  // rule is checked for a failed connection as for an error status.
  const std::vector<Case> cases = {
      {"404", server.url("/missing.bin")},
      {"403", server.url("/forbidden.bin")},
      {"410", server.url("/gone.bin")},
      {"500", server.url("/boom.bin")},
      {"refused connection", "http://127.0.0.1:1/refused.bin"},
  };
  for (const auto& c : cases) {
    for (bool withValidator : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (withValidator ? ", validator" : ", no validator"));
      const fs::path file = target(std::string(c.label) + (withValidator ? "-v" : "") + ".bin");
      const fs::path part = paths::CachePath::temporaryFile(file);
      // The directory helper takes a path relative to its root, so the absolute one is shortened
      // first.
      dir.write(part.lexically_relative(dir.path()), bytes(1000));
      if (withValidator) {
        dir.write(paths::CachePath::auxiliaryFile(file, "part-validator").lexically_relative(dir.path()), "\"v\"");
      }
      auto r = fetch(make(c.url, {.artifact = core::Artifact::apply(""), .retryCount = 1}), file, c.url);
      ASSERT_FALSE(r);
      // The status makes no difference, not even a permanent 404: the validator alone decides
      // whether the bytes stay.
      EXPECT_EQ(fs::exists(part), withValidator);
      if (withValidator) {
        // Kept means untouched: the body of an error page, such as the "oops" of the 500, must not
        // end up in the partial file.
        EXPECT_EQ(readFile(part), bytes(1000));
      }
    }
  }
}

// Answers that say more than they may: a partial answer whose body runs past its
// Content-Range, and a header of a megabyte. Each fails its download naming the reason, and
// none leaves bytes it should not have stored.
TEST_F(DownloaderTest, AnswersThatOverrunTheirBoundsFail) {
  const std::string whole = bytes(200, 5);
  server.route("/r.bin", [&](const HttpRequestRecord& r) {
    // A request without the expected range gets a good whole answer. If the downloader failed to
    // resume, the download would succeed and the test would notice.
    if (r.header("Range") != "bytes=100-") return HttpReply{.body = whole};
    // Announces the last 100 bytes, sends 500.
    return HttpReply{.status = 206, .headers = {{"Content-Range", "bytes 100-199/200"}, {"ETag", "\"v\""}},
                     .body = whole.substr(100) + bytes(400, 9)};
  });
  const fs::path file = target("r.bin");
  fs::create_directories(file.parent_path());
  const fs::path part = paths::CachePath::temporaryFile(file);
  // The first 100 of 200 bytes, so that the resume asks for "bytes=100-".
  dir.write(part.lexically_relative(dir.path()), whole.substr(0, 100));
  dir.write(paths::CachePath::auxiliaryFile(file, "part-validator").lexically_relative(dir.path()), "\"v\"");
  auto overrun = fetch(make(server.url("/r.bin"), {.artifact = core::Artifact::apply(""), .retryCount = 1}), file,
                       server.url("/r.bin"));
  ASSERT_FALSE(overrun);
  EXPECT_NE(overrun.error().exceptionMessage().find("The body of " + server.url("/r.bin") +
                                                    " runs past its Content-Range (bytes 100-199/200)"),
            std::string::npos)
      << overrun.error().exceptionMessage();
  EXPECT_FALSE(fs::exists(file));
  // 100 staged bytes and the 100 the range announced make 200; the other 400 bytes of the body are
  // dropped. What is kept is a true prefix of the file and can still be resumed.
  EXPECT_EQ(readFile(part), whole);  // what the range held, and nothing past it

  server.route("/huge-header", [](const HttpRequestRecord&) {
    return HttpReply{.headers = {{"X-Padding", std::string(1 << 20, 'p')}}, .body = "small"};
  });
  auto huge = fetch(make(server.url("/huge-header")), target("huge"), server.url("/huge-header"));
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().exceptionMessage().find("The response header of " + server.url("/huge-header") + " is too large"),
            std::string::npos)
      << huge.error().exceptionMessage();
  // The header is refused for its size, and the message must not send its reader looking for a
  // lack of memory.
  EXPECT_EQ(huge.error().exceptionMessage().find("memory"), std::string::npos) << huge.error().exceptionMessage();
  EXPECT_FALSE(fs::exists(target("huge")));
}

// `checkDownload` has three answers: no value while the transfer is still going on, a success, or
// an error. The first is told from the others by the outer optional.
TEST_F(DownloaderTest, AWaiterChecksTheFinishedFilesLength) {
  server.put("/w.bin", {.body = bytes(10)});
  server.put("/big.bin", {.body = bytes(10000)});
  auto d = make(server.url("/w.bin"));
  testing_support::TempDir scratch;
  auto exact = scratch.write("exact", bytes(10));
  auto shorter = scratch.write("short", bytes(8));
  // No partial file exists, so the transfer counts as finished and the file's 10 bytes are
  // compared with the length the server gives.
  EXPECT_EQ(d.checkDownload(exact, server.url("/w.bin"), {}, scratch / "none.part"), Outcome());
  auto wrong = d.checkDownload(shorter, server.url("/w.bin"), {}, scratch / "none.part");
  // First that there is an answer, then that this answer is an error; the line below dereferences
  // both layers.
  ASSERT_TRUE(wrong && !*wrong);
  EXPECT_EQ(wrong->error().exceptionMessage(),
            "wrong length: " + fs::absolute(shorter).string() + " (expected 10 B, got 8 B)");
  logger->clear();
  auto partial = scratch.write(".big.bin.part", bytes(4096));
  // The target is missing and the partial file is there, so the other transfer is still running.
  // The event carries its 4096 bytes of 10000, and true marks it as watched and not done here.
  EXPECT_EQ(d.checkDownload(scratch / "big.bin", server.url("/big.bin"), {}, partial, 0ms), std::nullopt);
  EXPECT_EQ(logger->eventsStartingWith("downloadLength"),
            std::vector<std::string>{"downloadLength(" + server.url("/big.bin") + ", 10000, 4096, true)"});
}

TEST_F(DownloaderTest, ThreadsOfOneProcessMakeOneTransfer) {
  server.put("/shared.bin", {.body = bytes(20000)});
  server.fault("/shared.bin", {.kind = HttpFault::Kind::Trickle, .interval = 0ms, .times = 1});
  auto d = make(server.url("/shared.bin"));
  auto file = target("shared.bin");
  std::vector<std::thread> threads;
  // Threads count their successes and the test thread compares after the joins, which keeps the
  // assertion in one place.
  std::atomic<int> ok{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      // The predicate is what prevents repeated transfers: a thread that gets its turn after the
      // first one has finished sees the file and sends nothing, yet reports success.
      if (d.remote(file, server.url("/shared.bin"), true, [&] { return !fs::exists(file); }, {})) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 6);
  EXPECT_EQ(server.count("GET", "/shared.bin"), 1);
  EXPECT_EQ(readFile(file), bytes(20000));
  EXPECT_TRUE(leftovers(file.parent_path()).empty());
}

TEST_F(DownloaderTest, ThreadsOfTwoProcessesMakeOneTransfer) {
  server.put("/two.bin", {.body = bytes(30000)});
  server.fault("/two.bin", {.kind = HttpFault::Kind::Trickle, .interval = 0ms, .times = 1});
  auto file = target("two.bin");
  std::vector<os::ChildProcess> peers;
  // Each peer is asked for 4 downloads and prints one line for each, so 8 calls in two processes
  // share a single GET.
  for (int i = 0; i < 2; ++i) {
    peers.push_back(os::ChildProcess::start(
        spec({DOWNLOAD_PEER_PATH, server.url("/two.bin"), dir.path().string(), file.string(), "4"})));
  }
  for (auto& p : peers) {
    // Output is read to its end before the wait: a child blocked on a full pipe would never exit.
    EXPECT_EQ(p.readAllStdout(), "ok\nok\nok\nok\n");
    EXPECT_EQ(p.waitFor(), 0);
  }
  EXPECT_EQ(server.count("GET", "/two.bin"), 1);
  EXPECT_EQ(readFile(file), bytes(30000));
  EXPECT_TRUE(leftovers(file.parent_path()).empty());
}

// While another process transfers the file, a waiter polls it with the same short pause all
// along, so that it sees the end of a long transfer at once instead of up to a second later.
TEST_F(DownloaderTest, AWaiterPollsAnotherProcesssTransferWithOneShortPause) {
  server.put("/slow.bin", {.body = bytes(50000)});
  // The stall keeps the other process inside its transfer for as long as the test needs, without
  // relying on timing.
  server.fault("/slow.bin", {.kind = HttpFault::Kind::Stall, .afterBytes = 20000});
  auto file = target("slow.bin");
  auto other = os::ChildProcess::start(
      spec({DOWNLOAD_PEER_PATH, server.url("/slow.bin"), dir.path().string(), file.string(), "1"}));
  const auto part = paths::CachePath::temporaryFile(file);
  ASSERT_TRUE(testing_support::eventually([&] {
    std::error_code ec;
    // The file may not exist at first; this overload then sets the error code instead of throwing.
    // At 20000 bytes the peer has stored what it will get before the release, so it holds the
    // transfer when the waiter starts.
    return fs::file_size(part, ec) == 20000 && !ec;
  }));

  // Written by the waiting thread and read by the test thread at the same time, hence the mutex.
  // It is shared by pointer so that the callback keeps it alive.
  struct Pauses {
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> seen;
    std::size_t count() {
      std::lock_guard lock(mutex);
      return seen.size();
    }
  };
  auto pauses = std::make_shared<Pauses>();
  Downloader::Fields f{.artifact = core::Artifact::apply("")};
  f.pollSleep = [pauses](std::chrono::milliseconds pause) {
    {
      std::lock_guard lock(pauses->mutex);
      pauses->seen.push_back(pause);
    }
    // Without a short sleep the waiter would spin.
    std::this_thread::sleep_for(1ms);  // the pause is recorded, not waited out
  };
  auto waiter = make(server.url("/slow.bin"), std::move(f));
  // `remote` blocks until the other transfer ends, and that end comes from this thread, so the
  // call needs a thread of its own.
  auto waiting = std::async(std::launch::async, [&] {
    return waiter.remote(file, server.url("/slow.bin"), true, [&] { return !fs::exists(file); }, {});
  });
  // Well past the polls a growing pause would have doubled to a second.
  ASSERT_TRUE(testing_support::eventually([&] { return pauses->count() >= 12; }));
  server.releaseStalls();
  const Outcome r = waiting.get();
  ASSERT_TRUE(r) << r.error().exceptionMessage();
  EXPECT_EQ(other.readAllStdout(), "ok\n");
  EXPECT_EQ(other.waitFor(), 0);
  EXPECT_EQ(readFile(file), bytes(50000));
  // The one request is the peer's.
  EXPECT_EQ(server.count("GET", "/slow.bin"), 1) << "the waiter never transferred it";
  std::lock_guard lock(pauses->mutex);
  // Doubling from 20 ms would show 40 as the second pause and 1280 as the seventh, so the 12 or
  // more recorded pauses are enough to expose a growing one.
  EXPECT_EQ(pauses->seen, std::vector<std::chrono::milliseconds>(pauses->seen.size(), 20ms));
}

TEST_F(DownloaderTest, AKilledTransferLeavesNoFileAndTheRerunResumesOrRestarts) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "file changed meanwhile" : "same file");
    const std::string name = changed ? "/k2.bin" : "/k1.bin";
    // The two versions have the same length, so a wrong join can be seen only in the bytes.
    const std::string before = bytes(100000, 3), after = changed ? bytes(100000, 4) : before;
    server.put(name, {.body = before, .etag = "\"e1\""});
    server.fault(name, {.kind = HttpFault::Kind::Stall, .afterBytes = 40000});
    auto file = target(name.substr(1));
    auto peer = os::ChildProcess::start(
        spec({DOWNLOAD_PEER_PATH, server.url(name), dir.path().string(), file.string(), "1"}));
    auto part = paths::CachePath::temporaryFile(file);
    // Waits, for at least 20000 rounds of a millisecond, until the bytes sent are in the file: a
    // kill discards whatever the process still buffers, and the resume offset below would then
    // differ.
    for (int i = 0; i < 20000 && !(fs::exists(part) && fs::file_size(part) == 40000); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(fs::file_size(part), 40000u);
    ::kill(peer.pid(), SIGKILL);
    // Returns once the process has ended. The kernel has dropped its file locks by then, so the
    // rerun is not held up by them.
    peer.waitFor();
    // The fault is removed before stalled answers are let go, so that the rerun cannot run into
    // it.
    server.clearFault(name);
    server.releaseStalls();
    EXPECT_FALSE(fs::exists(file));
    // What the resume sends as If-Range lies beside the partial file.
    EXPECT_EQ(readFile(paths::CachePath::auxiliaryFile(file, "part-validator")), "\"e1\"");
    if (changed) server.put(name, {.body = after, .etag = "\"e2\""});
    server.clearLog();
    auto r = fetch(make(server.url(name)), file, server.url(name));
    ASSERT_TRUE(r) << r.error().exceptionMessage();
    EXPECT_EQ(readFile(file), after);
    auto log = server.requestsFor(name);
    // Both rounds send the very same request, since the client cannot know of the change. If-Range
    // leaves the decision to the server: the rest from 40000 on for "e1", the whole body once the
    // tag is "e2".
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Range"), "bytes=40000-");
    EXPECT_EQ(log[0].header("If-Range"), "\"e1\"");
  }
}

// A transfer that starts over above bytes of an earlier attempt dies while it waits for the
// structure lock to cut them away: no validator of the new body may lie beside them, or the
// next attempt would resume the new body onto the old bytes.
TEST_F(DownloaderTest, AStartOverKilledBeforeItCutsTheOldBytesLeavesNoNewValidatorBesideThem) {
  // The new body is longer than the old bytes, so a resume at 30000 would find a tail to append
  // and yield a file of the right length with the wrong start.
  const std::string oldBytes = bytes(30000, 5), fresh = bytes(100000, 6);
  const fs::path file = target("over.bin");
  const fs::path part = paths::CachePath::temporaryFile(file);
  const fs::path validator = paths::CachePath::auxiliaryFile(file, "part-validator");
  dir.write(part.lexically_relative(dir.path()), oldBytes);
  // With this validator the peer asks for a resume; the server answers with a new tag and the
  // whole body, which forces the start over.
  dir.write(validator.lexically_relative(dir.path()), "\"old\"");

  // The first answer, a changed file, waits to be let go, so that the test can take the
  // structure lock after the child's lock-file turn and before the turn that cuts the bytes.
  struct Gate {
    // Meeting point of the server's handler and the test: the handler sets `arrived` and waits for
    // `open`, the test does the reverse. Both flags change under the mutex, so no wake-up is lost.
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false, open = false;
    void letGo() {
      std::lock_guard lock(mutex);
      open = true;
      changed.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  // Opens the gate on each way out, also when a failed assertion leaves the test early; the
  // handler would otherwise wait forever inside the server. Opening it twice does no harm.
  struct LetGo {
    std::shared_ptr<Gate> g;
    ~LetGo() { g->letGo(); }
  } letGo{gate};
  server.route("/over-gated.bin", [gate, fresh](const HttpRequestRecord&) {
    std::unique_lock lock(gate->mutex);
    gate->arrived = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->open; });
    return HttpReply{.headers = {{"ETag", "\"new\""}}, .body = fresh};
  });
  // The same body and tag at a path without the gate, for the rerun.
  server.put("/over.bin", {.body = fresh, .etag = "\"new\""});

  auto peer = os::ChildProcess::start(
      spec({DOWNLOAD_PEER_PATH, server.url("/over-gated.bin"), dir.path().string(), file.string(), "1"}));
  {
    std::unique_lock lock(gate->mutex);
    // Once the request has arrived the peer is past its turn on the lock file, and taking the
    // structure lock can no longer stop it too early.
    ASSERT_TRUE(gate->changed.wait_for(lock, 60s, [&] { return gate->arrived; }));
  }
  const fs::path structureLock = dir / ".structure.lock";
  os::FileLock held(structureLock.string());
  // The lock lasts as long as it is held through this value. It has to be taken before the gate
  // opens, or the peer could cut the old bytes before the test gets in its way.
  auto holding = held.lock();
  gate->letGo();
  struct stat st {};
  ASSERT_EQ(::stat(structureLock.c_str(), &st), 0);
  // The lock table names a file by device and inode. The colon in front and the space behind keep
  // inode 12 from matching 112 or 123.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  // The child waits for the lock the test holds.
  ASSERT_TRUE(testing_support::eventually([&] {
    std::istringstream locks(readFile("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
      // The kernel marks a waiting lock request with an arrow. Seeing one for this inode shows
      // that the peer is stopped right before the cut, where it is then killed.
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    return false;
  }));
  ::kill(peer.pid(), SIGKILL);
  peer.waitFor();
  // Released only after the peer is gone, so it cannot take its turn and cut the bytes after all.
  holding->release();

  ASSERT_FALSE(fs::exists(file));
  // Either state is sound: the old bytes are gone, or the new validator is not there. Only old
  // bytes together with the new tag are wrong, as the next range request would then be honoured.
  const bool cut = !fs::exists(part) || fs::file_size(part) == 0;
  const bool newValidator = fs::exists(validator) && readFile(validator) == "\"new\"";
  EXPECT_TRUE(cut || !newValidator) << "the old bytes lie beside the new body's validator";

  server.clearLog();
  auto r = fetch(make(server.url("/over.bin")), file, server.url("/over.bin"));
  ASSERT_TRUE(r) << r.error().exceptionMessage();
  // Compared as a truth value so that a failure prints the sentence and not 100000 bytes.
  EXPECT_TRUE(readFile(file) == fresh) << "the new body resumed onto the old bytes";
  EXPECT_FALSE(fs::exists(validator));
  EXPECT_TRUE(leftovers(file.parent_path()).empty());
}

// A transfer that the disk cannot hold fails, and its partial file goes: it can never be
// resumed into a whole file, and kept it would keep the disk full. The second process may
// write no file past 64 KiB, which fails a write as a full disk does.
TEST_F(DownloaderTest, ATransferThatFindsNoRoomRemovesItsPartialFile) {
  server.put("/full.bin", {.body = bytes(300000, 6), .etag = "\"f\""});
  const fs::path file = target("full.bin");
  auto peer = os::ChildProcess::start(
      spec({DOWNLOAD_PEER_PATH, server.url("/full.bin"), dir.path().string(), file.string(), "1", "65536"}));
  const std::string out = peer.readAllStdout();
  // Going past a file size limit normally kills a process by signal. A plain exit shows that the
  // peer took it as a failed write and could tidy up.
  EXPECT_EQ(peer.waitFor(), 0);
  EXPECT_NE(out.find("File too large"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(paths::CachePath::temporaryFile(file)));
  // The ETag would have allowed a resume, so it is the kind of failure that removes bytes and
  // validator here.
  EXPECT_FALSE(fs::exists(paths::CachePath::auxiliaryFile(file, "part-validator")));
  EXPECT_TRUE(leftovers(file.parent_path()).empty());
  // Other failures keep the partial file for the next attempt to resume.
  server.fault("/full.bin", {.kind = HttpFault::Kind::Truncate, .afterBytes = 1000});
  auto cut = fetch(make(server.url("/full.bin"), {.artifact = core::Artifact::apply(""), .retryCount = 1}), file,
                   server.url("/full.bin"));
  ASSERT_FALSE(cut);
  // The same target and the same ETag, now cut by the network: the 1000 bytes stay.
  EXPECT_EQ(fs::file_size(paths::CachePath::temporaryFile(file)), 1000u);
}

// A bound on a request's body counts its bytes as stored, after decoding: a body that passes
// it stops its transfer at once (a gzip body that never ends, too), fails once without
// another attempt, and leaves neither a file nor a partial file nor its validator. Without a
// bound, as for jars, any length passes.
TEST_F(DownloaderTest, ABodyPastItsBoundStopsItsTransferAndLeavesNothing) {
  constexpr std::int64_t kBound = 4096;
  // Equal up to the bound and one byte apart in length, 4096 and 4097, so the two pin the limit
  // exactly: the bound itself is allowed.
  const std::string atBound = bytes(kBound, 3), pastBound = bytes(kBound + 1, 3);
  server.route("/endless.gz", [](const HttpRequestRecord&) {
    return HttpReply{.headers = {{"Content-Encoding", "gzip"}}, .body = gzip(std::string(1000, 'z')), .endless = true};
  });
  struct Case {
    const char* label;
    HttpResource resource;  // served at the case's own path; none: the endless route
    std::optional<std::int64_t> bound;
    std::string stored;     // empty: refused
    std::string partial = {};  // the bytes of an earlier attempt, resumed
  };
  // In the resumed row 4000 bytes lie on disk and 97 more arrive. The answer alone is far below
  // the bound, so the 4097 show only when the bytes already stored are counted. The gzip rows
  // differ by one decoded byte, whatever their packed sizes are.
  const std::vector<Case> cases = {
      {"at the bound", {.body = atBound}, kBound, atBound},
      {"declared past the bound", {.body = pastBound}, kBound, ""},
      {"decodes to the bound", {.body = gzip(atBound), .headers = {{"Content-Encoding", "gzip"}}}, kBound, atBound},
      {"decodes past the bound", {.body = gzip(pastBound), .headers = {{"Content-Encoding", "gzip"}}}, kBound, ""},
      {"never ends", {}, kBound, ""},
      {"passes it once resumed", {.body = pastBound, .etag = "\"p\""}, kBound, "", pastBound.substr(0, 4000)},
      {"no bound", {.body = gzip(pastBound), .headers = {{"Content-Encoding", "gzip"}}}, std::nullopt, pastBound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t i = static_cast<std::size_t>(&c - cases.data());
    // A row without a body stands for the endless route; a number of its own keeps the others'
    // files and counts apart.
    const std::string path = c.resource.body.empty() ? "/endless.gz" : "/b" + std::to_string(i);
    if (!c.resource.body.empty()) server.put(path, c.resource);
    const std::string url = server.url(path);
    const fs::path file = target("bound-" + std::to_string(i));
    const fs::path part = paths::CachePath::temporaryFile(file);
    const fs::path validator = paths::CachePath::auxiliaryFile(file, "part-validator");
    if (!c.partial.empty()) {
      fs::create_directories(file.parent_path());
      dir.write(part.lexically_relative(dir.path()), c.partial);
      // The stored validator equals the tag the row serves, so the server continues the old bytes
      // instead of sending the file whole.
      dir.write(validator.lexically_relative(dir.path()), *c.resource.etag);
    }
    server.clearLog();
    auto r = make(url).remote(file, url, true, [] { return true; }, {}, c.bound);
    // The retry count is left at its default, so a single GET shows that a body past its bound is
    // not tried again.
    EXPECT_EQ(server.count("GET", path), 1);
    if (!c.stored.empty()) {
      ASSERT_TRUE(r) << r.error().exceptionMessage();
      EXPECT_EQ(readFile(file), c.stored);
      // The rest of the loop is about refused bodies.
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().exceptionMessage(), "download error: Caught pelorand::cache::BodyTooLarge (The body of " + url +
                                                " is larger than 4096 bytes) while downloading " + url);
    EXPECT_FALSE(fs::exists(file));
    // In the resumed row this also covers the 4000 staged bytes: they belong to a body that cannot
    // fit, so their validator does not save them.
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(validator));
    EXPECT_TRUE(leftovers(file.parent_path()).empty());
  }
}

TEST_F(DownloaderTest, ALocalFileIsCopiedLikeADownload) {
  testing_support::TempDir repo;
  auto source = repo.write("lib/x.jar", bytes(3000));
  // An absolute path brings its own leading slash, which makes three in the URL.
  const std::string url = "file://" + source.string();
  auto file = target("copied/x.jar");
  auto r = fetch(make(url), file, url);
  ASSERT_TRUE(r) << r.error().exceptionMessage();
  EXPECT_EQ(readFile(file), bytes(3000));
  // A copy gets the check marker of a real download as well, so later freshness checks treat the
  // two alike.
  EXPECT_TRUE(fs::exists(Downloader::ttlFile(file)));
  EXPECT_TRUE(leftovers(file.parent_path()).empty());
  auto missing = fetch(make("file://" + (repo / "none.jar").string()), target("copied/none.jar"),
                       "file://" + (repo / "none.jar").string());
  ASSERT_FALSE(missing);
  // The message names the path and not the URL.
  EXPECT_EQ(missing.error().exceptionMessage(), "not found: " + (repo / "none.jar").string());
}

TEST_F(DownloaderTest, AUserOnlyAuthenticationTakesTheFirstMatchingCredentials) {
  const std::string good = "Basic " + core::Authentication::basicAuthenticationEncode("alice", "pw1");
  server.route("/secured", [good](const HttpRequestRecord& r) {
    // A request without the header compares unequal and gets the 401.
    if (r.header("Authorization") == good) return HttpReply{.body = "secret stuff"};
    return HttpReply{.status = 401};
  });
  const std::string url = server.url("/secured");
  // A user without a password: the password has to come from the credentials passed to the call.
  core::Artifact artifact = core::Artifact::apply(url).withAuthentication(core::Authentication::apply("alice"));
  auto d = make(url, {.artifact = artifact});
  // The first entry is for another user and has to be passed over. The last one matches as well as
  // the second but has a wrong password, so success shows that the first match is taken.
  std::vector<credentials::DirectCredentials> creds = {credentials::DirectCredentials("127.0.0.1", "bob", "pwb"),
                                                       credentials::DirectCredentials("127.0.0.1", "alice", "pw1"),
                                                       credentials::DirectCredentials("127.0.0.1", "alice", "pw2")};
  auto file = target("secured");
  auto r = d.remote(file, url, true, [] { return true; }, creds);
  ASSERT_TRUE(r) << r.error().exceptionMessage();
  EXPECT_EQ(readFile(file), "secret stuff");
  // The chosen entry is optional: the first attempt goes without it, the refusal brings it.
  auto log = server.requestsFor("/secured");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(log[1].header("Authorization"), good);
}

TEST_F(DownloaderTest, RecheckFalseSendsNothing) {
  server.put("/n.bin", {.body = "x"});
  auto d = make(server.url("/n.bin"));
  // A false predicate means that the work has been done meanwhile. The call succeeds without
  // looking at the target, which does not exist here, and its events still come as a pair.
  EXPECT_TRUE(d.remote(target("n.bin"), server.url("/n.bin"), true, [] { return false; }, {}));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(logger->events(), (std::vector<std::string>{"downloadingArtifact(" + server.url("/n.bin") + ")",
                                                        "downloadedArtifact(" + server.url("/n.bin") + ", true)"}));
}

TEST_F(DownloaderTest, LastModifiedChecksAndCheckFiles) {
  server.put("/lm", {.body = "x", .lastModified = "Wed, 21 Oct 2015 07:28:00 GMT"});
  server.put("/nolm", {.body = "x"});
  auto d = make(server.url("/lm"));
  // The 5 is the time the caller already has; it appears in the events and does not change the
  // answer.
  auto withTime = d.urlLastModified(server.url("/lm"), 5, *logger, {});
  ASSERT_TRUE(withTime);
  EXPECT_EQ(*withTime, std::optional<std::int64_t>(1445412480000));
  auto without = d.urlLastModified(server.url("/nolm"), std::nullopt, *logger, {});
  // Two layers again: the request succeeded, and the value inside is empty because the server gave
  // no date. A missing date is no error.
  ASSERT_TRUE(without);
  EXPECT_EQ(*without, std::nullopt);
  EXPECT_EQ(logger->events(),
            (std::vector<std::string>{"checkingUpdates(" + server.url("/lm") + ", Some(5))",
                                      "checkingUpdatesResult(" + server.url("/lm") + ", Some(5), Some(1445412480000))",
                                      "checkingUpdates(" + server.url("/nolm") + ", None)",
                                      "checkingUpdatesResult(" + server.url("/nolm") + ", None, None)"}));
  // A connection that fails is an error, unlike a missing date. Start and end of the message are
  // checked apart because the cause in between is the transport's wording.
  auto refused = d.urlLastModified("http://127.0.0.1:1/x", std::nullopt, *logger, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().exceptionMessage().rfind("download error: Caught ", 0), 0u);
  EXPECT_TRUE(refused.error().exceptionMessage().ends_with(" while getting last modified time of http://127.0.0.1:1/x"));
  testing_support::TempDir scratch;
  auto local = scratch.write("l.txt", "x");
  auto nonHttp = d.urlLastModified("file:" + local.string(), std::nullopt, *logger, {});
  ASSERT_FALSE(nonHttp);
  EXPECT_EQ(nonHttp.error().message().rfind("Cannot do HEAD request with connection FileConnection:file:", 0), 0u);

  std::int64_t now = 1700000000000;
  // The clock reads `now` by reference, so the increase further down reaches this downloader
  // without building a new one.
  auto clocked = make(server.url("/lm"), {.artifact = core::Artifact::apply(""), .clock = [&] { return now; }});
  EXPECT_EQ(Downloader::lastCheck(local), std::nullopt);
  clocked.doTouchCheckFile(local, "http://h/l.txt", false);
  EXPECT_EQ(Downloader::lastCheck(local), now);
  now += 5000;
  // The marker exists by now, so this has to move its time forward by 5000 ms and not merely
  // create it.
  clocked.doTouchCheckFile(local, "http://h/l.txt", false);
  EXPECT_EQ(Downloader::lastCheck(local), now);
  // The time of the check lies in the file's modification time and not in its content.
  EXPECT_EQ(fs::file_size(Downloader::ttlFile(local)), 0u);
  EXPECT_EQ(Downloader::fileLastModified(scratch / "missing"), std::nullopt);

  // A directory listing is cached under a file name of its own, since a folder's URL names no
  // file.
  auto listing = scratch.write("d/.directory", "<html><a href=\"a/\">a/</a><a href=\"b.jar\">b.jar</a></html>");
  clocked.doTouchCheckFile(listing, "http://h/d/", true);
  // With the last argument true the links are taken from the page in their order and stored one to
  // a line, without a newline at the end.
  EXPECT_EQ(readFile(paths::CachePath::auxiliaryFile(listing, "links")), "a/\nb.jar");
}

}  // namespace
}  // namespace pelorand::cache
