/*
 * Runs ArchiveCache end to end on real archives that the tests build with tar, gzip, xz and zip,
 * then feeds it to the shared record checks. The fetching tests work through a Fixture, whose one
 * temporary folder holds sources, downloads and unpacked trees, and whose extractor counts its
 * runs; that count is how a test tells reuse from a new unpacking. A request is mapped to its
 * folder first and then run on the fixture's pool, so a failure can come back as an ArtifactError
 * or be thrown. Later tests add threads and whole processes on the same root, and the last part
 * supplies sample records.
 */
#include "pelorand/cache/archive/archive_cache.h"

#include "pelorand/cache/download/thread_util.h"
#include "pelorand/os/child_process.h"
#include "testing/http_server.h"
#include "testing/record_contract.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace pelorand::cache::archive {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::TestHttpServer;

// Gives the status of std::system, which is 0 when the whole command line succeeded. In an "a &&
// b" chain a failing step shows in the result, but in a pipe just the last command counts.
int sh(const std::string& command) { return std::system(command.c_str()); }
// Single quotes keep spaces and dollar signs in a path away from the shell. The path must not hold
// a single quote itself, as nothing is escaped.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// The real extractor, counting its runs.
class CountingUnArchiver final : public UnArchiver {
 public:
  [[nodiscard]] std::expected<void, ExtractError> extract(ArchiveType type, const fs::path& archive, const fs::path& destDir,
                                            bool overwrite) const override {
    // Counted before the work starts, so a refused or broken archive counts as a run too.
    // TheInstalledJdkUnpacksAndRuns relies on this: one refused archive and one unpacked archive
    // make 2.
    ++runs;
    return UnArchiver::DefaultUnArchiver().extract(type, archive, destDir, overwrite);
  }
  // Mutable because `extract` is const, and atomic because unpackings may run on different threads
  // of the pool.
  mutable std::atomic<int> runs{0};
};

// Members are destroyed in reverse order, so the fixture lets go of its pool and extractor before
// `dir`. `cache()` builds a new ArchiveCache on each call, over the same folders, pool and
// extractor; a second `get` therefore finds the earlier result on disk, not in an object kept from
// before.
struct Fixture {
  TempDir dir{"archive-cache"};
  std::shared_ptr<CountingUnArchiver> unArchiver = std::make_shared<CountingUnArchiver>();
  std::shared_ptr<util::ThreadPool> pool = ThreadUtil::fixedThreadPool(2, "archive-test");

  ArchiveCache cache() const {
    // The checksum list holds just nullopt because the archives made here have no checksum files
    // beside them. `value()` throws if the settings cannot be read, which fails the test at once.
    FileCache files = FileCache::apply(dir / "downloads")
                          .value()
                          .withCachePolicies({CachePolicy::FetchMissing})
                          .withChecksums({std::nullopt})
                          .withPool(pool)
                          .withRetry(1);
    // DefaultUnArchiver fills the stream role as well as the extractor role, so a plain one is
    // passed here. The counter sees just the calls that go through `extract` of the fixture's own
    // extractor.
    return ArchiveCache(dir / "archives", std::move(files), unArchiver,
                        std::make_shared<UnArchiver::DefaultUnArchiver>());
  }
  [[nodiscard]] std::expected<fs::path, ArtifactError> get(const std::string& url) const {
    auto task = cache().get(core::Artifact::apply(url));
    // Two kinds of failure meet here. A URL that cannot be mapped to a folder is thrown as a
    // runtime_error, while an ArtifactError of the task is returned. A task may throw a
    // runtime_error as well, so tests that must tell the two apart look at the message or call
    // `cache().get` directly.
    if (!task) throw std::runtime_error(task.error().message());
    return task->run().unsafeRun(*pool);
  }
  [[nodiscard]] std::expected<std::optional<fs::path>, ArtifactError> getIfExists(const std::string& url) const {
    auto task = cache().getIfExists(core::Artifact::apply(url));
    if (!task) throw std::runtime_error(task.error().message());
    return task->run().unsafeRun(*pool);
  }
  // A tgz of a small tree at `name`, returned as a file: URL.
  std::string tgz(const std::string& name) const {
    // The source tree stays on disk as "src-" plus the archive name; TypeFromTheUrlOrTheContent
    // packs "src-content.tgz" a second time from there.
    const fs::path src = dir / ("src-" + name);
    fs::create_directories(src / "bin");
    std::ofstream(src / "bin" / "tool") << "#!/bin/sh\necho tool\n";
    fs::permissions(src / "bin" / "tool", fs::perms(0755));
    // Changing into the source folder first makes the entry names relative, such as "bin/tool".
    // The status is not looked at here: without an archive the following `get` has nothing to
    // fetch and the test fails there.
    sh("cd " + q(src) + " && tar -czf " + q(dir / name) + " bin");
    return "file:" + (dir / name).string();
  }
};

