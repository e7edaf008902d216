// FileCache against a real HTTP server on 127.0.0.1, real cache folders and local
// repositories.
#include "pelorand/cache/file/file_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "pelorand/cache/base/recording_cache_logger.h"
#include "pelorand/os/child_process.h"
#include "pelorand/cache/download/thread_util.h"
#include "testing/http_server.h"
#include "testing/task_support.h"
#include "testing/temp_dir.h"

namespace pelorand::cache {
namespace {

namespace fs = std::filesystem;
using core::Artifact;
using namespace std::chrono_literals;
using testing_support::HttpReply;
using testing_support::HttpRequestRecord;
using testing_support::HttpResource;
using testing_support::TempDir;
using testing_support::TestHttpServer;

const std::string jarBody = "artifact bytes\n";
const std::string jarSha1 = "61653d05e133db069033356f96cd79502b5ac550";

FileCache makeCache(const fs::path& root, std::vector<CachePolicy> policies = {CachePolicy::LocalUpdateChanging,
                                                                               CachePolicy::FetchMissing}) {
  FileCache::Fields f;
  f.location = root;
  f.cachePolicies = std::move(policies);
  f.checksums = {std::string("SHA-1"), std::nullopt};
  f.logger = std::make_shared<RecordingCacheLogger>();
  f.pool = ThreadUtil::fixedThreadPool(4, "cache-test");
  f.ttl = Duration::finite(24h);
  f.maxRedirections = 20;
  f.retry = 5;
  f.retryBackoffInitialDelay = 1ms;
  return FileCache(std::move(f));
}

[[nodiscard]] std::expected<fs::path, ArtifactError> lookup(const FileCache& cache, const Artifact& artifact) {
  return cache.file(artifact).run().unsafeRun(*cache.pool());
}

std::string read(const fs::path& p) { return testing_support::readFile(p); }

// An artifact with the SHA-1 checksum file a repository publishes beside it.
Artifact withSha1(const std::string& url) { return Artifact::apply(url).withChecksumUrls({{"SHA-1", url + ".sha1"}}); }

class FileCacheHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    server.put("/m2/a.jar", {.body = jarBody, .lastModified = "Sat, 01 Jan 2000 00:00:00 GMT"});
    server.put("/m2/a.jar.sha1", {.body = jarSha1 + "  a.jar\n", .lastModified = "Sat, 01 Jan 2000 00:00:00 GMT"});
  }
  TestHttpServer server;
  TempDir tmp{"file-cache"};
  std::string jarUrl() const { return server.url("/m2/a.jar"); }
};

TEST_F(FileCacheHttp, FetchesVerifiesAndStoresTheDigest) {
  const FileCache cache = makeCache(tmp / "cache");
  auto got = lookup(cache, withSha1(jarUrl()));
  ASSERT_TRUE(got.has_value()) << got.error().exceptionMessage();
  EXPECT_EQ(read(*got), jarBody);
  EXPECT_EQ(*got, cache.localFile(jarUrl(), std::nullopt).value());
  const fs::path stored = got->parent_path() / ".a.jar__sha1.computed";
  ASSERT_TRUE(fs::exists(stored));
  EXPECT_EQ(fs::file_size(stored), 20u);
  EXPECT_EQ(server.count("GET", "/m2/a.jar"), 1);
  EXPECT_EQ(server.count("GET", "/m2/a.jar.sha1"), 1);

  // A second validation trusts the stored digest: a changed file still passes until the
  // stored digest goes, then the file is hashed again and found wrong.
  { std::ofstream(*got, std::ios::trunc) << "tampered bytes!"; }
  EXPECT_TRUE(lookup(cache, withSha1(jarUrl())).has_value());
  fs::remove(stored);
  auto noRetry = cache.withRetry(0).withCachePolicies({CachePolicy::LocalOnly});
  auto wrong = lookup(noRetry, withSha1(jarUrl()));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(wrong.error().is<ArtifactError::WrongChecksum>());
  // A corrupt cache file goes even with no attempt left.
  EXPECT_FALSE(fs::exists(*got));
}

