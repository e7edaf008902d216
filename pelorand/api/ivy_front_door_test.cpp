// The Ivy fixture repository (pelorand/ivy/testdata/repo, default layout) resolved and
// downloaded through the front door and the artifact cache, from a file: root and from a
// loopback server serving the same tree with HTML directory pages; version ranges and
// "latest.*" go through those listings. The traversal fixtures never reach outside the root.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pelorand/api/artifacts.h"
#include "pelorand/core/variant_error.h"
#include "pelorand/error/resolution_error.h"
#include "pelorand/api/front_door_test_support.h"
#include "pelorand/ivy/ivy_repository.h"
#include "pelorand/api/resolve.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

namespace pelorand {
namespace {

namespace fs = std::filesystem;

// The same tree plays three parts: the file: root, the source of what the server hands out, and
// the reference that downloaded bytes are compared with. VORN_SOURCE_DIR has to be defined by the
// build.
const fs::path kRoot = fs::path(VORN_SOURCE_DIR) / "pelorand/ivy/testdata/repo";

using testing_support::readFile;

core::Dependency root(const std::string& name, const std::string& version) {
  return core::Dependency::apply(core::Module::apply(core::Organization("org.example"), core::ModuleName(name)),
                                 version::VersionConstraint::apply(version));
}

// One run boiled down to strings, so that both kinds of root can be held against the same
// expectations. When listingError is set, classPath is empty, because the run ends before any file
// is recorded.
struct Outcome {
  std::vector<std::string> modules;
  std::vector<std::string> classPath;  // downloaded files, as their URLs below the root
  std::vector<std::string> errors;     // "module:version | message"
  std::string listingError;            // why the files of a dependency cannot be listed
};

// SetUp publishes the fixture tree on the server; run then resolves one dependency against a given
// root and downloads its files. GoogleTest builds a new fixture object for each test, so the
// request log and the cache folders start empty.
class IvyFrontDoor : public ::testing::Test {
 protected:
  // Every file and, for every folder, a listing page with a parent link, as a web server writes them.
  void SetUp() override {
    serveFolder(kRoot, "/ivy/");
  }
  // Walks the tree depth first. The path given must end in "/", since names are appended directly:
  // "/ivy/" and the folder org.example give "/ivy/org.example/".
  void serveFolder(const fs::path& dirPath, const std::string& at) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dirPath)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory()) {
        // The trailing slash marks the entry as a folder in its link, and matches the path its own
        // page is served under.
        names.push_back(name + "/");
        serveFolder(entry.path(), at + name + "/");
      } else {
        names.push_back(name);
        server.put(at + name, {.body = readFile(entry.path())});
      }
    }
    // directory_iterator gives no particular order; sorting keeps the page the same on all
    // machines.
    std::sort(names.begin(), names.end());
    std::string page = "<html><head><title>Index of " + at + "</title></head><body><h1>Index of " + at +
                       "</h1><pre><a href=\"../\">../</a>\n";
    for (const auto& n : names) page += "<a href=\"" + n + "\">" + n + "</a>\n";
    page += "</pre></body></html>\n";
    server.put(at, {.body = page});
  }

  // Resolves first, then fetches the files of whatever resolution came out, using one cache for
  // both steps. Callers pass a different cache name per root, so that one root's files cannot
  // answer for the other's.
  Outcome run(const std::string& rootUrl, const core::Dependency& dependency, const std::string& cacheName) {
    auto repo = ivy::IvyRepository::parse(rootUrl + "/[defaultPattern]", {});
    EXPECT_TRUE(repo) << (repo ? "" : repo.error());
    // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned, so
    // the early return guards the dereference below.
    if (!repo) return {};
    auto cache = testing_support::cacheAt(dir.path() / cacheName);
    auto result = Resolve::apply(cache)
                      .withRepositories({*repo})
                      .withDependencies({dependency})
                      .either(testing_support::runner());
    // A failed resolution still carries its graph inside ResolutionError, and its modules and
    // errors are reported like those of a success. Any other error leaves nothing to report and
    // fails the test.
    std::optional<resolution::Resolution> resolution;
    if (result) {
      resolution = *result;
    } else if (auto resolutionError = std::dynamic_pointer_cast<const error::ResolutionError>(result.error())) {
      resolution = resolutionError->resolution();
    } else {
      ADD_FAILURE() << result.error()->toString();
      return {};
    }
    Outcome out;
    for (const auto& d : resolution->orderedDependencies()) {
      // The version as requested: "[1.0,2.0)" stays a range here, while the class path shows the
      // 1.5 it led to.
      out.modules.push_back(d.module().repr() + ":" + d.versionConstraint().asString());
    }
    for (const auto& [key, messages] : resolution->errors0()) {
      std::string text = key.first.repr() + ":" + key.second.asString();
      for (const auto& m : messages) text += " | " + m;
      out.errors.push_back(text);
    }
    // Optional so that it can be declared outside the try block and filled within it.
    std::optional<std::expected<Artifacts::Result, FetchErrorPtr>> attempt;
    try {
      attempt = Artifacts::apply(cache).withResolution(*resolution).eitherResult(testing_support::runner());
    } catch (const core::DependencyError& e) {
      // Thrown, where other fetch failures come back in the result; kept as text, since the
      // traversal test expects it.
      out.listingError = e.what();
      return out;
    }
    const auto& fetched = *attempt;
    EXPECT_TRUE(fetched.has_value()) << (fetched ? "" : fetched.error()->toString());
    if (!fetched) return out;
    for (const auto& [artifact, file] : fetched->artifacts()) {
      const std::string& url = artifact.url();
      EXPECT_TRUE(url.starts_with(rootUrl + "/")) << url;
      // Drops the root and its slash, leaving for example "org.example/app/1.0/jars/app.jar". The
      // min keeps substr from throwing when the URL is shorter than the root, as the check above
      // does not stop the run.
      const std::string relative = url.substr(std::min(url.size(), rootUrl.size() + 1));
      EXPECT_EQ(readFile(file), readFile(kRoot / relative)) << relative;
      out.classPath.push_back(relative);
    }
    return out;
  }

  testing_support::TempDir dir;
  testing_support::TestHttpServer server;
};