timespec mtimeOf(const fs::path& p) {
  // For paths known to exist: the result of stat is not looked at, and the zeroed struct would
  // read as the epoch.
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mtim;
}
bool sameTime(const fs::path& a, const fs::path& b) {
  // Nanoseconds count as well, so a folder stamped with the archive's time cut to whole seconds
  // would not pass as the same.
  timespec x = mtimeOf(a), y = mtimeOf(b);
  return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
}

TEST(ArchiveCacheTest, UnpacksOnceAndAgainOnlyWhenTheFolderIsStale) {
  Fixture fx;
  const std::string url = fx.tgz("jdk.tar.gz");
  auto first = fx.get(url);
  ASSERT_TRUE(first.has_value()) << first.error().exceptionMessage();
  EXPECT_EQ(first->filename(), "jdk.tar.gz");
  EXPECT_EQ(readFile(*first / "bin" / "tool"), "#!/bin/sh\necho tool\n");
  EXPECT_TRUE(sameTime(*first, fx.dir / "jdk.tar.gz"));
  EXPECT_EQ(fx.unArchiver->runs, 1);
  // These are the names of the unpacking folder, the replaced folder and the lock, all beside the
  // published folder. None may outlive a successful call.
  for (const char* sibling : {".jdk.tar.gz.part", ".jdk.tar.gz.old", "jdk.tar.gz.lock"}) {
    EXPECT_FALSE(fs::exists(first->parent_path() / sibling)) << sibling;
  }

  ASSERT_EQ(fx.get(url), first);
  EXPECT_EQ(fx.unArchiver->runs, 1);

  // An entry added inside the folder changes its time: unpacked again, the extra entry gone.
  std::ofstream(*first / "stray") << "x";
  ASSERT_EQ(fx.get(url), first);
  EXPECT_EQ(fx.unArchiver->runs, 2);
  EXPECT_FALSE(fs::exists(*first / "stray"));

  // A new archive time replaces the folder, leaving no sibling behind.
  ASSERT_EQ(sh("touch -d '2021-05-05' " + q(fx.dir / "jdk.tar.gz")), 0);
  // The folder still carries the time of the first archive, which is later than 2021-05-05. A
  // check for "archive newer than folder" would keep the old tree, so a third run shows that the
  // times are compared for equality.
  ASSERT_EQ(fx.get(url), first);
  EXPECT_EQ(fx.unArchiver->runs, 3);
  EXPECT_TRUE(sameTime(*first, fx.dir / "jdk.tar.gz"));
  EXPECT_FALSE(fs::exists(first->parent_path() / ".jdk.tar.gz.old"));
}

// The published folder is made as everything in it: the umask applies, and group and others
// never get write access, even where the umask would give it.
TEST(ArchiveCacheTest, TheUnpackedFolderIsWritableByItsOwnerOnly) {
  Fixture fx;
  const fs::path src = fx.dir / "open-src";
  fs::create_directories(src / "bin");
  std::ofstream(src / "bin" / "tool") << "#!/bin/sh\n";
  ASSERT_EQ(sh("chmod 0777 " + q(src / "bin") + " " + q(src / "bin" / "tool") + " && cd " + q(src) + " && tar -czf " +
               q(fx.dir / "open.tgz") + " bin"),
            0);
  // With umask 002 the archived mode 0777 would become 0775, so the expected 0755 shows that group
  // write is taken away beyond what the umask does. The umask belongs to the whole process, so it
  // is put back before the first assertion that could leave the test.
  const mode_t before = ::umask(002);
  auto got = fx.get("file:" + (fx.dir / "open.tgz").string());
  ::umask(before);
  ASSERT_TRUE(got.has_value()) << got.error().exceptionMessage();
  // The archive has entries for "bin" and "bin/tool" but none for the top folder, whose mode
  // therefore comes from how the cache creates it.
  for (const fs::path& p : {*got, *got / "bin", *got / "bin" / "tool"}) {
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << p;
  }
}

TEST(ArchiveCacheTest, LeftoversOfAnEarlierAttemptAreRemoved) {
  Fixture fx;
  const std::string url = fx.tgz("jdk.tgz");
  // `localDir` names the folder without fetching or unpacking, so the leftovers can be planted
  // beside it before the first request.
  const fs::path folder = fx.cache().localDir(core::Artifact::apply(url))->folder;
  for (const char* leftover : {".jdk.tgz.part", ".jdk.tgz.old"}) {
    fs::create_directories(folder.parent_path() / leftover);
    std::ofstream(folder.parent_path() / leftover / "half") << "x";
  }
  auto got = fx.get(url);
  ASSERT_TRUE(got.has_value()) << got.error().exceptionMessage();
  // The planted file would turn up here if unpacking went on inside the old ".part" folder or if
  // ".old" were moved back into place.
  EXPECT_FALSE(fs::exists(folder / "half"));
  EXPECT_FALSE(fs::exists(folder.parent_path() / ".jdk.tgz.part"));
  EXPECT_FALSE(fs::exists(folder.parent_path() / ".jdk.tgz.old"));
}

