/*
 * Runs the downloader against a local HTTP server under a fixed clock and judges it from outside:
 * by the requests that arrive, the bytes of the cached file, the markers beside it and the results
 * returned. The large table drives this: a row builds an artifact and a `Downloader`, stages files
 * with chosen modification times at the paths that downloader reports, runs the `download()` task
 * on the pool and compares. Staging has to come before the run, since the ages of those files are
 * the state under test. The smaller tests cover checksum results, side file names, retry settings,
 * local files and unchecked side artifacts.
 */
#include "pelorand/cache/download/downloader.h"

#include "pelorand/cache/base/recording_cache_logger.h"
#include "pelorand/paths/cache_path.h"
#include "pelorand/util/async/thread_pool.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

namespace pelorand::cache {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HttpResource;
using testing_support::TestHttpServer;

// Ages are subtracted from this instant: a marker one hour old is stamped 1699996400000. Both
// server dates below lie before it.
constexpr std::int64_t kNow = 1700000000000;  // the fake clock
constexpr std::int64_t kHour = 3600 * 1000;
// Last-Modified texts and their instants.
const char* kOld = "Mon, 13 Nov 2023 00:00:00 GMT";  // 1699833600000
// Must be the same instant as the text above: the cached file gets this time and one row has the
// server send that text, so the two compare as equal and nothing counts as newer.
constexpr std::int64_t kOldMs = 1699833600000;
const char* kNew = "Tue, 14 Nov 2023 20:00:00 GMT";  // 1699992000000
constexpr std::int64_t kNewMs = 1699992000000;

// Sets a file's modification time and creates the file first when it is absent. The content of a
// file that already exists stays as it is, whatever is passed.
void touch(const fs::path& p, std::int64_t ms, const std::string& content = "") {
  fs::create_directories(p.parent_path());
  if (!fs::exists(p)) {
    FileOutputStream out(p, FileOutputStream::Mode::Truncate);
    out.write(content.data(), content.size());
    out.close();
  }
  // The access time is left alone. The time is split into seconds and nanoseconds: 1699833600123
  // becomes 1699833600 s and 123000000 ns, so `ms` must not be negative.
  struct timespec t[2] = {{0, UTIME_OMIT}, {ms / 1000, (ms % 1000) * 1000000}};
  ::utimensat(AT_FDCWD, p.c_str(), t, 0);
}

// The cache as a row finds it. Ages are milliseconds before `kNow`; no value means no marker file,
// while 0 means a marker stamped exactly now.
struct Setup {
  bool cached = false;            // F present (content "old", modified at kOldMs)
  std::optional<std::int64_t> checkedAgo = std::nullopt;  // the check marker's age
  std::optional<std::int64_t> errorAgo = std::nullopt;    // the error marker's age
  bool changing = false;
  bool cacheErrorsKey = false;
  bool referenceExists = false;   // a "metadata" extra artifact whose file exists
};

// The server's side of a row. With `present` false nothing is put at the path, which gives a 404;
// a null `lastModified` leaves the header out.
struct Served {
  bool present = true;
  const char* lastModified = nullptr;
};

// Rows fill this by position, so a new or moved field shifts the meaning of the rows in the table.
struct Case {
  const char* label;
  CachePolicy policy;
  // No value is not the same as infinite: without a ttl a changing file is checked on each run,
  // with an infinite one it is not checked.
  std::optional<Duration> ttl;
  Setup setup;
  Served served;
  // A prefix is enough because the rest of the message holds the server's URL, known only at run
  // time.
  std::string error;  // exception message prefix; empty: success
  // Exact numbers of requests for the artifact's own path; those for side files are not counted
  // here.
  int gets, heads;
  std::string content;  // F afterwards ("" = absent)
  bool errorMarkerAfter;
};

class StateMachine : public ::testing::Test {
 protected:
  // The downloader holds a bare pointer to the fixture's pool and must not outlive the test. The
  // clock stands still, so the outcome of a ttl does not depend on how long a test takes.
  Downloader make(core::Artifact artifact, CachePolicy policy, std::optional<Duration> ttl) {
    return Downloader(Downloader::Fields{.artifact = std::move(artifact),
                                         .cachePolicy = policy,
                                         .location = dir.path(),
                                         .actualChecksums = std::vector<std::string>{"SHA-1"},
                                         .logger = logger,
                                         .pool = &pool,
                                         .ttl = ttl,
                                         .clock = [] { return kNow; }});
  }
  testing_support::TempDir dir;
  // Members are destroyed in reverse order, so the pool goes first, while the logger, server and
  // directory its tasks use still exist.
  TestHttpServer server;
  std::shared_ptr<RecordingCacheLogger> logger = std::make_shared<RecordingCacheLogger>();
  util::ThreadPool pool{6, "sm-test"};
};

TEST_F(StateMachine, PolicyTtlAndMarkers) {
  // 86400000 ms: the marker ages of 1 and 25 hours in the table fall on either side of it.
  const Duration day = Duration::finite(std::chrono::milliseconds(24 * kHour));
  // Two rows traced: a check 25 hours old has passed the one-day ttl, so a HEAD goes out, but the
  // server's date equals the cached file's and no GET follows. Without a ttl even a marker stamped
  // now does not stop the HEAD; the server's date is newer, so a GET replaces "old" with "new".
  const std::vector<Case> cases = {
      {"offline, missing", CachePolicy::LocalOnly, std::nullopt, {}, {}, "not found: ", 0, 0, "", false},
      {"offline, cached", CachePolicy::LocalOnly, std::nullopt, {.cached = true}, {}, "", 0, 0, "old", false},
      {"missing fetched", CachePolicy::FetchMissing, std::nullopt, {}, {}, "", 1, 0, "new", false},
      {"missing, cached: nothing sent", CachePolicy::FetchMissing, std::nullopt, {.cached = true}, {}, "", 0, 0, "old", false},
      {"404 of a release: no marker", CachePolicy::FetchMissing, std::nullopt, {}, {.present = false}, "not found: http", 1, 0, "", false},
      {"404 of a changing artifact: remembered", CachePolicy::FetchMissing, std::nullopt, {.changing = true},
       {.present = false}, "not found: http", 1, 0, "", true},
      {"404 with cache-errors: remembered", CachePolicy::FetchMissing, std::nullopt, {.cacheErrorsKey = true},
       {.present = false}, "not found: http", 1, 0, "", true},
      {"changing, checked recently", CachePolicy::Update, day, {.cached = true, .checkedAgo = kHour, .changing = true},
       {.lastModified = kNew}, "", 0, 0, "old", false},
      {"changing, check expired, server not newer", CachePolicy::Update, day,
       {.cached = true, .checkedAgo = 25 * kHour, .changing = true}, {.lastModified = kOld}, "", 0, 1, "old", false},
      {"no ttl: a HEAD each time, newer is fetched", CachePolicy::Update, std::nullopt,
       {.cached = true, .checkedAgo = 0, .changing = true}, {.lastModified = kNew}, "", 1, 1, "new", false},
      {"no server time: fetched", CachePolicy::Update, std::nullopt, {.cached = true, .changing = true}, {}, "", 1, 1,
       "new", false},
      {"infinite ttl: never checked", CachePolicy::Update, Duration::inf(), {.cached = true, .changing = true},
       {.lastModified = kNew}, "", 0, 0, "old", false},
      {"remembered error within ttl", CachePolicy::Update, day, {.errorAgo = kHour, .changing = true}, {}, "not found: http",
       0, 0, "", true},
      {"remembered error expired", CachePolicy::Update, day, {.errorAgo = 25 * kHour, .changing = true}, {}, "", 1, 0,
       "new", false},
      {"remembered error, no ttl: ignored", CachePolicy::Update, std::nullopt, {.errorAgo = kHour, .changing = true}, {},
       "", 1, 0, "new", false},
      {"reference file: error honoured without limit", CachePolicy::Update, std::nullopt,
       {.errorAgo = 1000 * kHour, .referenceExists = true}, {}, "not found: http", 0, 0, "", true},
      {"no-changing policy refuses a changing artifact", CachePolicy::NoChanging::FetchMissing, std::nullopt,
       {.changing = true}, {}, "changing artifact found: ", 0, 0, "", false},
      {"update-changing of a release is fetch-missing", CachePolicy::UpdateChanging, std::nullopt, {.cached = true},
       {.lastModified = kNew}, "", 0, 0, "old", false},
      {"local-if-valid, recent check", CachePolicy::LocalOnlyIfValid, day,
       {.cached = true, .checkedAgo = kHour, .changing = true}, {}, "", 0, 0, "old", false},
      {"local-if-valid, no ttl", CachePolicy::LocalOnlyIfValid, std::nullopt, {.cached = true, .changing = true}, {},
       "file in cache not found or too old: ", 0, 0, "old", false},
      {"force", CachePolicy::ForceDownload, std::nullopt, {.cached = true}, {}, "", 1, 0, "new", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A path of its own for each row: directory and server are shared by the loop, and a common
    // path would mix cached files, markers and request counts.
    const std::string path = "/m/" + std::to_string(n++) + "/a.jar";
    if (c.served.present) {
      HttpResource r{.body = "new"};
      if (c.served.lastModified) r.lastModified = c.served.lastModified;
      server.put(path, r);
    }
    const std::string url = server.url(path);
    core::Artifact::Extra extra;
    // The key alone matters to the row; the test serves nothing at this URL.
    if (c.setup.cacheErrorsKey) extra.emplace("cache-errors", core::Artifact::apply(url + ".x"));
    if (c.setup.referenceExists) extra.emplace("metadata", core::Artifact::apply(server.url(path + ".meta")));
    core::Artifact artifact(url, {}, extra, c.setup.changing, false, std::nullopt);
    auto d = make(artifact, c.policy, c.ttl);
    // The mapping takes the artifact as well as the URL, so the staged files land where the run
    // will look for them.
    fs::path file = d.localFile(url, artifact);
    if (c.setup.cached) touch(file, kOldMs, "old");
    // Markers are empty files: their modification time is the whole record.
    if (c.setup.checkedAgo) touch(Downloader::ttlFile(file), kNow - *c.setup.checkedAgo);
    if (c.setup.errorAgo) touch(Downloader::errFile(file), kNow - *c.setup.errorAgo);
    if (c.setup.referenceExists) touch(d.localFile(server.url(path + ".meta"), artifact), kNow, "meta");

    auto results = d.download().unsafeRun(pool);
    // The artifact's own result comes first; checksum results may follow it.
    ASSERT_FALSE(results.empty());
    const auto& r = results.front();
    EXPECT_EQ(r.url, url);
    EXPECT_EQ(r.file, file);
    if (c.error.empty()) {
      // The message is streamed only when the expectation fails, so an empty `errorOpt` is not
      // dereferenced.
      EXPECT_FALSE(r.errorOpt) << r.errorOpt->exceptionMessage();
    } else {
      ASSERT_TRUE(r.errorOpt);
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test.
      EXPECT_EQ(r.errorOpt->exceptionMessage().rfind(c.error, 0), 0u) << r.errorOpt->exceptionMessage();
    }
    EXPECT_EQ(server.count("GET", path), c.gets);
    EXPECT_EQ(server.count("HEAD", path), c.heads);
    EXPECT_EQ(fs::exists(file) ? testing_support::readFile(file) : "", c.content);
    EXPECT_EQ(fs::exists(Downloader::errFile(file)), c.errorMarkerAfter);
  }
}

TEST_F(StateMachine, ChecksumResultsFollowTheArtifactsOwn) {
  server.put("/h/a.jar", {.body = "jar", .headers = {{"X-Checksum-SHA1", "0123"}}});
  server.put("/p/a.jar", {.body = "jar"});
  server.put("/p/a.jar.sha1", {.body = "4567"});
  {
    SCOPED_TRACE("a header checksum answers without a transfer");
    auto d = make(core::Artifact::apply(server.url("/h/a.jar")), CachePolicy::FetchMissing, std::nullopt);
    auto results = d.download().unsafeRun(pool);
    // The artifact and its one configured checksum type.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].url, server.url("/h/a.jar") + ".sha1");
    EXPECT_EQ(results[1].file, paths::CachePath::auxiliaryFile(results[0].file, "SHA-1"));
    EXPECT_FALSE(results[1].errorOpt);
    // The result names the checksum's URL, yet its value came with the jar's header, so that URL
    // is not requested.
    EXPECT_EQ(server.count("GET", "/h/a.jar.sha1"), 0);
  }
  {
    SCOPED_TRACE("no header and no declared URL: no result");
    auto d = make(core::Artifact::apply(server.url("/p/a.jar")), CachePolicy::FetchMissing, std::nullopt);
    EXPECT_EQ(d.download().unsafeRun(pool).size(), 1u);
  }
  {
    SCOPED_TRACE("a declared URL is fetched; after a failed artifact only declared ones are tried");
    // The block before used the same URL and directory, so the jar is cached and the policy leaves
    // the checksum alone to be fetched.
    core::Artifact a(server.url("/p/a.jar"), {{"SHA-1", server.url("/p/a.jar.sha1")}}, {}, false, false, std::nullopt);
    auto results = make(a, CachePolicy::FetchMissing, std::nullopt).download().unsafeRun(pool);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(testing_support::readFile(results[1].file), "4567");
    // The jar is missing but its declared checksum URL exists, so the second result can succeed
    // beside the failed first one.
    core::Artifact missing(server.url("/none/a.jar"), {{"SHA-1", server.url("/p/a.jar.sha1")}}, {}, false, false,
                           std::nullopt);
    auto failed = make(missing, CachePolicy::FetchMissing, std::nullopt).download().unsafeRun(pool);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_TRUE(failed[0].errorOpt);
    EXPECT_FALSE(failed[1].errorOpt);
  }
}

// A checksum type's side file and the URL it falls back to end with the same suffix, for a
// type that is not ASCII as for one that is.
TEST_F(StateMachine, AChecksumTypeNamesItsSideFileAndItsUrlAlike) {
  server.put("/n/a.jar", {.body = "jar"});
  for (const std::string type : {"SHA-1", "Sha-\xC3\x89", "\xE2\x84\xAA-1"}) {
    SCOPED_TRACE(type);
    Downloader d(Downloader::Fields{.artifact = core::Artifact::apply(server.url("/n/a.jar")),
                                    .location = dir.path(),
                                    .actualChecksums = std::vector<std::string>{type},
                                    .logger = logger,
                                    .pool = &pool});
    // The artifact is cached first: its transfer clears every side file.
    const fs::path file = d.download().unsafeRun(pool).at(0).file;
    const fs::path side = paths::CachePath::auxiliaryFile(file, type);
    testing_support::TempDir scratch;
    // The checksum is put in place by hand, as nothing is served at its URL; the second run has to
    // find it under the name that `auxiliaryFile` gives.
    fs::copy_file(scratch.write("sum", "0123"), side, fs::copy_options::overwrite_existing);
    auto results = d.download().unsafeRun(pool);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].file, side);
    EXPECT_EQ(results[1].url, server.url("/n/a.jar") + "." + paths::CachePath::keySuffix(type));
    EXPECT_EQ(side.filename().string(), ".a.jar__" + paths::CachePath::keySuffix(type));
  }
  // The hyphen is dropped and the letter beyond ASCII is lowercased too: its second byte goes from
  // 89 to A9, which lowercasing ASCII bytes alone would leave.
  EXPECT_EQ(paths::CachePath::keySuffix("Sha-\xC3\x89"), "sha\xC3\xA9");
}

