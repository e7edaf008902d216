// The text reader of repositories over real folders and a real HTTP server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "pelorand/cache/file/file_cache.h"
#include "pelorand/cache/download/cache_test_support.h"
#include "pelorand/cache/download/thread_util.h"
#include "testing/http_server.h"
#include "testing/task_support.h"
#include "testing/temp_dir.h"

namespace pelorand::cache {
namespace {

namespace fs = std::filesystem;
using core::Artifact;
using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::TestHttpServer;

FileCache makeCache(const fs::path& root, std::vector<CachePolicy> policies) {
  FileCache::Fields f;
  f.location = root;
  f.cachePolicies = std::move(policies);
  f.checksums = {std::string("SHA-1"), std::nullopt};
  f.logger = std::make_shared<NoOpCacheLogger>();
  f.pool = ThreadUtil::fixedThreadPool(2, "fetch-test");
  f.ttl = Duration::finite(24h);
  f.retry = 1;
  return FileCache(std::move(f));
}

[[nodiscard]] std::expected<std::string, std::string> fetch(const FileCache& cache, const std::string& url, std::size_t policy = 0) {
  return cache.fetchs().at(policy)(Artifact::apply(url)).run().unsafeRun(*cache.pool());
}

class LocalFolders : public ::testing::Test {
 protected:
  TempDir tmp{"fetch-local"};
  FileCache cache = makeCache(tmp / "cache", {CachePolicy::FetchMissing});
  std::string url(const std::string& rel) const { return "file://" + (tmp / rel).string(); }
};

TEST_F(LocalFolders, ListingsAndPages) {
  tmp.write("repo/b.pom", "<project/>");
  fs::create_directories(tmp / "repo/1.0");
  fs::create_directories(tmp / "repo/2.0");
  fs::create_directories(tmp / "repo/B");
  EXPECT_EQ(fetch(cache, url("repo/.links")).value(), "1.0/\n2.0/\nB/\nb.pom");
  EXPECT_EQ(fetch(cache, url("repo/")).value(),
            "<!DOCTYPE html>\n<html>\n<head></head>\n<body>\n<ul>\n"
            "<li><a href=\"1.0/\">1.0/</a></li><li><a href=\"2.0/\">2.0/</a></li><li><a href=\"B/\">B/</a></li>"
            "<li><a href=\"b.pom\">b.pom</a></li>\n</ul>\n</body>\n</html>\n");
  EXPECT_EQ(fetch(cache, url("repo/b.pom")).value(), "<project/>");
  fs::create_directories(tmp / "empty");
  EXPECT_EQ(fetch(cache, url("empty/.links")).value(), "");
  EXPECT_EQ(fetch(cache, url("empty/")).value(),
            "<!DOCTYPE html>\n<html>\n<head></head>\n<body>\n<ul>\n\n</ul>\n</body>\n</html>\n");
}

TEST_F(LocalFolders, NamesAreEscapedInPagesOnly) {
  tmp.write("odd/a&b<c\"d.pom", "");
  tmp.write("odd/plain-1.0.pom", "");
  EXPECT_EQ(fetch(cache, url("odd/.links")).value(), "a&b<c\"d.pom\nplain-1.0.pom");
  const std::string page = fetch(cache, url("odd/")).value();
  EXPECT_NE(page.find("<li><a href=\"a&amp;b&lt;c&quot;d.pom\">a&amp;b&lt;c&quot;d.pom</a></li>"), std::string::npos);
  EXPECT_NE(page.find("<li><a href=\"plain-1.0.pom\">plain-1.0.pom</a></li>"), std::string::npos);
}

TEST_F(LocalFolders, Failures) {
  auto missing = fetch(cache, url("none.pom"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "not found: " + (tmp / "none.pom").string());
  tmp.write("bad.pom", "a\xff" "b");
  EXPECT_EQ(fetch(cache, url("bad.pom")).value(), "a\xef\xbf\xbd" "b");
}

// A file comes back whole whatever its size against the reads' chunks, also an empty one.
TEST_F(LocalFolders, FilesOfEverySizeComeBackWhole) {
  for (const std::size_t size : {0, 1, 40, 4095, 4096, 4097, 8193, 100000}) {
    std::string content(size, 'x');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
    const std::string name = "sized-" + std::to_string(size) + ".pom";
    tmp.write(name, content);
    EXPECT_EQ(fetch(cache, url(name)).value(), content) << size;
    EXPECT_EQ(FileCache::readAllBytes(tmp / name), content) << size;
  }
}

// A text is read only from a regular file (a link to one followed), opened without blocking,
// and only up to the text limit, refused before it is held: a FIFO would hold the open for
// ever, a link to /dev/zero never end. Each fails its fetch naming the path.
TEST_F(LocalFolders, TextsAreReadFromRegularFilesWithinTheLimit) {
  ASSERT_EQ(::mkfifo((tmp / "fifo.pom").c_str(), 0600), 0);
  fs::create_symlink(tmp / "fifo.pom", tmp / "to-fifo.pom");
  fs::create_symlink("/dev/zero", tmp / "zero.pom");
  // Sparse: no block of it is written, and none is read.
  tmp.write("huge.pom", "");
  fs::resize_file(tmp / "huge.pom", util::kMaxTextBytes + 1);
  tmp.write("limit.pom", std::string(100, 'x'));
  tmp.write("past.pom", std::string(101, 'x'));
  const FileCache low = cache.withReadLimits({.text = 100});
  const std::string notRegular = "filesystem error: cannot read: not a regular file [";
  const struct {
    const char* name;
    const FileCache& cache;
    std::string shown;  // the canonical path the error starts with
    std::string error;  // empty: read whole
  } cases[] = {
      {"fifo.pom", cache, (tmp / "fifo.pom").string(), notRegular + (tmp / "fifo.pom").string() + "]"},
      {"to-fifo.pom", cache, (tmp / "fifo.pom").string(), notRegular + (tmp / "to-fifo.pom").string() + "]"},
      {"zero.pom", cache, "/dev/zero", notRegular + (tmp / "zero.pom").string() + "]"},
      {"huge.pom", cache, (tmp / "huge.pom").string(),
       (tmp / "huge.pom").string() + " is larger than 67108864 bytes, not read"},
      {"limit.pom", low, "", ""},
      {"past.pom", low, (tmp / "past.pom").string(), (tmp / "past.pom").string() + " is larger than 100 bytes, not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = fetch(c.cache, url(c.name));
    if (c.error.empty()) {
      EXPECT_EQ(got.value(), std::string(100, 'x'));
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "Could not read (file:" + c.shown + "): " + c.error);
  }
}

// A file that shows no size, as the kernel's own do, is still read to its end: this
// process's map is longer than one read and ends after its stack's line.
TEST_F(LocalFolders, AFileThatShowsNoSizeIsReadToItsEnd) {
  const std::string maps = FileCache::readAllBytes("/proc/self/maps");
  EXPECT_GT(maps.size(), 4096u);
  EXPECT_NE(maps.find("[stack]"), std::string::npos);
  EXPECT_EQ(maps.back(), '\n');
}

// Well-formed UTF-8 comes back as it is; each byte of a malformed sequence (a surrogate, an
// overlong form, a stray byte) becomes U+FFFD, also beside well-formed characters.
TEST_F(LocalFolders, TextIsReadAsUtf8) {
  const std::string bad = "\xef\xbf\xbd";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain ascii", "plain ascii"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xed\xa0\x80", bad + bad + bad},
      {"\xc0\xaf", bad + bad},
      {"\xc3\xa9\xff\xc3\xa9", "\xc3\xa9" + bad + "\xc3\xa9"},
      {"cut \xe2\x82", "cut " + bad + bad},
      // Past whole words of ASCII: a bad byte inside a word and one at the very end.
      {"<project>0123456\xff" "abcdefgh</project>", "<project>0123456" + bad + "abcdefgh</project>"},
      {"<project>caf\xc3\xa9</project>\xc3", "<project>caf\xc3\xa9</project>" + bad},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "text-" + std::to_string(i) + ".pom";
    tmp.write(name, cases[i].first);
    EXPECT_EQ(fetch(cache, url(name)).value(), cases[i].second) << i;
  }
}

// A file used in place is looked at on the caller's executor: local lookups never queue
// behind downloads holding every thread of the download pool.
TEST_F(LocalFolders, FilesUsedInPlaceNeedNoDownloadThread) {
  tmp.write("repo/a.pom", "<project/>");
  tmp.write("repo/a.pom.sha1", "0123");
  // Shared with the jobs: they may still be leaving the gate when the test ends.
  auto gate = std::make_shared<testing_support::Gate>();
  auto held = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 2; ++i) {
    cache.pool()->execute([gate, held] {
      held->fetch_add(1);
      gate->wait();
    });
  }
  ASSERT_TRUE(testing_support::eventually([&] { return held->load() == 2; }));
  util::ThreadPool runner(2, "local-runner");
  auto missing = cache.fetchs().at(0)(Artifact::apply(url("repo/none.pom"))).run().future(runner);
  // Its checksum companion is looked for there too (and, "no checksum" coming first, not
  // compared, which would read and hash on the download pool).
  auto unchecked = cache.withChecksums({std::nullopt, std::string("SHA-1")});
  auto found = unchecked.fetchs()
                   .at(0)(Artifact::apply(url("repo/a.pom")).withChecksumUrls({{"SHA-1", url("repo/a.pom.sha1")}}))
                   .run()
                   .future(runner);
  EXPECT_TRUE(testing_support::eventually([&] { return missing.isCompleted() && found.isCompleted(); }));
  gate->open();
  const auto miss = missing.await();
  ASSERT_FALSE(miss.has_value());
  EXPECT_EQ(miss.error(), "not found: " + (tmp / "repo/none.pom").string());
  EXPECT_EQ(found.await().value(), "<project/>");
}

TEST(SystemMavenRepositoryListing, FoldersOfTheSystemRepository) {
  const fs::path repo = "/usr/share/maven-repo";
  if (!fs::is_directory(repo)) GTEST_SKIP() << "no " << repo;
  TempDir tmp("fetch-system");
  const FileCache cache = makeCache(tmp / "cache", {CachePolicy::FetchMissing});
  auto listing = fetch(cache, "file://" + repo.string() + "/.links");
  ASSERT_TRUE(listing.has_value()) << listing.error();
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos <= listing->size()) {
    const std::size_t end = std::min(listing->find('\n', pos), listing->size());
    lines.push_back(listing->substr(pos, end - pos));
    pos = end + 1;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  for (const auto& line : lines) {
    EXPECT_EQ(line.ends_with('/'), fs::is_directory(repo / line.substr(0, line.size() - (line.ends_with('/') ? 1 : 0))))
        << line;
  }
  // Nothing of the repository lands in the cache.
  EXPECT_TRUE(!fs::exists(tmp / "cache") || fs::is_empty(tmp / "cache"));
}

class RemoteFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    server.put("/m2/g/", {.body = "<html><body><a href=\"../\">../</a><a href=\"1.0/\">1.0/</a>"
                                  "<a href=\"g.pom\">g.pom</a></body></html>"});
    server.put("/m2/g/g.pom", {.body = "<project/>"});
    server.put("/m2/g/x.links", {.body = "not a listing"});
  }
  TestHttpServer server;
  TempDir tmp{"fetch-remote"};
  FileCache cache = makeCache(tmp / "cache", {CachePolicy::LocalOnly, CachePolicy::FetchMissing});
};