// Whatever makes an unpacking fail, its temporary folder goes with it and no folder is
// published: a bomb's output must not keep the disk full.
TEST(ArchiveCacheTest, AFailedUnpackingRemovesItsTemporaryFolder) {
  Fixture fx;
  const fs::path src = fx.dir / "failing-src";
  fs::create_directories(src / "big");
  // Random bytes hardly compress, so the archive stays near 300000 bytes and its half, about
  // 150000, ends inside the blob. Compressible data could shrink so far that the cut fell
  // somewhere else.
  ASSERT_EQ(sh("head -c 300000 /dev/urandom > " + q(src / "big" / "blob") + " && ln -s /etc " + q(src / "etc")), 0);
  ASSERT_EQ(sh("cd " + q(src) + " && tar -czf " + q(fx.dir / "whole.tgz") + " big etc"), 0);
  const std::string whole = readFile(fx.dir / "whole.tgz");
  // Cut inside the blob: the extraction fails after writing part of it.
  fx.dir.write("truncated.tgz", whole.substr(0, whole.size() / 2));
  // A later entry written through the link the tree made.
  const fs::path planted = fx.dir / "planted-src";
  fs::create_directories(planted / "etc");
  std::ofstream(planted / "etc" / "planted") << "x";
  // tar can append to an uncompressed archive but not to a compressed one, so the file is built as
  // a plain tar and gzipped last. The entries come out in the order big, etc (a link to /etc),
  // etc/planted; followed blindly, the last one would be written into /etc.
  ASSERT_EQ(sh("cd " + q(src) + " && tar -cf " + q(fx.dir / "through-link.tar") + " big etc && tar -C " + q(planted) +
               " -rf " + q(fx.dir / "through-link.tar") + " etc/planted && gzip -c " + q(fx.dir / "through-link.tar") +
               " > " + q(fx.dir / "through-link.tgz")),
            0);
  for (const char* name : {"truncated.tgz", "through-link.tgz"}) {
    SCOPED_TRACE(name);
    const std::string url = "file:" + (fx.dir / name).string();
    const fs::path folder = fx.cache().localDir(core::Artifact::apply(url))->folder;
    EXPECT_THROW((void)fx.get(url), std::runtime_error);
    // `symlink_status` looks at the name itself, so a dangling link left under it would be noticed
    // too, where a plain `exists` would follow it and report nothing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.parent_path() / ("." + std::string(name) + ".part"))));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(folder.parent_path() / (std::string(name) + ".lock")));
  }
  EXPECT_FALSE(fs::exists("/etc/planted"));
}