TEST(DownloaderApply, TakesTheProcesssRetrySettings) {
  // The count of 99 given here does not survive: `apply` replaces it with the process's settings.
  // Nothing is downloaded, so the host need not exist.
  Downloader d = Downloader::apply({.artifact = core::Artifact::apply("http://h/a"), .retryCount = 99});
  EXPECT_EQ(d.retry(), Retry(5, std::chrono::milliseconds(10), 2.0));
}

TEST_F(StateMachine, LocalFilesAndSideArtifacts) {
  testing_support::TempDir repo;
  auto local = repo.write("x.jar", "local");
  auto d = make(core::Artifact::apply("file:" + local.string()), CachePolicy::ForceDownload, std::nullopt);
  auto r = d.download().unsafeRun(pool);
  EXPECT_FALSE(r[0].errorOpt);
  // A `file:` artifact is used where it lies; even a forced download makes no copy in the cache.
  EXPECT_EQ(r[0].file, local);
  EXPECT_EQ(logger->eventsStartingWith("foundLocally").size(), 1u);

  core::Artifact side = core::Artifact::apply(server.url("/side.pom"));
  core::Artifact main(server.url("/main.jar"), {}, {{"check", side}}, false, false, std::nullopt);
  // The jar is served, so the zero GETs below mean that the unchecked side artifact stopped the
  // run before a request, not that the jar was missing.
  server.put("/main.jar", {.body = "m"});
  auto checked = make(main, CachePolicy::FetchMissing, std::nullopt).download().unsafeRun(pool);
  ASSERT_TRUE(checked[0].errorOpt);
  EXPECT_EQ(checked[0].errorOpt->exceptionMessage(),
            "missing check for other artifact: " + server.url("/side.pom") + " needs to be checked before trying to use " +
                server.url("/main.jar"));
  EXPECT_EQ(server.count("GET", "/main.jar"), 0);
}

}  // namespace
}  // namespace pelorand::cache