// A checksum file is read up to 1 MiB: one that is longer is no checksum file, whatever its
// first line says.
TEST_F(FileCacheHttp, AChecksumFileLongerThanOneMebibyteIsABadChecksumFile) {
  const std::string line = jarSha1 + "  a.jar\n";
  for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 1}) {
    SCOPED_TRACE(size);
    server.put("/m2/a.jar.sha1", {.body = line + std::string(size - line.size(), ' ')});
    const FileCache cache = makeCache(tmp / ("cache-" + std::to_string(size)));
    auto got = lookup(cache, withSha1(jarUrl()));
    if (size == std::size_t{1} << 20) {
      EXPECT_TRUE(got.has_value()) << got.error().exceptionMessage();
      continue;
    }
    ASSERT_FALSE(got.has_value());
    const auto* bad = got.error().as<ArtifactError::ChecksumFormatError>();
    ASSERT_NE(bad, nullptr) << got.error().exceptionMessage();
    EXPECT_EQ(fs::path(bad->file), cache.localFile(jarUrl() + ".sha1", std::nullopt).value());
  }
}

// A checksum that fails its format, or whose body never ends (its transfer stops past the
// checksum limit), fails the lookup as a bad checksum file, never as a missing one that the
// default list would take for an unverified accept. It is not fetched again in the lookup,
// and neither it nor the file it was to check is kept: the next lookup fetches both anew
// instead of failing until the cache is cleaned by hand, or taking the unchecked file.
TEST_F(FileCacheHttp, ABadChecksumFileFailsTheLookupAndIsNotKept) {
  struct Case {
    const char* label;
    HttpReply reply;
  };
  const std::vector<Case> cases = {
      {"malformed", {.body = "not a checksum\n"}},
      {"never ends", {.body = std::string(4096, '0'), .endless = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.route("/m2/a.jar.sha1", [&c](const HttpRequestRecord&) { return c.reply; });
    server.clearLog();
    auto logger = std::make_shared<RecordingCacheLogger>();
    const FileCache cache = makeCache(tmp / ("cache-" + std::to_string(&c - cases.data()))).withLogger(logger);
    const fs::path jar = cache.localFile(jarUrl(), std::nullopt).value();
    const fs::path sum = cache.localFile(jarUrl() + ".sha1", std::nullopt).value();
    auto bad = lookup(cache, withSha1(jarUrl()));
    ASSERT_FALSE(bad.has_value());
    const auto* format = bad.error().as<ArtifactError::ChecksumFormatError>();
    ASSERT_NE(format, nullptr) << bad.error().exceptionMessage();
    EXPECT_EQ(format->sumType, "SHA-1");
    EXPECT_EQ(fs::path(format->file), sum);
    EXPECT_EQ(server.count("GET", "/m2/a.jar.sha1"), 1);
    EXPECT_EQ(server.count("GET", "/m2/a.jar"), 1);
    EXPECT_FALSE(fs::exists(sum));
    EXPECT_FALSE(fs::exists(jar));
    for (const auto& e : fs::directory_iterator(jar.parent_path())) {
      EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
    }
    EXPECT_EQ(logger->eventsStartingWith("removedCorruptFile(" + jarUrl()).size(), 1u);

    server.route("/m2/a.jar.sha1", [](const HttpRequestRecord&) { return HttpReply{.body = jarSha1 + "  a.jar\n"}; });
    auto good = lookup(cache, withSha1(jarUrl()));
    ASSERT_TRUE(good.has_value()) << good.error().exceptionMessage();
    EXPECT_EQ(server.count("GET", "/m2/a.jar.sha1"), 2);
    EXPECT_EQ(server.count("GET", "/m2/a.jar"), 2);
  }
}

TEST_F(FileCacheHttp, WrongChecksumIsFetchedSixTimesThenNothingIsLeft) {
  server.put("/m2/a.jar.sha1", {.body = std::string(40, '1') + "\n"});
  auto logger = std::make_shared<RecordingCacheLogger>();
  const FileCache cache = makeCache(tmp / "cache").withLogger(logger);
  auto got = lookup(cache, withSha1(jarUrl()));
  ASSERT_FALSE(got.has_value());
  const auto* wrong = got.error().as<ArtifactError::WrongChecksum>();
  ASSERT_NE(wrong, nullptr) << got.error().exceptionMessage();
  EXPECT_EQ(wrong->expected, std::string(40, '1'));
  EXPECT_EQ(wrong->got, jarSha1);
  EXPECT_EQ(server.count("GET", "/m2/a.jar"), 6);
  const fs::path file = cache.localFile(jarUrl(), std::nullopt).value();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file.string() + ".sha1"));
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".a.jar__")) << e.path();
  }
  int removed = 0;
  for (const auto& e : logger->events()) removed += e.starts_with("removedCorruptFile(" + jarUrl()) ? 1 : 0;
  EXPECT_EQ(removed, 6);
}

