/*
 * Runs index loading through the real artifact cache, against Maven repositories on disk and over
 * a local HTTP server. Tests that need an index publish a small POM and JAR, load the index
 * through a task run on the shared runner, and then look up a JDK or inspect the error. The cache,
 * its logger and the temporary folder belong to the fixture, so download and logger counts start
 * afresh in each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pelorand/error/resolution_error.h"
#include "pelorand/api/front_door_test_support.h"
#include "pelorand/jvm/jvm_index.h"
#include "pelorand/api/raised.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

namespace pelorand::jvm {
namespace {

namespace fs = std::filesystem;

// The entry the loader looks for first when asked for linux and amd64; it has to match what
// JvmIndex::platformEntry builds for that pair.
const std::string kPlatformEntry = "pelorand/jvm/indices/v1/linux-amd64.json";

// Index modules published in a Maven layout under `root`: a POM and a JAR made with `zip`.
class JvmIndexFetchTest : public ::testing::Test {
 protected:
  // Gives the path below the repository root without an extension, so that callers can append
  // ".pom" or ".jar". The dots of the organization become folders, and version "0.1" ends the path
  // with "/0.1/<name>-0.1".
  std::string modulePath(const std::string& version) const {
    std::string org(kJvmIndexOrganization);
    for (char& c : org) c = c == '.' ? '/' : c;
    const std::string name = module_.name().value();
    return org + "/" + name + "/" + version + "/" + name + "-" + version;
  }

  // Writes the POM directly, then stages the entries as real files and zips them into the JAR
  // beside it. The HTTP tests publish in the same way and then serve the two files.
  void publish(const fs::path& root, const std::string& version,
               const std::vector<std::pair<std::string, std::string>>& entries) const {
    const fs::path base = root / modulePath(version);
    fs::create_directories(base.parent_path());
    std::ofstream(base.string() + ".pom") << testsupport::pom(module_.repr() + ":" + version);
    // One staging folder per version, so that two versions published by one test do not mix their
    // files.
    const fs::path stage = dir_.path() / ("stage-" + version);
    std::string names;
    for (const auto& [name, content] : entries) {
      fs::create_directories((stage / name).parent_path());
      std::ofstream(stage / name) << content;
      names += " '" + name + "'";
    }
    // Zipping from inside the staging folder makes the entry names relative to it, which is how
    // the loader looks them up. The names go into single quotes, so they must not contain one
    // themselves.
    const std::string cmd = "cd '" + stage.string() + "' && zip -q -X '" + base.string() + ".jar'" + names;
    // A failed assertion leaves only this method; the calling test carries on and fails later at
    // its load.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // Builds the module channel's task and runs it to its end. Passing the platform explicitly keeps
  // the result independent of the machine the test runs on.
  [[nodiscard]] std::expected<JvmIndex, IndexError> load(std::shared_ptr<const core::Repository> repo, const std::string& version) {
    return JvmIndex::load(cache_, {std::move(repo)}, JvmChannel::module(module_, version), "linux", "amd64")
        .unsafeRun(testsupport::runner());
  }

  testing_support::TempDir dir_;
  core::Module module_ = JvmChannel::centralModule("linux", "amd64");
  std::shared_ptr<testsupport::CountingLogger> logger_ = std::make_shared<testsupport::CountingLogger>();
  // Declared after the folder and the logger because members are initialised in this order and the
  // cache needs both.
  cache::FileCache cache_ = testsupport::cacheAt(dir_.path() / "cache").withLogger(logger_);
};

// Version 0.1 holds only the per-platform entry and 0.2 only the full index, so the two loads
// cover both forms. The name prefix tells them apart: it is empty for the first and "jdk@" for the
// second.
TEST_F(JvmIndexFetchTest, FromALocalMavenRepository) {
  const fs::path repo = dir_.path() / "repo";
  publish(repo, "0.1", {{kPlatformEntry, R"({"temurin": {"17.0.2": "tgz+https://x/a.tgz"}})"}});
  publish(repo, "0.2", {{"index.json", R"({"linux": {"amd64": {"jdk@zulu": {"21": "zip+https://x/z.zip"}}}})"}});
  const auto repository = maven::MavenRepository::apply("file://" + repo.string());

  auto first = load(repository, "0.1");
  ASSERT_TRUE(first.has_value()) << first.error().chain();
  EXPECT_EQ(first->jdkNamePrefix(), "");
  // The request "17" is less exact than the key "17.0.2" and still has to find it.
  auto entries = first->lookup("temurin", "17", "linux", "amd64");
  ASSERT_TRUE(entries.has_value()) << entries.error();
  EXPECT_EQ(entries->back().url(), "https://x/a.tgz");

  auto second = load(repository, "0.2");
  ASSERT_TRUE(second.has_value()) << second.error().chain();
  EXPECT_EQ(second->jdkNamePrefix(), "jdk@");
  // Each load has to start the logger at least once, and every start needs its stop, whatever the
  // exact number.
  EXPECT_GE(logger_->inits.load(), 2);
  EXPECT_EQ(logger_->inits.load(), logger_->stops.load());
}

// The repository folder exists but is empty, so it is the resolution that fails. The error must
// still carry the original failure, recoverable by its type and not just as text.
TEST_F(JvmIndexFetchTest, AMissingModuleFailsWithTheResolutionError) {
  const fs::path repo = dir_.path() / "repo";
  fs::create_directories(repo);
  auto index = load(maven::MavenRepository::apply("file://" + repo.string()), "9.9");
  ASSERT_FALSE(index.has_value());
  ASSERT_TRUE(index.error().fetchFailure);
  EXPECT_NE(raisedAs<error::ResolutionError>(index.error().fetchFailure), nullptr) << index.error().message;
}

TEST_F(JvmIndexFetchTest, OverHttp) {
  const fs::path repo = dir_.path() / "served";
  publish(repo, "0.3", {{kPlatformEntry, R"({"temurin": {"17.0.3": "tgz+https://x/h.tgz"}})"}});
  testing_support::TestHttpServer server;
  // The published files are served under the same Maven paths below "/m2", so the repository
  // rooted there finds them as it would on disk.
  for (const std::string ext : {".pom", ".jar"}) {
    // Binary mode, since the JAR's bytes must reach the server unchanged.
    std::ifstream in(repo / (modulePath("0.3") + ext), std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    server.put("/m2/" + modulePath("0.3") + ext, {.body = body.str()});
  }
  auto index = load(maven::MavenRepository::apply(server.url("/m2")), "0.3");
  ASSERT_TRUE(index.has_value()) << index.error().chain();
  auto entries = index->lookup("temurin", "17.0.3", "linux", "amd64");
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->front().url(), "https://x/h.tgz");
}

// An index document at a URL comes through the artifact cache when the task runs: once
// downloaded, a later run reads the cached file; a failed download names the URL; a body
// that is no index fails with the decoder's own error.
TEST_F(JvmIndexFetchTest, UrlChannelThroughTheCache) {
  const std::string full = R"({"linux": {"amd64": {"jdk@zulu": {"21.0.1": "zip+https://x/z.zip"}}}})";
  const std::string notIndex = R"({"linux": []})";
  testing_support::TestHttpServer server;
  server.put("/idx/index.json", {.body = full});
  server.put("/idx/bad.json", {.body = notIndex});

  // No repositories and no platform are needed here: a URL names a whole document. The task is
  // kept so that the loop below can run the same one twice.
  const auto task = JvmIndex::load(cache_, {}, JvmChannel::FromUrl{server.url("/idx/index.json")});
  EXPECT_TRUE(server.requests().empty());
  for (int run = 0; run < 2; ++run) {
    auto index = task.unsafeRun(testsupport::runner());
    ASSERT_TRUE(index.has_value()) << index.error().chain();
    EXPECT_EQ(index->jdkNamePrefix(), "jdk@");
    auto entries = index->lookup("zulu", "21", "linux", "amd64");
    ASSERT_TRUE(entries.has_value()) << entries.error();
    EXPECT_EQ(entries->back().url(), "https://x/z.zip");
  }
  // Two runs but one request: the second run was answered from the cache.
  EXPECT_EQ(server.count("GET", "/idx/index.json"), 1);

  // The first case fails in the download and gets the fetcher's message. The second downloads well
  // but fails in decoding, so its expected text is taken from the decoder itself.
  const struct Case {
    const char* what;
    std::string url;
    std::string messagePrefix;
  } failures[] = {
      {"missing", server.url("/idx/none.json"), "Error while getting " + server.url("/idx/none.json") + ": "},
      {"not an index", server.url("/idx/bad.json"), JvmIndex::fromBytes(notIndex).error()},
  };
  for (const auto& c : failures) {
    auto index = JvmIndex::load(cache_, {}, JvmChannel::FromUrl{c.url}).unsafeRun(testsupport::runner());
    ASSERT_FALSE(index.has_value()) << c.what;
    // Finding the prefix at position 0 means that the message starts with it; what follows a
    // failed download depends on the cache's own error text.
    EXPECT_EQ(index.error().message.rfind(c.messagePrefix, 0), 0u) << c.what << ": " << index.error().message;
    // Neither failure is wrapped, unlike a bad entry in a module's JAR, which becomes the cause of
    // an "Error parsing" error.
    EXPECT_EQ(index.error().cause, nullptr) << c.what;
  }
}

// The module channel's fetch waits for its run as well.
TEST_F(JvmIndexFetchTest, ModuleChannelFetchesNothingBeforeItRuns) {
  const fs::path repo = dir_.path() / "served";
  publish(repo, "0.4", {{kPlatformEntry, R"({"temurin": {"17.0.4": "tgz+https://x/d.tgz"}})"}});
  testing_support::TestHttpServer server;
  for (const std::string ext : {".pom", ".jar"}) {
    std::ifstream in(repo / (modulePath("0.4") + ext), std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    server.put("/m2/" + modulePath("0.4") + ext, {.body = body.str()});
  }
  const auto task = JvmIndex::load(cache_, {maven::MavenRepository::apply(server.url("/m2"))},
                                   JvmChannel::module(module_, "0.4"), "linux", "amd64");
  // Creating the task has sent no request, and the logger has not been started either.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(logger_->inits.load(), 0);
  auto index = task.unsafeRun(testsupport::runner());
  ASSERT_TRUE(index.has_value()) << index.error().chain();
  // The JAR is downloaded once, though the loader gets its path from the fetch and then opens it
  // in a separate step.
  EXPECT_EQ(server.count("GET", "/m2/" + modulePath("0.4") + ".jar"), 1);
}

}  // namespace
}  // namespace pelorand::jvm