// A "!" path is followed inside the unpacked tree only: a symbolic link on the way, or one
// standing where the nested archive would be unpacked, refuses the URL before anything is
// created, renamed or deleted where it points. The links stay inside the tree, as the
// unpacking refuses any other.
TEST(ArchiveCacheTest, InnerPathsNeverPassThroughLinksOfTheUnpackedTree) {
  Fixture fx;
  const fs::path src = fx.dir / "linked-src";
  const fs::path other = src / "other";
  fs::create_directories(other / ".existing.zip");
  std::ofstream(other / ".existing.zip" / "keep.txt") << "keep";
  std::ofstream(fx.dir / "payload.txt") << "payload";
  ASSERT_EQ(sh("cd " + q(fx.dir.path()) + " && zip -q " + q(other / "existing.zip") + " payload.txt"), 0);
  // Each link tests another step of the nested unpacking: "lnk" is a folder on the way,
  // ".existing.zip" stands where existing.zip would be unpacked, and ".locked.zip.lock" stands
  // where the lock file of locked.zip would be made. The target of the last one does not exist, so
  // following it would create other/planted.lock.
  fs::create_directories(src / "jdk");
  fs::create_symlink("../other", src / "jdk" / "lnk");
  fs::copy_file(other / "existing.zip", src / "jdk" / "existing.zip");
  fs::create_symlink("../other/.existing.zip", src / "jdk" / ".existing.zip");
  fs::copy_file(other / "existing.zip", src / "jdk" / "locked.zip");
  fs::create_symlink("../other/planted.lock", src / "jdk" / ".locked.zip.lock");
  ASSERT_EQ(sh("cd " + q(src) + " && tar -czf " + q(fx.dir / "jdk.tar.gz") + " jdk other"), 0);
  const std::string base = "file://" + (fx.dir / "jdk.tar.gz").string();
  // The "other" folder of the unpacked tree, which the links lead to. It lies outside the "!"
  // paths asked for but still inside the archive's own folder.
  const fs::path outside = fx.cache().localDir(core::Artifact::apply(base))->folder / "other";
  const struct {
    std::string inner;
    std::string link;  // the link the refusal names
  } cases[] = {
      {"!jdk/lnk/existing.zip!", "jdk/lnk"},
      {"!jdk/lnk/existing.zip!payload.txt", "jdk/lnk"},
      {"!jdk/lnk/payload.txt", "jdk/lnk"},
      {"!jdk/existing.zip!", "jdk/.existing.zip"},
      {"!jdk/locked.zip!", "jdk/.locked.zip.lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inner);
    try {
      (void)fx.get(base + c.inner);
      // Reached when `get` returns instead of throwing. ADD_FAILURE records the failure without
      // throwing, so the handler below does not swallow it and the remaining cases still run.
      ADD_FAILURE() << "followed a link of the unpacked tree";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(base + "!"), std::string::npos) << message;
      EXPECT_NE(message.find(c.link), std::string::npos) << message;
      EXPECT_NE(message.find("symbolic link"), std::string::npos) << message;
    }
  }
  // A lookup that creates nothing must refuse the link as well, or it would hand out a path that
  // leads somewhere else in the tree.
  EXPECT_THROW((void)fx.getIfExists(base + "!jdk/existing.zip"), std::runtime_error);
  EXPECT_EQ(readFile(outside / ".existing.zip" / "keep.txt"), "keep");
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(outside)) names.insert(entry.path().lexically_relative(outside).string());
  // The exact set of names catches additions as well as losses: a planted.lock, a payload.txt or a
  // temporary sibling made through a link would show up here.
  EXPECT_EQ(names, (std::set<std::string>{".existing.zip", ".existing.zip/keep.txt", "existing.zip"}));

  // Inside the tree, the same nested archive unpacks.
  fs::remove(src / "jdk" / "lnk");
  fs::remove(src / "jdk" / ".existing.zip");
  ASSERT_EQ(sh("cd " + q(src) + " && tar -czf " + q(fx.dir / "plain.tar.gz") + " jdk/existing.zip"), 0);
  auto nested = fx.get("file://" + (fx.dir / "plain.tar.gz").string() + "!jdk/existing.zip!payload.txt");
  ASSERT_TRUE(nested.has_value()) << nested.error().exceptionMessage();
  EXPECT_EQ(readFile(*nested), "payload");
}

TEST(ArchiveCacheTest, TypeFromTheUrlOrTheContent) {
  Fixture fx;
  ASSERT_EQ(sh("printf 'plain text' | gzip -c > " + q(fx.dir / "notes.gz")), 0);
  auto single = fx.get("file:" + (fx.dir / "notes.gz").string());
  ASSERT_TRUE(single.has_value()) << single.error().exceptionMessage();
  // For a single-file type the result is the file, not its folder, and the file is named after the
  // archive without its suffix: notes.gz gives notes.
  EXPECT_EQ(single->filename(), "notes");
  EXPECT_EQ(readFile(*single), "plain text");

  fx.tgz("content.tgz");
  // Without a suffix the URL says nothing about the type, so the content has to decide.
  fs::rename(fx.dir / "content.tgz", fx.dir / "content");
  auto detected = fx.get("file:" + (fx.dir / "content").string());
  ASSERT_TRUE(detected.has_value()) << detected.error().exceptionMessage();
  EXPECT_TRUE(fs::exists(*detected / "bin" / "tool"));

  // An xz tarball without a suffix is a Txz; gzip content that is no tar stays one file.
  ASSERT_EQ(sh("cd " + q(fx.dir / "src-content.tgz") + " && tar -cJf " + q(fx.dir / "xzcontent") + " bin"), 0);
  auto xz = fx.get("file:" + (fx.dir / "xzcontent").string());
  ASSERT_TRUE(xz.has_value()) << xz.error().exceptionMessage();
  EXPECT_TRUE(fs::exists(*xz / "bin" / "tool"));
  ASSERT_EQ(sh("cp " + q(fx.dir / "notes.gz") + " " + q(fx.dir / "gzcontent")), 0);
  auto gz = fx.get("file:" + (fx.dir / "gzcontent").string());
  ASSERT_TRUE(gz.has_value()) << gz.error().exceptionMessage();
  EXPECT_EQ(readFile(*gz), "plain text");

  // Zip content is not among the types found by looking inside, although a nested archive named
  // .zip does unpack. The failure is a returned ArtifactError, not an exception, and it names the
  // MIME type that was found.
  ASSERT_EQ(sh("cd " + q(fx.dir.path()) + " && zip -q zipped.zip notes.gz && mv zipped.zip zipped"), 0);
  auto zip = fx.get("file:" + (fx.dir / "zipped").string());
  ASSERT_FALSE(zip.has_value());
  EXPECT_TRUE(zip.error().exceptionMessage().find("Cannot detect archive type of " + (fx.dir / "zipped").string()) !=
              std::string::npos)
      << zip.error().exceptionMessage();
  EXPECT_NE(zip.error().exceptionMessage().find("(MIME type application/zip)"), std::string::npos);
}