TEST_F(FileCacheHttp, PoliciesInOrder) {
  const FileCache offlineThenFetch = makeCache(tmp / "cache", {CachePolicy::LocalOnly, CachePolicy::FetchMissing});
  ASSERT_TRUE(lookup(offlineThenFetch, withSha1(jarUrl())).has_value());
  EXPECT_EQ(server.count("GET", "/m2/a.jar"), 1);
  ASSERT_TRUE(lookup(offlineThenFetch, withSha1(jarUrl())).has_value());
  EXPECT_EQ(server.count("GET", "/m2/a.jar"), 1);

  // Every policy failing: the last one's error.
  const FileCache both = makeCache(tmp / "other", {CachePolicy::LocalOnly, CachePolicy::FetchMissing});
  auto missing = lookup(both, Artifact::apply(server.url("/m2/missing.jar")));
  ASSERT_FALSE(missing.has_value());
  ASSERT_TRUE(missing.error().is<ArtifactError::NotFound>());
  EXPECT_EQ(missing.error().as<ArtifactError::NotFound>()->permanent, true);

  // No policy at all: the lookup task fails, nothing is asked for.
  server.clearLog();
  EXPECT_THROW((void)lookup(makeCache(tmp / "none", {}), withSha1(jarUrl())), std::logic_error);
  EXPECT_TRUE(server.requests().empty());
}