TEST_F(IvyFrontDoor, FixtureToClassPathFromEitherRoot) {
  const std::vector<std::string> modules = {"org.example:app:1.0",
                                            "org.example:core:1.0",
                                            "org.example:util:[1.0,2.0)",
                                            "org.example:scalalib;scalaVersion=2.13:1.0",
                                            "org.example:snap:1.1-SNAPSHOT",
                                            "org.example:newest:latest.integration",
                                            "org.example:shared:2.0"};
  // In the order of the modules above, with the dynamic versions settled: latest.integration leads
  // to 1.3-SNAPSHOT, and the scalaVersion attribute appears in the folder and file name of
  // scalalib.
  const std::vector<std::string> classPath = {
      "org.example/app/1.0/jars/app.jar",
      "org.example/core/1.0/jars/core.jar",
      "org.example/util/1.5/jars/util.jar",
      "org.example/scalalib/scala_2.13/1.0/jars/scalalib_2.13.jar",
      "org.example/snap/1.1-SNAPSHOT/jars/snap.jar",
      "org.example/newest/1.3-SNAPSHOT/jars/newest.jar",
      "org.example/shared/2.0/jars/shared.jar",
  };
  struct Case {
    std::string name;
    std::string rootUrl;
  };
  const std::vector<Case> cases = {{"file:", "file://" + kRoot.string()}, {"server", server.url("/ivy")}};
  for (const auto& c : cases) {
    const Outcome got = run(c.rootUrl, root("app", "1.0"), "cache-" + c.name);
    EXPECT_TRUE(got.errors.empty()) << c.name << ": " << ::testing::PrintToString(got.errors);
    EXPECT_EQ(got.listingError, "") << c.name;
    EXPECT_EQ(got.modules, modules) << c.name;
    EXPECT_EQ(got.classPath, classPath) << c.name;
  }
  // Only the server run leaves requests. Versions must come from the listing pages, so no Maven
  // metadata may have been asked for.
  for (const auto& request : server.requests()) EXPECT_EQ(request.path.find("maven-metadata"), std::string::npos) << request.path;
}

TEST_F(IvyFrontDoor, TraversalFixturesStayInsideTheRoot) {
  struct Case {
    std::string name;
    std::string rootUrl;
  };
  const std::vector<Case> cases = {{"file:", "file://" + kRoot.string()}, {"server", server.url("/ivy")}};
  for (const auto& c : cases) {
    const Outcome got = run(c.rootUrl, root("sneaky", "1.0"), "cache-" + c.name);
    // The dependency with the climbing organisation stays in the graph and is reported as an
    // error, while its neighbours resolve without one.
    EXPECT_EQ(got.modules, (std::vector<std::string>{"org.example:sneaky:1.0", "org.example:shared;organisation=../../x:1.0",
                                                      "org.example:climb:latest.release"}))
        << c.name;
    EXPECT_EQ(got.errors, (std::vector<std::string>{
                              "org.example:shared;organisation=../../x:1.0 | organisation ../../x contains invalid '..'"}))
        << c.name;
    // Its publication named "../evil" is refused: the download fails naming sneaky, rather
    // than giving a class path without that file.
    EXPECT_EQ(got.listingError, "Cannot list the files of org.example:sneaky:1.0: artifact ../evil contains invalid '..'")
        << c.name;
    EXPECT_TRUE(got.classPath.empty()) << c.name;
  }
  // Without a request the loop below would pass having checked nothing.
  ASSERT_FALSE(server.requests().empty());
  for (const auto& request : server.requests()) {
    EXPECT_TRUE(request.path.starts_with("/ivy/")) << request.path;
    EXPECT_EQ(request.path.find("/../"), std::string::npos) << request.path;
    // Catches percent-encoded dots and slashes too, as "%2E" and "%2F" both begin this way.
    EXPECT_EQ(request.path.find("%2"), std::string::npos) << request.path;
    // The "/../" search misses a path that ends in "..", which has no slash after it.
    EXPECT_FALSE(request.path.ends_with("/..")) << request.path;
  }
}

}  // namespace
}  // namespace pelorand