TEST(ArchiveCacheTest, InnerPathsAndNestedArchives) {
  Fixture fx;
  const fs::path src = fx.dir / "outer-src";
  fs::create_directories(src / "lib");
  std::ofstream(src / "lib" / "readme") << "outer";
  fs::create_directories(fx.dir / "inner-src");
  std::ofstream(fx.dir / "inner-src" / "deep.txt") << "inner";
  ASSERT_EQ(sh("cd " + q(fx.dir / "inner-src") + " && tar -czf " + q(src / "lib" / "inner.tgz") + " deep.txt"), 0);
  ASSERT_EQ(sh("cd " + q(src) + " && tar -czf " + q(fx.dir / "outer.tgz") + " lib"), 0);
  const std::string url = "file:" + (fx.dir / "outer.tgz").string();

  auto plain = fx.get(url + "!lib/readme");
  ASSERT_TRUE(plain.has_value()) << plain.error().exceptionMessage();
  EXPECT_EQ(readFile(*plain), "outer");

  // Read from left to right: lib/inner.tgz inside the outer tree is unpacked into the hidden
  // sibling lib/.inner.tgz, and deep.txt is looked up in there. The new entry changes the time of
  // lib but not that of the outer folder, which is the time compared with the archive, so the
  // outer tree stays current.
  auto nested = fx.get(url + "!lib/inner.tgz!deep.txt");
  ASSERT_TRUE(nested.has_value()) << nested.error().exceptionMessage();
  EXPECT_EQ(*nested, plain->parent_path() / ".inner.tgz" / "deep.txt");
  EXPECT_EQ(readFile(*nested), "inner");

  // The path ends at the nested archive with no "!" after it, and still the answer is the folder
  // unpacked from it, not the inner.tgz file.
  auto found = fx.getIfExists(url + "!lib/inner.tgz");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, plain->parent_path() / ".inner.tgz");

  EXPECT_THROW((void)fx.get(url + "!../../escape"), std::runtime_error);
}

TEST(ArchiveCacheTest, GetIfExists) {
  Fixture fx;
  // A lookup does not download, so there is no content to inspect when the suffix tells nothing.
  // That is an error, whereas a known type that is not unpacked yet gives an empty optional, as
  // `before` shows below.
  auto unknown = fx.getIfExists("file:/somewhere/archive");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_NE(unknown.error().exceptionMessage().find("Cannot get archive format from URL for file:/somewhere/archive"),
            std::string::npos);
  const std::string url = fx.tgz("jdk.tgz");
  auto before = fx.getIfExists(url);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(*before, std::nullopt);
  auto got = fx.get(url);
  ASSERT_TRUE(got.has_value());
  auto after = fx.getIfExists(url);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after, std::optional<fs::path>(*got));
  EXPECT_EQ(fx.unArchiver->runs, 1);
}

TEST(ArchiveCacheTest, EqualityFieldByField) {
  TempDir dir("archive-cache-eq");
  // One download cache is shared by the records, so that those compared below differ in nothing
  // but the field under test.
  const FileCache files = FileCache::apply(dir / "downloads").value();
  const ArchiveCache a(dir / "archives", files, std::make_shared<UnArchiver::DefaultUnArchiver>(),
                       std::make_shared<UnArchiver::DefaultUnArchiver>());
  // Two default unarchivers are interchangeable: equal records, equal hashes.
  const ArchiveCache same(dir / "archives", files, std::make_shared<UnArchiver::DefaultUnArchiver>(),
                          std::make_shared<UnArchiver::DefaultUnArchiver>());
  EXPECT_EQ(a, same);
  EXPECT_EQ(a.hashCode(), same.hashCode());
  EXPECT_NE(a, a.withCache(files.withRetry(files.retry() + 1)));
  EXPECT_EQ(a.withCache(files), a);
  EXPECT_EQ(a.withCache(files).shortPathDirectory(), std::nullopt);
  // `withCache` has to carry over the fields it does not replace; a short path folder that is set
  // makes a dropped field visible.
  const ArchiveCache shortened(dir / "archives", files, a.unArchiver(), a.openStream(), dir / "short");
  EXPECT_EQ(shortened.withCache(files).shortPathDirectory(), std::optional<fs::path>(dir / "short"));
}