TEST_F(RemoteFolders, PagesAndLinks) {
  const std::string page = "<html><body><a href=\"../\">../</a><a href=\"1.0/\">1.0/</a><a href=\"g.pom\">g.pom</a></body></html>";
  EXPECT_EQ(fetch(cache, server.url("/m2/g/.links"), 1).value(), "1.0/\ng.pom");
  EXPECT_EQ(fetch(cache, server.url("/m2/g/"), 1).value(), page);
  EXPECT_EQ(server.count("GET", "/m2/g/"), 1);
  // A stored link list beside the page answers the links.
  const fs::path directory = cache.localFile(server.url("/m2/g/"), std::nullopt).value();
  EXPECT_EQ(directory.filename(), ".directory");
  tmp.write(fs::relative(FileCache::auxiliaryFile(directory, "links"), tmp.path()), "2.0/\nz.pom");
  EXPECT_EQ(fetch(cache, server.url("/m2/g/.links"), 0).value(), "2.0/\nz.pom");
  EXPECT_EQ(fetch(cache, server.url("/m2/g/x.links"), 1).value(), "not a listing");
}

TEST_F(RemoteFolders, EachFunctionTriesItsOwnPolicy) {
  ASSERT_EQ(cache.fetchs().size(), 2u);
  auto offline = fetch(cache, server.url("/m2/g/g.pom"), 0);
  ASSERT_FALSE(offline.has_value());
  EXPECT_TRUE(offline.error().starts_with("not found: ")) << offline.error();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(fetch(cache, server.url("/m2/g/g.pom"), 1).value(), "<project/>");
  EXPECT_EQ(fetch(cache, server.url("/m2/g/g.pom"), 0).value(), "<project/>");
  auto gone = fetch(cache, server.url("/m2/g/none.pom"), 1);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "not found: " + server.url("/m2/g/none.pom"));
}

