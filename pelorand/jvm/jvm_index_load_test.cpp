#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "pelorand/cache/recording_cache_logger.h"
#include "pelorand/jvm/jar_file.h"
#include "pelorand/jvm/jvm_index.h"
#include "testing/temp_dir.h"

namespace pelorand::jvm {
namespace {

namespace fs = std::filesystem;

const std::string kPlatformEntry = "pelorand/jvm/indices/v1/linux-amd64.json";
const std::string kFull = R"({"linux": {"amd64": {"jdk@temurin": {"17.0.1": "tgz+https://x/full.tgz"}}}})";
const std::string kShort = R"({"temurin": {"17.0.2": "tgz+https://x/short.tgz"}})";

// A local Maven-layout folder of index JARs, each made with the real `zip`, and a fetcher
// that gives the loader the JAR of the requested module and version, as a fetch would.
class JvmIndexLoadTest : public ::testing::Test {
 protected:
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
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return jar;
  }

  ModuleFetcher fetcher(std::optional<std::string> reconciled = "from-resolution") const {
    return [this, reconciled](const core::Module& module, const version::VersionConstraint& constraint)
               -> std::expected<FetchedModule, IndexError> {
      const fs::path jar = jarPath(module, constraint.asString());
      if (!fs::exists(jar)) return std::unexpected(IndexError("not found: " + module.repr() + ":" + constraint.asString()));
      return FetchedModule{{jar}, reconciled ? reconciled : std::nullopt};
    };
  }

  [[nodiscard]] std::expected<JvmIndex, IndexError> load(const std::string& version, std::optional<std::string> reconciled = "1") {
    return JvmIndex::load(logger_, fetcher(reconciled), JvmChannel::module(module_, version), "linux", "amd64");
  }

  testing_support::TempDir dir_;
  core::Module module_ = JvmChannel::centralModule("linux", "amd64");
  std::shared_ptr<cache::RecordingCacheLogger> logger_ = std::make_shared<cache::RecordingCacheLogger>();
};

TEST_F(JvmIndexLoadTest, BothEntriesReadsOnlyThePlatformOne) {
  // index.json is broken here: reading it would fail the load.
  makeJar("1", {{"index.json", "{broken"}, {kPlatformEntry, kShort}});
  auto index = load("1");
  ASSERT_TRUE(index.has_value()) << index.error().chain();
  EXPECT_EQ(index->jdkNamePrefix(), "");
  EXPECT_EQ(index->content(),
            (JvmIndex::Content{{"linux", {{"amd64", {{"temurin", {{"17.0.2", "tgz+https://x/short.tgz"}}}}}}}}));
  auto entries = index->lookup("temurin", "17", "linux", "amd64");
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->back().url(), "https://x/short.tgz");
  EXPECT_EQ(logger_->events(), (std::vector<std::string>{"init(None)", "pickedModuleVersion(" + module_.repr() + ", 1)",
                                                          "stop()"}));
}

TEST_F(JvmIndexLoadTest, OnlyTheFullIndex) {
  makeJar("1", {{"index.json", kFull}});
  auto index = load("1");
  ASSERT_TRUE(index.has_value()) << index.error().chain();
  EXPECT_EQ(index->jdkNamePrefix(), "jdk@");
  auto entries = index->lookup("temurin", "17", "linux", "amd64");
  ASSERT_TRUE(entries.has_value()) << entries.error();
  EXPECT_EQ(entries->back().url(), "https://x/full.tgz");
}

TEST_F(JvmIndexLoadTest, FailureChains) {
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
      EXPECT_EQ(index.error().cause->message.substr(0, c.causePrefix.size()), c.causePrefix) << c.version;
    }
  }
  auto empty = load("null");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->content(), (JvmIndex::Content{{"linux", {{"amd64", {}}}}}));
}

TEST_F(JvmIndexLoadTest, NoFilesAndUnknownPickedVersion) {
  const ModuleFetcher nothing = [](const core::Module&, const version::VersionConstraint&)
      -> std::expected<FetchedModule, IndexError> { return FetchedModule{{}, std::nullopt}; };
  auto index = JvmIndex::load(logger_, nothing, JvmChannel::module(module_, "1"), "linux", "amd64");
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().chain(),
            "No index found in " + module_.repr() + ": caused by: " + kPlatformEntry + " or index.json not found in ");
  EXPECT_EQ(logger_->eventsStartingWith("pickedModuleVersion"),
            (std::vector<std::string>{"pickedModuleVersion(" + module_.repr() + ", [unknown])"}));
}

TEST_F(JvmIndexLoadTest, LaterFilesAreTriedOnlyAfterOnesWithoutCandidates) {
  const fs::path first = makeJar("a", {{"readme.txt", "x"}});
  const fs::path second = makeJar("b", {{"index.json", kFull}});
  const ModuleFetcher two = [&](const core::Module&, const version::VersionConstraint&)
      -> std::expected<FetchedModule, IndexError> { return FetchedModule{{first, second}, "b"}; };
  auto index = JvmIndex::load(nullptr, two, JvmChannel::module(module_, "b"), "linux", "amd64");
  ASSERT_TRUE(index.has_value()) << index.error().chain();
  EXPECT_EQ(index->jdkNamePrefix(), "jdk@");

  // A file that is no zip archive fails the load with its own error.
  const fs::path notZip = dir_.path() / "not.jar";
  std::ofstream(notZip) << "plain text";
  const ModuleFetcher bad = [&](const core::Module&, const version::VersionConstraint&)
      -> std::expected<FetchedModule, IndexError> { return FetchedModule{{notZip, second}, "b"}; };
  auto failed = JvmIndex::load(nullptr, bad, JvmChannel::module(module_, "b"), "linux", "amd64");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find(notZip.string()), std::string::npos) << failed.error().message;
}

TEST_F(JvmIndexLoadTest, OversizedEntryIsRefusedNotRead) {
  const fs::path jar = makeJar("big", {{kPlatformEntry, std::string(200000, ' ') + "null"}});
  auto small = JarFile::read(jar, kPlatformEntry, 100000);
  ASSERT_FALSE(small.has_value());
  EXPECT_TRUE(small.error().tooLarge);
  auto whole = JarFile::read(jar, kPlatformEntry, 300000);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->size(), 200004u);
  auto names = JarFile::entryNames(jar);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::string>{"META-INF/MANIFEST.MF", kPlatformEntry}));
}

TEST_F(JvmIndexLoadTest, FileChannel) {
  const fs::path file = dir_.path() / "index.json";
  std::ofstream(file) << kFull;
  auto index = JvmIndex::load(nullptr, fetcher(), JvmChannel::FromFile{file});
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->jdkNamePrefix(), "jdk@");
  auto missing = JvmIndex::load(nullptr, fetcher(), JvmChannel::FromFile{dir_.path() / "none.json"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message.rfind("Error while reading " + (dir_.path() / "none.json").string(), 0), 0u);
}

}  // namespace
}  // namespace pelorand::jvm
