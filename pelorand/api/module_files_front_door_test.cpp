// The fixture repository of Gradle module files (pelorand/maven/testdata/gradle/repository)
// resolved and downloaded through the front door and the artifact cache, from a file: root
// and from a loopback server serving the same tree: module files consulted give the variant
// graph, without them the POMs give theirs, and the module whose file holds "rejects" fails
// alone while the rest resolves and downloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pelorand/api/artifacts.h"
#include "pelorand/error/resolution_error.h"
#include "pelorand/api/front_door_test_support.h"
#include "pelorand/api/resolve.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

namespace pelorand {
namespace {

namespace fs = std::filesystem;

const std::string kFixture = std::string(VORN_SOURCE_DIR) + "/pelorand/maven/testdata/gradle";
const std::string kRepository = kFixture + "/repository";

using testing_support::readFile;

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
}

core::Dependency app() {
  return core::Dependency::apply(core::Module::apply(core::Organization("org.example"), core::ModuleName("app")),
                                 version::VersionConstraint::apply("1.0"),
                                 core::VariantSelector::ConfigurationBased(core::Configuration("runtime")),
                                 core::MinimizedExclusions::zero(), core::Publication::empty(), false, true);
}

// The same text as the engine-level golden files: modules in class-path order with their
// selectors, the errors with the root written "<repository>", then the artifacts below the root.
std::string graphText(const resolution::Resolution& r, const std::string& root) {
  std::string out;
  for (const auto& d : r.orderedDependencies()) {
    out += "module " + d.module().repr() + ":" + d.versionConstraint().asString() + " " + d.variantSelector().repr() + "\n";
  }
  for (const auto& [key, errors] : r.errors0()) {
    out += "error " + key.first.repr() + ":" + key.second.asString() + ":";
    for (std::string e : errors) {
      replaceAll(e, root, "<repository>");
      out += " " + e;
    }
    out += "\n";
  }
  for (const auto& [dependency, publication, artifact] : r.dependencyArtifacts0(std::nullopt, std::nullopt, true)) {
    std::string url = artifact.url();
    EXPECT_TRUE(url.starts_with(root + "/")) << url;
    out += "artifact " + url.substr(std::min(url.size(), root.size() + 1)) + (artifact.optional() ? " optional" : "") + "\n";
  }
  return out;
}

class ModuleFilesFrontDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : fs::recursive_directory_iterator(kRepository)) {
      if (!entry.is_regular_file()) continue;
      server.put("/repo/" + entry.path().lexically_relative(kRepository).string(), {.body = readFile(entry.path())});
    }
  }
  testing_support::TempDir dir;
  testing_support::TestHttpServer server;
};

TEST_F(ModuleFilesFrontDoor, TheFixtureResolvesAndDownloadsFromEitherRoot) {
  struct Case {
    std::string name;
    bool fromServer;
    bool checkModule;
    std::string golden;
    std::vector<std::string> files;  // the downloaded files, below the root, in class-path order
  };
  const std::vector<std::string> withModules = {"org/example/app/1.0/app-1.0.jar",
                                                "org/example/greeter/2.1.0/greeter-2.1.0.jar",
                                                "org/example/words/1.4/words-1.4.jar",
                                                "org/example/logging/3.0/logging-3.0.jar"};
  const std::vector<std::string> fromPoms = {"org/example/app/1.0/app-1.0.jar", "org/example/greeter/2.1.0/greeter-2.1.0.jar",
                                             "org/example/picky/1.0/picky-1.0.jar", "org/example/words/1.4/words-1.4.jar"};
  const std::vector<Case> cases = {
      {"file: with module files", false, true, "resolution-with-modules.expected", withModules},
      {"file: from POMs", false, false, "resolution-from-poms.expected", fromPoms},
      {"server with module files", true, true, "resolution-with-modules.expected", withModules},
      {"server from POMs", true, false, "resolution-from-poms.expected", fromPoms},
  };
  for (const auto& c : cases) {
    const std::string root = c.fromServer ? server.url("/repo") : "file://" + kRepository;
    const std::size_t before = server.requests().size();
    auto cache = testing_support::cacheAt(dir.path() / ("cache-" + std::to_string(&c - cases.data())));
    auto repo = maven::MavenRepository::apply(root)->withCheckModule(c.checkModule);
    auto result =
        Resolve::apply(cache).withRepositories({repo}).withDependencies({app()}).either(testing_support::runner());

    std::optional<resolution::Resolution> resolution;
    if (c.checkModule) {
      // The module whose file holds "rejects" is one error, for itself alone.
      ASSERT_FALSE(result.has_value()) << c.name;
      auto cant = std::dynamic_pointer_cast<const error::ResolutionError::CantDownloadModule>(result.error());
      ASSERT_TRUE(cant) << c.name << ": " << result.error()->toString();
      EXPECT_EQ(cant->module().repr(), "org.example:picky") << c.name;
      resolution = cant->resolution();
    } else {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error()->toString();
      resolution = *result;
    }
    // The engine-level golden files write the root as "file://<repository>".
    std::string golden = readFile(kFixture + "/" + c.golden);
    replaceAll(golden, "file://<repository>", "<repository>");
    EXPECT_EQ(graphText(*resolution, root), golden) << c.name;

    auto fetched = Artifacts::apply(cache).withResolution(*resolution).eitherResult(testing_support::runner());
    ASSERT_TRUE(fetched.has_value()) << c.name << ": " << fetched.error()->toString();
    std::vector<std::string> files;
    for (const auto& [artifact, file] : fetched->artifacts()) {
      ASSERT_TRUE(artifact.url().starts_with(root + "/")) << artifact.url();
      const std::string relative = artifact.url().substr(root.size() + 1);
      files.push_back(relative);
      // Served files land in the cache; either way the bytes are the repository's.
      if (c.fromServer) {
        EXPECT_TRUE(file.string().starts_with((dir.path() / "cache-").string())) << file;
      }
      EXPECT_EQ(readFile(file), readFile(fs::path(kRepository) / relative)) << c.name << ": " << relative;
    }
    EXPECT_EQ(files, c.files) << c.name;
    if (c.fromServer) {
      // Module files are asked for exactly when they are consulted.
      const auto requests = server.requests();
      const auto moduleRequests = std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                                                [](const auto& r) { return r.path.ends_with(".module"); });
      EXPECT_EQ(moduleRequests > 0, c.checkModule) << c.name;
    }
  }
  // The server saw no request outside the tree.
  for (const auto& request : server.requests()) EXPECT_TRUE(request.path.starts_with("/repo/")) << request.path;
}

}  // namespace
}  // namespace pelorand