// A file present, verified and within its time to live is answered on the calling thread:
// no job on the executor of the run, none on the download pool, the same events as ever.
TEST_F(FileCacheHttp, AWarmHitIsAnsweredOnTheCallingThread) {
  ASSERT_TRUE(lookup(makeCache(tmp / "cache"), withSha1(jarUrl())).has_value());
  const fs::path file = makeCache(tmp / "cache").localFile(jarUrl(), std::nullopt).value();
  struct Case {
    const char* name;
    std::vector<CachePolicy> policies;
    std::vector<std::string> events;
  };
  const std::string url = jarUrl();
  const std::string sum = url + ".sha1";
  const std::vector<std::string> found = {"checkInitialized()", "checkingArtifact(" + url + ")", "foundLocally(" + url + ")",
                                          "checkingArtifact(" + sum + ")", "foundLocally(" + sum + ")"};
  const std::vector<Case> cases = {
      {"local only, then fetch missing", {CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing}, found},
      {"fetch missing", {CachePolicy::FetchMissing}, found},
      {"update within the time to live",
       {CachePolicy::Update},
       {"checkInitialized()", "checkingArtifact(" + url + ")", "checkingArtifact(" + sum + ")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto logger = std::make_shared<RecordingCacheLogger>();
    const FileCache warm = makeCache(tmp / "cache", c.policies).withLogger(logger);
    testing_support::CountingExecutor counted(*warm.pool());
    auto got = warm.file(withSha1(url)).run().unsafeRun(counted);
    ASSERT_TRUE(got.has_value()) << got.error().exceptionMessage();
    EXPECT_EQ(*got, file);
    EXPECT_EQ(counted.jobs(), 0);
    EXPECT_TRUE(warm.pool()->threadNames().empty());
    EXPECT_EQ(logger->events(), c.events);
  }
  EXPECT_EQ(server.count("GET", "/m2/a.jar"), 1);
  EXPECT_EQ(server.count("HEAD", "/m2/a.jar"), 0);
}

// Only a file whose canonical path lies under the root is the cache's own: a folder linked
// in from outside keeps no stored digest and loses nothing to a wrong checksum, while links
// that stay inside, relative or absolute, lead to the cache's own files.
TEST_F(FileCacheHttp, LinksDecideWhatLiesUnderTheRoot) {
  const std::string url = jarUrl();
  struct Case {
    const char* name;
    fs::path real;     // the folder that holds the files
    fs::path target;   // what the link in the cache points to
    bool inside;
  };
  const fs::path root = tmp / "cache";
  const std::vector<Case> cases = {
      {"a folder outside", tmp / "outside/m2", tmp / "outside/m2", false},
      {"a relative link inside", root / "store/m2", "../../store/m2", true},
      {"an absolute link inside", root / "other/m2", root / "other/m2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileCache cache = makeCache(root, {CachePolicy::LocalOnly}).withRetry(0);
    const fs::path file = cache.localFile(url, std::nullopt).value();
    fs::remove_all(file.parent_path());
    fs::create_directories(c.real);
    fs::create_directories(file.parent_path().parent_path());
    fs::create_directory_symlink(c.target, file.parent_path());
    { std::ofstream(c.real / "a.jar") << jarBody; }
    { std::ofstream(c.real / "a.jar.sha1") << jarSha1; }
    auto got = lookup(cache, withSha1(url));
    ASSERT_TRUE(got.has_value()) << got.error().exceptionMessage();
    EXPECT_EQ(fs::exists(c.real / ".a.jar__sha1.computed"), c.inside);

    { std::ofstream(c.real / "a.jar.sha1", std::ios::trunc) << std::string(40, '3'); }
    auto wrong = lookup(cache, withSha1(url));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_TRUE(wrong.error().is<ArtifactError::WrongChecksum>()) << wrong.error().exceptionMessage();
    EXPECT_EQ(fs::exists(c.real / "a.jar"), !c.inside);
  }
  EXPECT_EQ(server.count("GET", "/m2/a.jar"), 0);
}

TEST_F(FileCacheHttp, ChecksumChoice) {
  const FileCache onlySha1 = makeCache(tmp / "c1").withChecksums({std::string("SHA-1")});
  server.put("/m2/b.jar", {.body = jarBody});
  auto unverifiable = lookup(onlySha1.withRetry(0), withSha1(server.url("/m2/b.jar")));
  ASSERT_FALSE(unverifiable.has_value());
  ASSERT_TRUE(unverifiable.error().is<ArtifactError::ChecksumErrors>()) << unverifiable.error().exceptionMessage();
  const auto& errors = unverifiable.error().as<ArtifactError::ChecksumErrors>()->errors;
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, "SHA-1");
  EXPECT_NE(errors[0].second.find("/m2/b.jar.sha1"), std::string::npos);

  // The default list accepts a file without a checksum, unverified.
  auto accepted = lookup(makeCache(tmp / "c2"), withSha1(server.url("/m2/b.jar")));
  ASSERT_TRUE(accepted.has_value()) << accepted.error().exceptionMessage();

  // The artifact's own failure wins over its checksum's success.
  server.put("/m2/c.jar.sha1", {.body = jarSha1});
  auto own = lookup(makeCache(tmp / "c3"), withSha1(server.url("/m2/c.jar")));
  ASSERT_FALSE(own.has_value());
  EXPECT_TRUE(own.error().is<ArtifactError::NotFound>());
}

TEST_F(FileCacheHttp, CredentialsAreReadOnceAndMatchedByHost) {
  struct CountingSource final : credentials::Credentials {
    mutable std::atomic<int> calls{0};
    std::vector<credentials::DirectCredentials> get() const override {
      ++calls;
      return {credentials::DirectCredentials(credentials::DirectCredentials::Fields{
          .host = "127.0.0.1", .usernameOpt = "alice", .passwordOpt = credentials::Password("s3cret"), .optional = false})};
    }
    std::string toString() const override { return "CountingSource"; }
  };
  auto source = std::make_shared<CountingSource>();
  const FileCache cache = makeCache(tmp / "cache").withCredentials({source});
  EXPECT_EQ(source->calls, 0);
  ASSERT_TRUE(lookup(cache, withSha1(jarUrl())).has_value());
  ASSERT_TRUE(lookup(cache, withSha1(jarUrl())).has_value());
  EXPECT_EQ(source->calls, 1);
  const auto requests = server.requestsFor("/m2/a.jar");
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.front().header("Authorization").has_value());
}

// The process's defaults are read once: each setting runs in a child process of its own,
// this test program started again on the case below with the settings in its environment.
bool lookUpWithDefaults(const std::string& url, bool changing, bool expectFound) {
  auto cache = FileCache::apply();
  if (!cache) return false;
  auto got = cache->file(withSha1(url).withChanging(changing)).run().unsafeRun(*cache->pool());
  if (expectFound) return got.has_value() && testing_support::readFile(*got) == jarBody;
  return !got.has_value() && got.error().is<ArtifactError::NotFound>();
}

TEST(FileCacheChild, LookUpWithTheProcessDefaults) {
  const char* url = std::getenv("PELORAND_TEST_CHILD_URL");
  if (url == nullptr) GTEST_SKIP() << "run by FileCacheHttp.SettingsFromTheEnvironment";
  const bool changing = std::string(std::getenv("PELORAND_TEST_CHILD_CHANGING")) == "1";
  const bool found = std::string(std::getenv("PELORAND_TEST_CHILD_FOUND")) == "1";
  EXPECT_TRUE(lookUpWithDefaults(url, changing, found));
}

TEST(FileCacheChild, TheDefaultRecord) {
  if (std::getenv("PELORAND_TEST_CHILD_DEFAULT") == nullptr) GTEST_SKIP() << "run by FileCacheHttp.TheSharedDefaultCache";
  auto a = FileCache::defaultCache();
  auto b = FileCache::defaultCache();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, *b);
  EXPECT_TRUE(a->credentials().empty());
  auto built = FileCache::apply();
  ASSERT_TRUE(built.has_value());
  EXPECT_FALSE(built->credentials().empty());
  EXPECT_NE(*built, *a);
  EXPECT_EQ(built->withLogger(a->logger()).noCredentials(), *a);
  EXPECT_EQ(a->location(), fs::path(std::getenv("PELORAND_CACHE")));
}