TEST(ArchiveCacheTest, TextFormNamesTheSixFields) {
  TempDir dir("archive-cache-text");
  const FileCache files = FileCache::apply(dir / "downloads").value();
  const ArchiveCache plain(dir / "archives", files, std::make_shared<UnArchiver::DefaultUnArchiver>(),
                           std::make_shared<UnArchiver::DefaultUnArchiver>());
  EXPECT_EQ(plain.toString(), "ArchiveCache(" + (dir / "archives").string() + ", " + files.toString() +
                                  ", DefaultUnArchiver, DefaultUnArchiver, None, Sync)");
  EXPECT_EQ(plain.productArity(), 6);
  // CountingUnArchiver uses a DefaultUnArchiver but does not derive from it, so it fails the cast
  // in `isDefault` and is printed with its address. The address differs between runs, which is why
  // just the text around it is compared.
  const auto counting = std::make_shared<CountingUnArchiver>();
  const std::string text =
      ArchiveCache(dir / "archives", files, counting, plain.openStream(), dir / "s").toString();
  EXPECT_NE(text.find(", UnArchiver@"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(", DefaultUnArchiver, Some(" + (dir / "s").string() + "), Sync)")) << text;
}

TEST(ArchiveCacheTest, FailuresOfTheCallAndOfTheDownload) {
  Fixture fx;
  // Without a protocol the URL cannot be mapped to a folder, so the call itself fails and no task
  // exists to run. The missing file below gets past this step and fails in the download instead.
  EXPECT_FALSE(fx.cache().get(core::Artifact::apply("no-protocol/jdk.tgz")).has_value());
  auto missing = fx.get("file:" + (fx.dir / "missing.tgz").string());
  EXPECT_FALSE(missing.has_value());
  // A failed download must leave nothing under the archive root, not even the parent folders of
  // the archive.
  EXPECT_FALSE(fs::exists(fx.dir / "archives" / "file"));
}

TEST(ArchiveCacheTest, DownloadsOverHttp) {
  Fixture fx;
  fx.tgz("served.tgz");
  TestHttpServer server;
  server.put("/jdk/served.tgz", {.body = readFile(fx.dir / "served.tgz"), .lastModified = "Sat, 01 Jan 2000 00:00:00 GMT"});
  auto got = fx.get(server.url("/jdk/served.tgz"));
  ASSERT_TRUE(got.has_value()) << got.error().exceptionMessage();
  EXPECT_EQ(readFile(*got / "bin" / "tool"), "#!/bin/sh\necho tool\n");
  ASSERT_EQ(fx.get(server.url("/jdk/served.tgz")), got);
  EXPECT_EQ(fx.unArchiver->runs, 1);
}

TEST(ArchiveCacheTest, ConcurrentRequestsUnpackOnceAndKeepAFolderThatBecameCurrent) {
  Fixture fx;
  const std::string url = fx.tgz("shared.tgz");
  auto many = [&] {
    // The vector has its four elements before the first thread starts and does not grow, so the
    // references stay valid, and each thread writes to an element of its own without a lock.
    std::vector<std::expected<fs::path, ArtifactError>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&] { r = fx.get(url); });
    for (auto& t : threads) t.join();
    return results;
  };
  auto first = many();
  for (const auto& r : first) {
    ASSERT_TRUE(r.has_value()) << r.error().exceptionMessage();
    EXPECT_EQ(*r, *first.front());
  }
  EXPECT_EQ(fx.unArchiver->runs, 1);

  // All four may find the folder stale; only the first to get the lock replaces it.
  ASSERT_EQ(sh("touch -d '2022-02-02' " + q(fx.dir / "shared.tgz")), 0);
  for (const auto& r : many()) ASSERT_EQ(r, first.front());
  EXPECT_EQ(fx.unArchiver->runs, 2);
  EXPECT_TRUE(sameTime(*first.front(), fx.dir / "shared.tgz"));
}

