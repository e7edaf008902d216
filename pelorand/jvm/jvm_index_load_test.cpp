/*
 * Tests the loader with fetchers of the fixture's own, which give it local files in place of
 * downloads and count how often they run. The index JARs are made with the real `zip`, so archive
 * reading is exercised too. The tests cover which entry and file is chosen, how errors are
 * wrapped, and that work waits for the task to run. The last part watches file opens through
 * inotify and checks platform detection in a child process.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "pelorand/cache/base/recording_cache_logger.h"
#include "pelorand/jvm/jar_file.h"
#include "pelorand/jvm/jvm_index.h"
#include "pelorand/util/props/system_properties.h"
#include "pelorand/util/async/thread_pool.h"
#include "testing/program_run.h"
#include "testing/temp_dir.h"

namespace pelorand::jvm {
namespace {

namespace fs = std::filesystem;

const std::string kPlatformEntry = "pelorand/jvm/indices/v1/linux-amd64.json";
// The two forms hold different versions and URLs, 17.0.1 with full.tgz and 17.0.2 with short.tgz,
// so a lookup shows which document was read. Only the full form has the platform levels and the
// "jdk@" prefix.
const std::string kFull = R"({"linux": {"amd64": {"jdk@temurin": {"17.0.1": "tgz+https://x/full.tgz"}}}})";
const std::string kShort = R"({"temurin": {"17.0.2": "tgz+https://x/short.tgz"}})";

// A local Maven-layout folder of index JARs, each made with the real `zip`, and a fetcher
// that gives the loader the JAR of the requested module and version, as a fetch would.
class JvmIndexLoadTest : public ::testing::Test {
 protected:
  // Maps a module and version to its place in the layout. makeJar writes there and the module
  // fetcher looks there, so the two agree without passing paths around.
  fs::path jarPath(const core::Module& module, const std::string& version) const {
    fs::path p = dir_.path() / "repo";
    std::string org = module.organization().value();
    for (char& c : org) c = c == '.' ? '/' : c;
    return p / org / module.name().value() / version / (module.name().value() + "-" + version + ".jar");
  }

  // Writes the entries into a staging folder and zips them (in the order given).
  fs::path makeJar(const std::string& version, const std::vector<std::pair<std::string, std::string>>& entries) {
    const fs::path stage = dir_.path() / ("stage-" + version);
    fs::create_directories(stage / "META-INF");
    // Listed first on the command line, so the manifest is also the first entry of the archive,
    // ahead of those the test asked for.
    std::ofstream(stage / "META-INF" / "MANIFEST.MF") << "Manifest-Version: 1.0\n";
    std::string names = "META-INF/MANIFEST.MF";
    for (const auto& [name, content] : entries) {
      fs::create_directories((stage / name).parent_path());
      std::ofstream(stage / name, std::ios::binary) << content;
      names += " '" + name + "'";
    }
    const fs::path jar = jarPath(module_, version);
    fs::create_directories(jar.parent_path());
    const std::string cmd = "cd '" + stage.string() + "' && zip -q -X '" + jar.string() + "' " + names;
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a method
    // that returns the path.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return jar;
  }

  // Fetchers that count their calls: the module's JAR as a fetch would give it, and URLs
  // that name a file under the temporary folder ("file:" + its path).
  IndexFetchers fetchers(std::optional<std::string> reconciled = "from-resolution") const {
    IndexFetchers out;
    // The fetchers hold a pointer to the fixture, so they and the tasks made from them must not
    // outlive the test.
    out.module = [this, reconciled](const core::Module& module, const version::VersionConstraint& constraint) {
      // The counter goes up inside the deferred step, so it counts runs of the fetch and not the
      // building of tasks. That is what lets the tests show that nothing happens early.
      return ModuleTask::delay([this, reconciled, module, constraint]() -> std::expected<FetchedModule, IndexError> {
        ++moduleFetches_;
        const fs::path jar = jarPath(module, constraint.asString());
        // The version asked for is also the name of the JAR, so a version that no test has made,
        // such as "absent", stands for a failed fetch.
        if (!fs::exists(jar)) return std::unexpected(IndexError("not found: " + module.repr() + ":" + constraint.asString()));
        return FetchedModule{{jar}, reconciled ? reconciled : std::nullopt};
      });
    };
    out.url = [this](const std::string& url) {
      return UrlTask::delay([this, url]() -> std::expected<fs::path, IndexError> {
        ++urlFetches_;
        // Drops the five characters of "file:" and leaves the path. Whether the file exists is not
        // checked here; the loader finds out when it reads it.
        return fs::path(url.substr(5));
      });
    };
    out.logger = logger_;
    return out;
  }
  // The fetchers with a module fetch that gives these files.
  IndexFetchers giving(std::vector<fs::path> files, std::optional<std::string> reconciled, bool withLogger) const {
    IndexFetchers out = fetchers();
    // Ignores the module and version it is asked for, so a test can hand over any list of files,
    // including an empty one. These calls are not counted.
    out.module = [files, reconciled](const core::Module&, const version::VersionConstraint&) {
      return ModuleTask::point(FetchedModule{files, reconciled});
    };
    if (!withLogger) out.logger = nullptr;
    return out;
  }

  // Blocks until the task has finished and returns its result. The task is only read, so the same
  // one can be run again.
  [[nodiscard]] static std::expected<JvmIndex, IndexError> run(const JvmIndex::LoadTask& task) { return task.unsafeRun(pool()); }

  [[nodiscard]] std::expected<JvmIndex, IndexError> load(const std::string& version, std::optional<std::string> reconciled = "1") {
    return run(JvmIndex::load(fetchers(reconciled), JvmChannel::module(module_, version), "linux", "amd64"));
  }

  // One pool for all tests of the process, created on first use.
  static util::ThreadPool& pool() {
    static util::ThreadPool p(2, "jvm-index-load");
    return p;
  }

  using ModuleTask = util::Task<std::expected<FetchedModule, IndexError>>;
  using UrlTask = util::Task<std::expected<fs::path, IndexError>>;
  // Atomic because the fetches may run on the pool's threads, and mutable because the const
  // fetcher methods lead to their increments.
  mutable std::atomic<int> moduleFetches_{0};
  mutable std::atomic<int> urlFetches_{0};
  testing_support::TempDir dir_;
  core::Module module_ = JvmChannel::centralModule("linux", "amd64");
  std::shared_ptr<cache::RecordingCacheLogger> logger_ = std::make_shared<cache::RecordingCacheLogger>();
};

TEST_F(JvmIndexLoadTest, BothEntriesReadsOnlyThePlatformOne) {
  // index.json is broken here: reading it would fail the load.
  makeJar("1", {{"index.json", "{broken"}, {kPlatformEntry, kShort}});
  // Success alone shows that index.json was left unread, since decoding it would have failed.
  auto index = load("1");
  ASSERT_TRUE(index.has_value()) << index.error().chain();
  EXPECT_EQ(index->jdkNamePrefix(), "");
  // The short document names no platform; the loader has filed its JDKs under the linux and amd64
  // it was called with.
  EXPECT_EQ(index->content(),
            (JvmIndex::Content{{"linux", {{"amd64", {{"temurin", {{"17.0.2", "tgz+https://x/short.tgz"}}}}}}}}));
  auto entries = index->lookup("temurin", "17", "linux", "amd64");
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->back().url(), "https://x/short.tgz");
  // The pick is logged once, between a start and a stop, with the version reported by the fetch.
  EXPECT_EQ(logger_->events(), (std::vector<std::string>{"init(None)", "pickedModuleVersion(" + module_.repr() + ", 1)",
                                                          "stop()"}));
}

TEST_F(JvmIndexLoadTest, OnlyTheFullIndex) {
  makeJar("1", {{"index.json", kFull}});
  auto index = load("1");
  ASSERT_TRUE(index.has_value()) << index.error().chain();
  // The prefix is found from the document and kept apart, so the lookup below asks for "temurin"
  // although the key is "jdk@temurin".
  EXPECT_EQ(index->jdkNamePrefix(), "jdk@");
  auto entries = index->lookup("temurin", "17", "linux", "amd64");
  ASSERT_TRUE(entries.has_value()) << entries.error();
  EXPECT_EQ(entries->back().url(), "https://x/full.tgz");
}

// Each bad load is checked for its outer message and its cause: an entry that does not decode, a
// JAR without an index, and a failed fetch, whose error passes through unwrapped.
TEST_F(JvmIndexLoadTest, FailureChains) {
  // The full index in this JAR is good, yet the load has to fail: a broken platform entry does not
  // fall back to it.
  const fs::path badPlatform = makeJar("bad", {{"index.json", kFull}, {kPlatformEntry, R"({"temurin": 1})"}});
  const fs::path neither = makeJar("neither", {{"other.json", kFull}});
  const fs::path nullDoc = makeJar("null", {{kPlatformEntry, "null"}});
  const struct {
    std::string version;
    std::string message;
    std::string causePrefix;  // empty: no cause
  } cases[] = {
      {"bad", "Error parsing " + badPlatform.string() + "!" + kPlatformEntry, "expected '{' or null"},
      {"neither", "No index found in " + module_.repr(),
       kPlatformEntry + " or index.json not found in " + neither.string()},
      {"absent", "not found: " + module_.repr() + ":absent", ""},
  };
  for (const auto& c : cases) {
    auto index = load(c.version);
    ASSERT_FALSE(index.has_value()) << c.version;
    EXPECT_EQ(index.error().message, c.message) << c.version;
    if (c.causePrefix.empty()) {
      EXPECT_EQ(index.error().cause, nullptr) << c.version;
    } else {
      ASSERT_NE(index.error().cause, nullptr) << c.version;
      // Only the start is compared, as the decoder may add details after it.
      EXPECT_EQ(index.error().cause->message.substr(0, c.causePrefix.size()), c.causePrefix) << c.version;
    }
  }
  // A document that is just null is no failure. It gives an index with the requested platform
  // present and no JDKs under it.
  auto empty = load("null");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->content(), (JvmIndex::Content{{"linux", {{"amd64", {}}}}}));
}

// With an empty list the search ends at once, so the message stops after "not found in " with no
// file named. The missing version is logged as "[unknown]", and the pick is logged even though the
// load then fails.
TEST_F(JvmIndexLoadTest, NoFilesAndUnknownPickedVersion) {
  auto index = run(JvmIndex::load(giving({}, std::nullopt, true), JvmChannel::module(module_, "1"), "linux", "amd64"));
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().chain(),
            "No index found in " + module_.repr() + ": caused by: " + kPlatformEntry + " or index.json not found in ");
  EXPECT_EQ(logger_->eventsStartingWith("pickedModuleVersion"),
            (std::vector<std::string>{"pickedModuleVersion(" + module_.repr() + ", [unknown])"}));
}

TEST_F(JvmIndexLoadTest, LaterFilesAreTriedOnlyAfterOnesWithoutCandidates) {
  const fs::path first = makeJar("a", {{"readme.txt", "x"}});
  const fs::path second = makeJar("b", {{"index.json", kFull}});
  // The first JAR opens well but holds neither entry, so the search goes on to the second. No
  // logger is set here, which the loader must also accept.
  auto index = run(JvmIndex::load(giving({first, second}, "b", false), JvmChannel::module(module_, "b"), "linux", "amd64"));
  ASSERT_TRUE(index.has_value()) << index.error().chain();
  EXPECT_EQ(index->jdkNamePrefix(), "jdk@");

  // A file that is no zip archive fails the load with its own error.
  const fs::path notZip = dir_.path() / "not.jar";
  std::ofstream(notZip) << "plain text";
  // The second file would load, but the search stops at the broken one: only a file without
  // candidates is passed over.
  auto failed = run(JvmIndex::load(giving({notZip, second}, "b", false), JvmChannel::module(module_, "b"), "linux", "amd64"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find(notZip.string()), std::string::npos) << failed.error().message;
}

TEST_F(JvmIndexLoadTest, OversizedEntryIsRefusedNotRead) {
  // 200000 spaces and the four letters of "null" make 200004 bytes, over the first limit below and
  // under the second. The padding compresses well, so the JAR itself stays small and the limit has
  // to apply to the unpacked size.
  const fs::path jar = makeJar("big", {{kPlatformEntry, std::string(200000, ' ') + "null"}});
  auto opened = JarFile::open(jar);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  auto small = opened->read(kPlatformEntry, 100000);
  ASSERT_FALSE(small.has_value());
  EXPECT_TRUE(small.error().tooLarge);
  auto whole = opened->read(kPlatformEntry, 300000);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->size(), 200004u);
  // The names come in the order in which they were zipped.
  EXPECT_EQ(opened->entryNames(), (std::vector<std::string>{"META-INF/MANIFEST.MF", kPlatformEntry}));
  auto missing = opened->read("none.json", 100);
  ASSERT_FALSE(missing.has_value());
  // A missing entry must not count as too large, since the loader uses that flag to decide how to
  // wrap the error.
  EXPECT_FALSE(missing.error().tooLarge);
}

TEST_F(JvmIndexLoadTest, FileAndUrlChannelsReadAFullDocument) {
  const fs::path file = dir_.path() / "index.json";
  std::ofstream(file) << kFull;
  const fs::path broken = dir_.path() / "broken.json";
  std::ofstream(broken) << R"({"linux": 1})";
  // Taken from the decoder itself, so the cases check that its text arrives unchanged without
  // repeating the wording here.
  const std::string decoderError = JvmIndex::fromBytes(R"({"linux": 1})").error();
  const fs::path none = dir_.path() / "none.json";
  const struct Case {
    const char* what;
    JvmChannel::Channel channel;
    std::string error;  // empty: loads
  } cases[] = {
      {"file", JvmChannel::FromFile{file}, ""},
      {"file, not a document", JvmChannel::FromFile{broken}, decoderError},
      {"file missing", JvmChannel::FromFile{none}, "Error while reading " + none.string() + ": "},
      {"url", JvmChannel::FromUrl{"file:" + file.string()}, ""},
      {"url, not a document", JvmChannel::FromUrl{"file:" + broken.string()}, decoderError},
  };
  for (const auto& c : cases) {
    // No platform is passed, as a whole document needs none.
    auto index = run(JvmIndex::load(fetchers(), c.channel));
    if (c.error.empty()) {
      ASSERT_TRUE(index.has_value()) << c.what << ": " << index.error().chain();
      EXPECT_EQ(index->jdkNamePrefix(), "jdk@") << c.what;
      // The lookup is used unchecked here; the check above only shows that the document loaded.
      EXPECT_EQ(index->lookup("temurin", "17", "linux", "amd64")->back().url(), "https://x/full.tgz") << c.what;
      continue;
    }
    ASSERT_FALSE(index.has_value()) << c.what;
    // The decoder's error itself, without the module channel's wrapping.
    EXPECT_EQ(index.error().message.rfind(c.error, 0), 0u) << c.what << ": " << index.error().message;
    EXPECT_EQ(index.error().cause, nullptr) << c.what;
  }
  EXPECT_EQ(moduleFetches_.load(), 0);
  // Two of the cases use a URL, and each is fetched once. The file cases go through no fetcher.
  EXPECT_EQ(urlFetches_.load(), 2);
}

// Every channel is a deferred task: nothing is fetched or read when `load` returns, and every
// run fetches and reads again.
TEST_F(JvmIndexLoadTest, NothingIsFetchedOrReadBeforeTheTaskRuns) {
  makeJar("1", {{kPlatformEntry, kShort}});
  const fs::path later = dir_.path() / "later.json";
  // All three tasks are made before the document at `later` exists, so loading any earlier would
  // fail.
  const auto fromModule = JvmIndex::load(fetchers(), JvmChannel::module(module_, "1"), "linux", "amd64");
  const auto fromUrl = JvmIndex::load(fetchers(), JvmChannel::FromUrl{"file:" + later.string()});
  const auto fromFile = JvmIndex::load(fetchers(), JvmChannel::FromFile{later});
  EXPECT_EQ(moduleFetches_.load(), 0);
  EXPECT_EQ(urlFetches_.load(), 0);
  EXPECT_TRUE(logger_->events().empty());
  // Written only after the tasks were made: the file and URL channels still find it.
  std::ofstream(later) << kFull;

  // Each task is run once, so the two fetchers are called once each and the file channel calls
  // neither.
  for (const auto* task : {&fromModule, &fromUrl, &fromFile}) {
    auto index = run(*task);
    ASSERT_TRUE(index.has_value()) << index.error().chain();
  }
  EXPECT_EQ(moduleFetches_.load(), 1);
  EXPECT_EQ(urlFetches_.load(), 1);
  // The loader keeps no result from the first run: the same task calls the fetcher again and logs
  // the picked version again.
  ASSERT_TRUE(run(fromModule).has_value());
  EXPECT_EQ(moduleFetches_.load(), 2);
  EXPECT_EQ(logger_->eventsStartingWith("pickedModuleVersion").size(), 2u);
}

// Counts the opens of one file while it is watched. Reads and closes are watched too, so that
// two opens never arrive as identical events in a row (which the kernel folds into one): a
// reader opens the file to read it.
class OpenCount {
 public:
  explicit OpenCount(const fs::path& file) {
    // Non-blocking, so that reading an empty queue returns at once and ends the loop in `opens`
    // instead of waiting for another event.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE) < 0) {
      throw std::runtime_error("cannot watch " + file.string());
    }
  }
  ~OpenCount() { ::close(fd_); }
  // The opens since the last call; the events of a finished call are all queued already.
  int opens() const {
    int count = 0;
    // Aligned for the event type, because the bytes are read in place as inotify_event structures.
    // One read can return many of them.
    alignas(inotify_event) char buffer[16384];
    // Reads until the queue is empty, which also resets the count for the next call.
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) ++count;
        // Events vary in length: `len` is the size of the optional name after the fixed part, and
        // must be added to reach the next event.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  int fd_ = -1;
};

TEST_F(JvmIndexLoadTest, EachFetchedFileIsOpenedOnce) {
  const fs::path both = makeJar("both", {{"index.json", kFull}, {kPlatformEntry, kShort}});
  const fs::path full = makeJar("full", {{"index.json", kFull}});
  const fs::path neither = makeJar("neither", {{"other.json", kFull}});
  // The watches start only after the JARs are written, so the opens made by `zip` are not counted.
  OpenCount bothOpens(both), fullOpens(full), neitherOpens(neither);
  // "neither" comes first, so it must be opened to learn that it has no candidate. "both" then
  // supplies the entry names and the chosen entry from a single open.
  auto index = run(JvmIndex::load(giving({neither, both}, "x", false), JvmChannel::module(module_, "x"), "linux", "amd64"));
  ASSERT_TRUE(index.has_value()) << index.error().chain();
  EXPECT_EQ(index->jdkNamePrefix(), "");
  EXPECT_EQ(neitherOpens.opens(), 1);
  EXPECT_EQ(bothOpens.opens(), 1);

  // The fallback to index.json must not cost a second open either: both candidates are checked
  // against the names from the first.
  index = run(JvmIndex::load(giving({full}, "x", false), JvmChannel::module(module_, "x"), "linux", "amd64"));
  ASSERT_TRUE(index.has_value()) << index.error().chain();
  EXPECT_EQ(index->jdkNamePrefix(), "jdk@");
  EXPECT_EQ(fullOpens.opens(), 1);
}

// The platform is settled when `load` is called: an unrecognised one fails the call itself,
// before any task exists. Run in a child of its own by
// JvmIndexLoadTest.AnUnknownPlatformFailsTheCallItself, since the detection happens once per
// process.
constexpr const char* kUnknownPlatformChild = "PELORAND_TEST_UNKNOWN_PLATFORM";

TEST_F(JvmIndexLoadTest, UnknownPlatformChild) {
  // In an ordinary run of the suite the variable is not set and the test skips itself, since the
  // property it sets would stay changed for later tests in the process.
  if (std::getenv(kUnknownPlatformChild) == nullptr) GTEST_SKIP() << "run by AnUnknownPlatformFailsTheCallItself";
  // Must come before the first load that has to detect the architecture, as the detected value is
  // kept for the rest of the process.
  util::SystemProperties::set("os.arch", "sparc");
  makeJar("1", {{kPlatformEntry, kShort}});
  try {
    (void)JvmIndex::load(fetchers(), JvmChannel::module(module_, "1"), "linux");
    ADD_FAILURE() << "an unrecognised architecture gave a task";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unrecognized CPU architecture: sparc");
  }
  // The call failed before it returned a task, so the module fetcher never ran.
  EXPECT_EQ(moduleFetches_.load(), 0);
  // Given names need no detection, nor do the channels of a whole document.
  EXPECT_TRUE(run(JvmIndex::load(fetchers(), JvmChannel::module(module_, "1"), "linux", "amd64")).has_value());
  // A file channel with no platform still loads in this process, because it returns before the
  // detection.
  std::ofstream(dir_.path() / "index.json") << kFull;
  EXPECT_TRUE(run(JvmIndex::load(fetchers(), JvmChannel::FromFile{dir_.path() / "index.json"})).has_value());
}

TEST_F(JvmIndexLoadTest, AnUnknownPlatformFailsTheCallItself) {
  testing_support::ProgramOptions options;
  // /proc/self/exe leads to the running test program, so the child is this same binary, limited by
  // the filter to the one test.
  options.command = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=JvmIndexLoadTest.UnknownPlatformChild"};
  // Setting the variable is what keeps the child test from skipping itself.
  options.environment = testing_support::environmentWith({{kUnknownPlatformChild, "1"}});
  options.workingDir = fs::current_path();
  const auto result = testing_support::runProgram(options);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  // The exit code alone is not enough: a skipped test also ends with 0, but then the summary does
  // not say that 1 test passed.
  EXPECT_NE(result.out.find("[  PASSED  ] 1 test."), std::string::npos) << result.out;
}

}  // namespace
}  // namespace pelorand::jvm