bool mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(library) != std::string::npos) return true;
  }
  return false;
}

// A warm lookup opens no connection, so the HTTP library is not even loaded; the first
// transfer loads it.
TEST(FileCacheChild, TheHttpLibraryComesWithTheFirstTransfer) {
  const char* cached = std::getenv("PELORAND_TEST_CHILD_CACHED_URL");
  if (cached == nullptr) GTEST_SKIP() << "run by FileCacheHttp.AWarmLookupLoadsNoHttpLibrary";
  auto cache = FileCache::apply();
  ASSERT_TRUE(cache.has_value());
  auto warm = cache->file(withSha1(cached)).run().unsafeRun(*cache->pool());
  ASSERT_TRUE(warm.has_value());
  EXPECT_EQ(testing_support::readFile(*warm), jarBody);
  EXPECT_FALSE(mapped("libcurl"));
  auto missing = cache->file(withSha1(std::getenv("PELORAND_TEST_CHILD_MISSING_URL"))).run().unsafeRun(*cache->pool());
  EXPECT_FALSE(missing.has_value());
  EXPECT_TRUE(mapped("libcurl"));
}

int runChild(const std::map<std::string, std::string>& settings,
             const std::string& test = "FileCacheChild.LookUpWithTheProcessDefaults",
             std::optional<fs::path> workingDir = std::nullopt) {
  os::ChildSpec spec;
  spec.workingDir = std::move(workingDir);
  spec.command = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test};
  os::EnvVars env = os::processEnvironment();
  for (const char* name : {"PELORAND_MODE", "PELORAND_TTL", "PELORAND_CREDENTIALS", "pelorand.mode"}) env.erase(name);
  for (const auto& [k, v] : settings) env[k] = v;
  // The process's download pool lives as long as the process, its threads too.
  env["TSAN_OPTIONS"] = "report_thread_leaks=0";
  spec.environment = env;
  spec.out = os::Stdio::null();
  return os::ChildProcess::start(spec).waitFor();
}