// The system's JDK links its configuration into /etc and some libraries into the system's
// own folders, which no unpacked archive may reach: those links are refused naming them, and
// the JDK with copies in their place unpacks and runs, its other links kept as links.
TEST(ArchiveCacheTest, TheInstalledJdkUnpacksAndRuns) {
  // The path is resolved first because default-java may itself be a link, and the comparisons
  // below need the real folder as their base.
  const fs::path java = fs::canonical("/usr/lib/jvm/default-java");
  Fixture fx;
  // Names as tar takes them: from the folder holding the JDK.
  std::set<fs::path> leaving, copied;
  std::string leavingList, copiedList;
  for (auto it = fs::recursive_directory_iterator(java); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_symlink()) continue;
    const fs::path text = fs::read_symlink(it->path());
    // Works out on the text alone where a link leads. From lib, the link text "../../b" gives
    // "../b" relative to the JDK and counts as leaving, while "../conf/b" gives "conf/b" and
    // stays. An absolute link counts as leaving wherever it points.
    const fs::path reached = (it->path().parent_path() / text).lexically_normal().lexically_relative(java);
    if (!text.is_absolute() && !reached.empty() && *reached.begin() != "..") continue;
    const fs::path name = java.filename() / it->path().lexically_relative(java);
    leaving.insert(name);
    leavingList += name.string() + "\n";
    std::error_code ec;
    if (!fs::is_regular_file(it->path(), ec)) continue;  // dangling: left out
    copied.insert(name);
    copiedList += name.string() + "\n";
  }
  // With nothing to copy, this JDK would not exercise the replacement of links by files, and the
  // checks below would prove little.
  ASSERT_FALSE(copied.empty());
  const fs::path leavingFile = fx.dir.write("leaving", leavingList);
  const fs::path copiedFile = fx.dir.write("copied", copiedList);
  const fs::path links = fx.dir / "links.tar";
  ASSERT_EQ(sh("tar -C " + q(java.parent_path()) + " -cf " + q(links) + " -T " + q(leavingFile)), 0);
  try {
    (void)fx.get("file:" + links.string());
    ADD_FAILURE() << "unpacked links leaving the JDK";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(", which is outside the target directory"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Entry " + java.filename().string() + "/"), std::string::npos) << e.what();
  }

  // The tree without those links, then the files they lead to in their place.
  const fs::path tarball = fx.dir / "jdk.tar";
  // The second tar call appends to the first archive, which is why it is not compressed, and its
  // "h" option stores the file a link leads to instead of the link.
  ASSERT_EQ(sh("tar -C " + q(java.parent_path()) + " -cf " + q(tarball) + " --exclude-from=" + q(leavingFile) + " " +
               q(java.filename()) + " && tar -C " + q(java.parent_path()) + " -rhf " + q(tarball) + " -T " +
               q(copiedFile)),
            0);
  auto home = fx.get("file:" + tarball.string());
  ASSERT_TRUE(home.has_value()) << home.error().exceptionMessage();
  const fs::path unpacked = *home / java.filename();
  EXPECT_EQ(sh(q(unpacked / "bin" / "java") + " -version 2>/dev/null"), 0);
  for (auto it = fs::recursive_directory_iterator(java); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_symlink()) continue;
    const fs::path rel = it->path().lexically_relative(java);
    const fs::path ours = unpacked / rel;
    // Names in `copied` are in `leaving` as well, so this test has to come first; the other way
    // round, the copies would be expected to be absent.
    if (copied.contains(java.filename() / rel)) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ours))) << ours;
      EXPECT_EQ(readFile(ours), readFile(it->path())) << ours;
    } else if (leaving.contains(java.filename() / rel)) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(ours))) << ours;
    } else {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(ours))) << ours;
      EXPECT_EQ(fs::read_symlink(ours), fs::read_symlink(it->path())) << ours;
    }
  }
  ASSERT_EQ(fx.get("file:" + tarball.string()), home);
  // The refused archive of links is one run and the full tree the other; the repeated request just
  // above adds none.
  EXPECT_EQ(fx.unArchiver->runs, 2);
}

// Another process of the same cache root; its output goes to `out`.
pelorand::os::ChildProcess peer(const Fixture& fx, const std::string& url, const fs::path& out, bool hang = false) {
  pelorand::os::ChildSpec spec;
  // The child gets the fixture's folder as its root, so it competes for the same archive folder
  // and lock as this process. The optional "hang" makes it stop partway for the test that kills
  // it.
  spec.command = {ARCHIVE_PEER_PATH, fx.dir.path().string(), url};
  if (hang) spec.command.push_back("hang");
  spec.out = pelorand::os::Stdio::toFile(out);
  spec.err = pelorand::os::Stdio::null();
  return pelorand::os::ChildProcess::start(spec);
}

TEST(ArchiveCacheTest, FourProcessesShareOneUnpacking) {
  Fixture fx;
  const std::string url = fx.tgz("multi.tgz");
  std::vector<pelorand::os::ChildProcess> children;
  // All four are started before the first is waited for, so that they can overlap.
  for (int i = 0; i < 4; ++i) children.push_back(peer(fx, url, fx.dir / ("out" + std::to_string(i))));
  std::set<std::string> paths;
  int unpacked = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(children[static_cast<std::size_t>(i)].waitFor(), 0);
    std::string out = readFile(fx.dir / ("out" + std::to_string(i)));
    paths.insert(out.substr(0, out.find('\n')));
    // The first line of a child's output is the path, and the word "unpacked" marks the child that
    // did the work. The search covers the path too, so neither the folder nor the archive name may
    // contain that word.
    if (out.find("unpacked") != std::string::npos) ++unpacked;
  }
  EXPECT_EQ(paths.size(), 1u);
  EXPECT_EQ(unpacked, 1);
  EXPECT_TRUE(fs::exists(fs::path(*paths.begin()) / "bin" / "tool"));
}