// A text's transfer stops once its decoded bytes pass the text limit, so a small gzip body
// that decodes without end never fills the disk, and fails once, not again on each of the
// attempts a lookup may make; a cached text past the limit is refused before it is read.
// Artifacts keep no bound: the same body fetched as a file comes whole.
TEST_F(RemoteFolders, TextsStopAtTheTextLimitAndArtifactsDoNot) {
  const std::string inflated(5000, 'p');
  server.put("/m2/g/big.pom", {.body = testing_support::gzip(inflated), .headers = {{"Content-Encoding", "gzip"}}});
  server.route("/m2/g/bomb.pom", [](const testing_support::HttpRequestRecord&) {
    return testing_support::HttpReply{.headers = {{"Content-Encoding", "gzip"}},
                                      .body = testing_support::gzip(std::string(100000, '\0')), .endless = true};
  });
  // A checksum that the decoded body does not match, so that a body that got stored would
  // be fetched again on each attempt the retry budget allows.
  server.put("/m2/g/big.pom.sha1", {.body = std::string(40, '1')});
  server.put("/m2/g/bomb.pom.sha1", {.body = std::string(40, '1')});
  const FileCache low = cache.withReadLimits({.text = 4096}).withRetry(5);
  for (const char* path : {"/m2/g/big.pom", "/m2/g/bomb.pom"}) {
    SCOPED_TRACE(path);
    const std::string url = server.url(path);
    auto refused = low.fetchs().at(1)(Artifact::apply(url).withChecksumUrls({{"SHA-1", url + ".sha1"}})).run().unsafeRun(*low.pool());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "download error: Caught pelorand::cache::BodyTooLarge (The body of " + url +
                                   " is larger than 4096 bytes) while downloading " + url);
    EXPECT_EQ(server.count("GET", path), 1);
    const fs::path file = low.localFile(url, std::nullopt).value();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(paths::CachePath::temporaryFile(file)));
  }
  auto artifact = low.file(Artifact::apply(server.url("/m2/g/big.pom"))).run().unsafeRun(*low.pool());
  ASSERT_TRUE(artifact.has_value()) << artifact.error().exceptionMessage();
  EXPECT_EQ(testing_support::readFile(*artifact), inflated);
  auto cached = fetch(low, server.url("/m2/g/big.pom"), 0);
  ASSERT_FALSE(cached.has_value());
  EXPECT_EQ(cached.error(), "Could not read (file:" + artifact->string() + "): " + artifact->string() +
                                " is larger than 4096 bytes, not read");
  EXPECT_EQ(fetch(cache, server.url("/m2/g/big.pom"), 0).value(), inflated);
}

TEST_F(RemoteFolders, FolderWithoutPage) {
  const fs::path folder = cache.localFile(server.url("/m2/h/x.pom"), std::nullopt).value().parent_path();
  fs::create_directories(folder);
  // The cached file of "h" itself is a folder without a page in it.
  server.put("/m2/h", {.body = "file"});
  const fs::path asFolder = cache.localFile(server.url("/m2/h"), std::nullopt).value();
  ASSERT_TRUE(fs::is_directory(asFolder));
  auto noPage = fetch(cache, server.url("/m2/h"), 0);
  ASSERT_FALSE(noPage.has_value());
  EXPECT_EQ(noPage.error(), (fs::weakly_canonical(asFolder) / ".directory").string() + " not found");
  fs::create_directories(asFolder / ".directory");
  auto woops = fetch(cache, server.url("/m2/h"), 0);
  ASSERT_FALSE(woops.has_value());
  EXPECT_EQ(woops.error(), "Woops: " + fs::weakly_canonical(asFolder).string() + " is a directory");
}

}  // namespace
}  // namespace pelorand::cache