TEST_F(FileCacheHttp, SettingsFromTheEnvironment) {
  const std::map<std::string, std::string> base = {
      {"PELORAND_CACHE", (tmp / "cache").string()},
      {"PELORAND_CONFIG_DIR", (tmp / "config").string()},
      {"BRONDEL_CONFIG", (tmp / "none.json").string()},
      {"PELORAND_TEST_CHILD_URL", jarUrl()},
      {"PELORAND_TEST_CHILD_CHANGING", "1"},
      {"PELORAND_TEST_CHILD_FOUND", "1"},
  };
  auto with = [&](std::map<std::string, std::string> more) {
    auto all = base;
    for (auto& [k, v] : more) all[k] = v;
    return runChild(all);
  };
  // A changing artifact within the default time-to-live: the second lookup sends nothing.
  ASSERT_EQ(with({}), 0);
  const auto afterFirst = server.requests().size();
  EXPECT_EQ(server.count("GET", "/m2/a.jar"), 1);
  ASSERT_EQ(with({}), 0);
  EXPECT_EQ(server.requests().size(), afterFirst);

  // A zero time-to-live checks with one HEAD per lookup and fetches nothing again.
  ASSERT_EQ(with({{"PELORAND_TTL", "0s"}}), 0);
  EXPECT_EQ(server.count("HEAD", "/m2/a.jar"), 1);
  ASSERT_EQ(with({{"PELORAND_TTL", "0s"}}), 0);
  EXPECT_EQ(server.count("HEAD", "/m2/a.jar"), 2);
  EXPECT_EQ(server.count("GET", "/m2/a.jar"), 1);

  // Offline: the warm cache without a request; a missing file is not found.
  server.clearLog();
  ASSERT_EQ(with({{"PELORAND_MODE", "offline"}, {"PELORAND_TEST_CHILD_CHANGING", "0"}}), 0);
  ASSERT_EQ(with({{"PELORAND_MODE", "offline"},
                  {"PELORAND_TEST_CHILD_CHANGING", "0"},
                  {"PELORAND_TEST_CHILD_FOUND", "0"},
                  {"PELORAND_TEST_CHILD_URL", server.url("/m2/other.jar")}}),
            0);
  EXPECT_TRUE(server.requests().empty());
}