TEST(ArchiveCacheTest, AProcessKilledMidUnpackingLeavesNoFolder) {
  Fixture fx;
  const std::string url = fx.tgz("killed.tgz");
  const fs::path folder = fx.cache().localDir(core::Artifact::apply(url))->folder;
  const fs::path marker = folder.parent_path() / ".killed.tgz.part.extracted";
  auto child = peer(fx, url, fx.dir / "killed-out", true);
  // Bounded so that a child that never gets there fails the test instead of hanging it.
  for (int i = 0; i < 6000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  // Noted before the kill but asserted after `waitFor`, so a failing test does not leave the child
  // running.
  const bool reached = fs::exists(marker);
  ::kill(child.pid(), SIGKILL);
  child.waitFor();
  ASSERT_TRUE(reached);
  EXPECT_FALSE(fs::exists(folder));
  // Whatever the killed process left behind, its lock file or its half-made folder, must not block
  // or spoil the next request.
  auto got = fx.get(url);
  ASSERT_TRUE(got.has_value()) << got.error().exceptionMessage();
  EXPECT_EQ(*got, folder);
  EXPECT_TRUE(fs::exists(folder / "bin" / "tool"));
  EXPECT_FALSE(fs::exists(folder.parent_path() / ".killed.tgz.part"));
}

}  // namespace
}  // namespace pelorand::cache::archive

namespace {
// One folder for every sample: the record holds the path only.
const std::filesystem::path& sampleRoot() {
  static const std::filesystem::path root = std::filesystem::temp_directory_path() / "archive-cache-record-samples";
  return root;
}
// One download cache for every sample: each `FileCache::apply` has a logger of its own.
const pelorand::cache::FileCache& sampleFiles() {
  static const pelorand::cache::FileCache files = pelorand::cache::FileCache::apply(sampleRoot() / "d").value();
  return files;
}
}  // namespace

template <>
struct testing_support::RecordSamples<pelorand::cache::archive::ArchiveCache> {
  using ArchiveCache = pelorand::cache::archive::ArchiveCache;
  using Default = pelorand::cache::archive::UnArchiver::DefaultUnArchiver;
  static ArchiveCache base() {
    // New unarchivers on each call: two results of `base()` are equal just because default parts
    // compare alike whatever their address.
    return ArchiveCache(sampleRoot() / "a", sampleFiles(), std::make_shared<Default>(), std::make_shared<Default>());
  }
  static std::vector<ArchiveCache> changed() {
    const ArchiveCache b = base();
    struct Other final : pelorand::cache::archive::UnArchiver::OpenStream {
      [[nodiscard]] std::expected<std::unique_ptr<pelorand::cache::InputStream>, pelorand::cache::archive::ExtractError> inputStream(
          pelorand::cache::archive::ArchiveType, std::unique_ptr<pelorand::cache::InputStream> s) const override {
        return s;
      }
    };
    // Kept static because parts that are not default compare by address. A new object per call
    // would make two results of `changed()` unequal to each other.
    static const auto otherStream = std::make_shared<Other>();
    struct OtherUnArchiver final : pelorand::cache::archive::UnArchiver {
      [[nodiscard]] std::expected<void, pelorand::cache::archive::ExtractError> extract(pelorand::cache::archive::ArchiveType,
                                                                           const std::filesystem::path&,
                                                                           const std::filesystem::path&,
                                                                           bool) const override {
        return {};
      }
    };
    static const auto otherUnArchiver = std::make_shared<OtherUnArchiver>();
    // Each record differs from `base()` in one field, in the order location, cache, unArchiver,
    // openStream, shortPathDirectory. The sixth field, sync, has a constant text and hash in
    // `recordShape`.
    return {
        ArchiveCache(sampleRoot() / "b", b.cache(), b.unArchiver(), b.openStream()),
        b.withCache(b.cache().withRetry(b.cache().retry() + 1)),
        ArchiveCache(b.location(), b.cache(), otherUnArchiver, b.openStream()),
        ArchiveCache(b.location(), b.cache(), b.unArchiver(), otherStream),
        ArchiveCache(b.location(), b.cache(), b.unArchiver(), b.openStream(), sampleRoot() / "short"),
    };
  }
};

namespace testing_support {
using ArchiveRecords = ::testing::Types<pelorand::cache::archive::ArchiveCache>;
// The specialization of RecordSamples has to stand above this line, since the suite's use of the
// samples must not come before it is declared.
INSTANTIATE_TYPED_TEST_SUITE_P(ArchiveCache, RecordContract, ArchiveRecords);
}  // namespace testing_support