// A root named by a relative path lies in the working folder; an empty one counts as unset,
// so the default root under the per-user cache folder applies and the working folder stays empty.
TEST_F(FileCacheHttp, RelativeRootsLieInTheWorkingFolderAndAnEmptyOneIsTheDefault) {
  const std::string stored = "http/127.0.0.1%3A" + std::to_string(server.port()) + "/m2/a.jar";
  for (const std::string root : {"", "rel/cache", "./dot", "."}) {
    SCOPED_TRACE("root \"" + root + "\"");
    const fs::path work = tmp / ("work" + std::to_string(std::hash<std::string>{}(root)));
    const fs::path xdg = tmp / ("xdg" + std::to_string(std::hash<std::string>{}(root)));
    fs::create_directories(work);
    ASSERT_EQ(runChild({{"PELORAND_CACHE", root},
                        {"XDG_CACHE_HOME", xdg.string()},
                        {"PELORAND_CONFIG_DIR", (tmp / "config").string()},
                        {"BRONDEL_CONFIG", (tmp / "none.json").string()},
                        {"PELORAND_TEST_CHILD_URL", jarUrl()},
                        {"PELORAND_TEST_CHILD_CHANGING", "0"},
                        {"PELORAND_TEST_CHILD_FOUND", "1"}},
                       "FileCacheChild.LookUpWithTheProcessDefaults", work),
              0);
    const fs::path base = root.empty() ? xdg / "pelorand/v1" : work / root;
    EXPECT_EQ(read(base / stored), jarBody);
    EXPECT_TRUE(fs::exists(base / (stored + ".sha1")));
    EXPECT_FALSE(fs::exists(base / ".structure.lock"));
    if (root.empty()) {
      EXPECT_TRUE(fs::is_empty(work));
    }
  }
}

TEST_F(FileCacheHttp, AWarmLookupLoadsNoHttpLibrary) {
  const std::map<std::string, std::string> fill = {
      {"PELORAND_CACHE", (tmp / "cache").string()},
      {"PELORAND_CONFIG_DIR", (tmp / "config").string()},
      {"BRONDEL_CONFIG", (tmp / "none.json").string()},
      {"PELORAND_TEST_CHILD_URL", jarUrl()},
      {"PELORAND_TEST_CHILD_CHANGING", "0"},
      {"PELORAND_TEST_CHILD_FOUND", "1"},
  };
  ASSERT_EQ(runChild(fill), 0);
  server.clearLog();
  auto warm = fill;
  warm["PELORAND_TEST_CHILD_CACHED_URL"] = jarUrl();
  warm["PELORAND_TEST_CHILD_MISSING_URL"] = server.url("/m2/other.jar");
  ASSERT_EQ(runChild(warm, "FileCacheChild.TheHttpLibraryComesWithTheFirstTransfer"), 0);
  EXPECT_EQ(server.count("GET", "/m2/a.jar"), 0);
  EXPECT_EQ(server.count("GET", "/m2/other.jar"), 1);
}

TEST_F(FileCacheHttp, TheSharedDefaultCache) {
  EXPECT_EQ(runChild({{"PELORAND_CACHE", (tmp / "cache").string()},
                      {"PELORAND_CREDENTIALS", "h u:p"},
                      {"BRONDEL_CONFIG", (tmp / "none.json").string()},
                      {"PELORAND_TEST_CHILD_DEFAULT", "1"}},
                     "FileCacheChild.TheDefaultRecord"),
            0);
}

// A local repository of fixture files, used in place.
class LocalRepository : public ::testing::Test {
 protected:
  TempDir tmp{"file-repo"};
  fs::path repo() const { return tmp / "repo"; }
  std::string url(const std::string& rel) const { return "file://" + (repo() / rel).string(); }
  std::set<std::string> names(const fs::path& dir) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
};

TEST_F(LocalRepository, FilesAreUsedInPlaceAndHashedEveryTime) {
  tmp.write("repo/g/a.jar", jarBody);
  tmp.write("repo/g/a.jar.sha1", jarSha1);
  tmp.write("repo/g/bad.jar", jarBody);
  tmp.write("repo/g/bad.jar.sha1", std::string(40, '2'));
  const auto before = names(repo() / "g");
  // Outside the root, and with the root holding the repository (the working folder as root).
  for (const fs::path& root : {tmp / "cache", tmp.path()}) {
    const FileCache cache = makeCache(root);
    auto got = lookup(cache, withSha1(url("g/a.jar")));
    ASSERT_TRUE(got.has_value()) << got.error().exceptionMessage();
    EXPECT_EQ(*got, repo() / "g/a.jar");
    auto bad = lookup(cache, withSha1(url("g/bad.jar")));
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().is<ArtifactError::WrongChecksum>()) << bad.error().exceptionMessage();
    EXPECT_EQ(names(repo() / "g"), before);
    EXPECT_EQ(read(repo() / "g/bad.jar"), jarBody);
    // Hashed on every lookup: a changed file is seen at once.
    tmp.write("repo/g/a.jar", "changed");
    EXPECT_FALSE(lookup(cache.withRetry(0), withSha1(url("g/a.jar"))).has_value());
    tmp.write("repo/g/a.jar", jarBody);
  }
  auto missing = lookup(makeCache(tmp / "cache"), Artifact::apply(url("g/none.jar")));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<ArtifactError::NotFound>());
}

// A local repository's files are read only when they are regular files (a link to one
// followed), opened without blocking: a FIFO or a device fails the lookup that reads it,
// naming it, where it would hold the open or never end. A malformed checksum of the user's
// own stays where it is.
TEST_F(LocalRepository, FilesThatAreNoRegularFilesFailTheirLookupNamingThem) {
  tmp.write("repo/g/a.jar", jarBody);
  tmp.write("repo/g/a.jar.sha1", jarSha1);
  ASSERT_EQ(::mkfifo((repo() / "g/fifo.jar").c_str(), 0600), 0);
  tmp.write("repo/g/fifo.jar.sha1", jarSha1);
  fs::create_symlink("/dev/zero", repo() / "g/zero.jar");
  tmp.write("repo/g/zero.jar.sha1", jarSha1);
  tmp.write("repo/g/b.jar", jarBody);
  ASSERT_EQ(::mkfifo((repo() / "g/b.jar.sha1").c_str(), 0600), 0);
  tmp.write("repo/g/c.jar", jarBody);
  tmp.write("repo/g/c.jar.sha1", "not a checksum");
  const FileCache cache = makeCache(tmp / "cache");
  const struct {
    const char* file;
    std::string error;
  } cases[] = {
      {"fifo.jar", "download error: Cannot use " + (repo() / "g/fifo.jar").string() + " for " + url("g/fifo.jar") + ": not a regular file"},
      {"zero.jar", "download error: Cannot use " + (repo() / "g/zero.jar").string() + " for " + url("g/zero.jar") + ": not a regular file"},
      {"b.jar", "download error: Cannot use " + (repo() / "g/b.jar.sha1").string() + " for " + url("g/b.jar") + ": not a regular file"},
      {"c.jar", "checksum format error: " + (repo() / "g/c.jar.sha1").string()},
  };
  const auto before = names(repo() / "g");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto got = lookup(cache, withSha1(url(std::string("g/") + c.file)));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().exceptionMessage(), c.error);
  }
  EXPECT_EQ(names(repo() / "g"), before);
  EXPECT_TRUE(lookup(cache, withSha1(url("g/a.jar"))).has_value());
}

TEST(SystemMavenRepository, PomsAreReadInPlace) {
  const fs::path repo = "/usr/share/maven-repo";
  if (!fs::is_directory(repo)) GTEST_SKIP() << "no " << repo;
  std::optional<fs::path> pom;
  for (auto it = fs::recursive_directory_iterator(repo); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file() && it->path().extension() == ".pom") {
      pom = it->path();
      break;
    }
  }
  if (!pom) GTEST_SKIP() << "no POM in " << repo;
  TempDir tmp("maven-repo");
  const FileCache cache = makeCache(tmp / "cache");
  auto got = lookup(cache, Artifact::apply("file://" + pom->string()));
  ASSERT_TRUE(got.has_value()) << got.error().exceptionMessage();
  EXPECT_EQ(*got, *pom);
  EXPECT_FALSE(fs::exists(pom->parent_path() / ("." + pom->filename().string() + "__sha1.computed")));
}

}  // namespace
}  // namespace pelorand::cache
