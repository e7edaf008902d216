// The fixture repository under testdata/repo, in the default layout, resolved by the engine
// through an Ivy repository over a small file: fetch that also lists folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/variant_error.h"
#include "pelorand/ivy/ivy_repository.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "pelorand/util/async/thread_pool.h"

namespace pelorand::ivy {
namespace {

namespace fs = std::filesystem;
using version::VersionConstraint;

util::ThreadPool& pool() {
  static util::ThreadPool p(4, "ivy-resolve");
  return p;
}

// The folder comes from a macro that the build has to define as a string.
const fs::path kRoot = fs::path(VORN_TESTDATA) / "repo";

// file: URLs only: a file's text, or for ".../.links" the folder's entries sorted, folders
// with a trailing "/". Every URL asked for is kept.
class FileFetch {
 public:
  // The function keeps a pointer to this object, so the object must outlive the resolution that
  // uses it.
  core::Fetch function() {
    return [this](const core::Artifact& artifact) {
      using E = util::EitherT<std::string, std::string>;
      const std::string& url = artifact.url();
      {
        // The lock is held for the record alone, so files can be read side by side. Recording
        // comes before the checks, which means refused and missing URLs are kept too.
        std::lock_guard lock(mutex_);
        urls_.push_back(url);
      }
      if (!url.starts_with("file:")) return E::FromEither::apply(std::unexpected("not a file: URL " + url));
      std::string path = url.substr(5);
      if (path.ends_with("/.links")) {
        // Cuts the six characters of ".links" and leaves the slash, so "/r/m/.links" becomes
        // "/r/m/".
        fs::path dir = path.substr(0, path.size() - 6);
        std::error_code ec;
        // The error_code form reports a failed look-up as false instead of throwing.
        if (!fs::is_directory(dir, ec)) return E::FromEither::apply(std::unexpected("not found: " + dir.string()));
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
          names.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
        }
        // A directory iterator gives no fixed order, so sorting keeps the listing the same on
        // different machines.
        std::sort(names.begin(), names.end());
        // Like the parent links of a served listing page.
        std::string out = "../\n./\n";
        for (const auto& n : names) out += n + "\n";
        return E::point(out);
      }
      std::ifstream in(path, std::ios::binary);
      if (!in) return E::FromEither::apply(std::unexpected("not found: " + path));
      std::stringstream text;
      text << in.rdbuf();
      return E::point(text.str());
    };
  }
  std::vector<std::string> urls() {
    std::lock_guard lock(mutex_);
    return urls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> urls_;
};

core::Dependency root(const std::string& org, const std::string& name, const std::string& version) {
  return core::Dependency::apply(core::Module::apply(core::Organization(org), core::ModuleName(name)),
                                 VersionConstraint(version));
}

struct Resolved {
  std::vector<std::string> modules;
  std::vector<std::string> classPath;
  std::vector<std::string> errors;
  std::vector<std::string> listingErrors;  // dependencies whose files cannot be listed
};

// Runs a full resolution for one root dependency and flattens the outcome into strings. Failures
// are gathered as data instead of ending the test, so a test can check what was resolved and what
// was refused side by side.
Resolved resolve(const core::Dependency& dependency, FileFetch& files) {
  auto repo = IvyRepository::parse("file:" + kRoot.string() + "/[defaultPattern]", {});
  EXPECT_TRUE(repo);
  std::vector<std::shared_ptr<const core::Repository>> repositories{*repo};
  auto fetch = resolution::ResolutionProcess::fetch0(repositories, files.function(), {});
  auto done = resolution::ResolutionProcess::apply(resolution::Resolution().withRootDependencies({dependency}))
                  .run0(fetch, 100)
                  .unsafeRun(pool());
  Resolved out;
  const std::string prefix = "file:" + kRoot.string() + "/";
  for (const auto& d : done.orderedDependencies()) {
    out.modules.push_back(d.module().repr() + ":" + d.versionConstraint().asString());
    // The cache is keyed by the constraint as asked for, such as [1.0,2.0), and not by the version
    // chosen. A dependency that failed has no entry; it stays in modules but adds no files.
    const auto* found = done.projectCache0().find({d.module(), d.versionConstraint()});
    if (!found) continue;
    core::ArtifactList listed;
    try {
      // Asks the repository that supplied the project. If this throws, listed stays empty, so the
      // dependency adds its message and no files, and the loop carries on with the others.
      listed = found->source->artifacts(d, found->project, std::nullopt);
    } catch (const core::DependencyError& e) {
      out.listingErrors.push_back(e.what());
    }
    for (const auto& [publication, artifact] : listed) {
      std::string url = artifact.url();
      // Strips the machine's own root so that expected paths can be written relative to the
      // repository.
      if (url.starts_with(prefix)) url = url.substr(prefix.size());
      out.classPath.push_back(url + (artifact.changing() ? " (changing)" : ""));
    }
  }
  for (const auto& [key, messages] : done.errors0()) {
    std::string text = key.first.repr() + ":" + key.second.asString();
    for (const auto& m : messages) text += " | " + m;
    out.errors.push_back(text);
  }
  return out;
}

// modules shows the constraints as asked for and classPath the versions they led to: [1.0,2.0)
// picks util 1.5, and latest.integration picks newest 1.3-SNAPSHOT, which is marked as changing.
TEST(IvyResolutionTest, FixtureRepositoryToClassPath) {
  FileFetch files;
  auto got = resolve(root("org.example", "app", "1.0"), files);
  EXPECT_TRUE(got.errors.empty()) << ::testing::PrintToString(got.errors);
  EXPECT_TRUE(got.listingErrors.empty()) << ::testing::PrintToString(got.listingErrors);
  EXPECT_EQ(got.modules,
            (std::vector<std::string>{"org.example:app:1.0", "org.example:core:1.0", "org.example:util:[1.0,2.0)",
                                      "org.example:scalalib;scalaVersion=2.13:1.0", "org.example:snap:1.1-SNAPSHOT",
                                      "org.example:newest:latest.integration", "org.example:shared:2.0"}));
  EXPECT_EQ(got.classPath, (std::vector<std::string>{
                               "org.example/app/1.0/jars/app.jar",
                               "org.example/app/1.0/srcs/app-sources.jar",
                               "org.example/core/1.0/jars/core.jar",
                               "org.example/util/1.5/jars/util.jar",
                               "org.example/scalalib/scala_2.13/1.0/jars/scalalib_2.13.jar",
                               "org.example/snap/1.1-SNAPSHOT/jars/snap.jar (changing)",
                               "org.example/newest/1.3-SNAPSHOT/jars/newest.jar (changing)",
                               "org.example/shared/2.0/jars/shared.jar",
                           }));
  // Ivy versions are found through folder listings, so a Maven metadata file must not even be
  // asked for.
  for (const auto& url : files.urls()) EXPECT_EQ(url.find("maven-metadata"), std::string::npos) << url;
}

// The root has a publication with a climbing name and a dependency whose organisation attribute
// climbs. The first shows up as a listing error and the second as a resolution error, while climb
// is still resolved and listed.
TEST(IvyResolutionTest, TraversalIsRefusedAndNothingOutsideTheRootIsRead) {
  FileFetch files;
  auto got = resolve(root("org.example", "sneaky", "1.0"), files);
  // The publication named "../evil" fails the listing of sneaky's files as a whole.
  EXPECT_EQ(got.classPath, (std::vector<std::string>{"org.example/climb/1.0/jars/climb.jar"}));
  EXPECT_EQ(got.listingErrors,
            (std::vector<std::string>{"Cannot list the files of org.example:sneaky:1.0: artifact ../evil contains invalid '..'"}));
  EXPECT_EQ(got.modules, (std::vector<std::string>{"org.example:sneaky:1.0", "org.example:shared;organisation=../../x:1.0",
                                                    "org.example:climb:latest.release"}));
  EXPECT_EQ(got.errors, (std::vector<std::string>{
                            "org.example:shared;organisation=../../x:1.0 | organisation ../../x contains invalid '..'"}));
  const std::string prefix = "file:" + kRoot.string() + "/";
  // The record holds failed requests too, so this checks what was asked for and not just what was
  // read. An address ending in "/.." has no slash after it, hence the separate check.
  for (const auto& url : files.urls()) {
    EXPECT_TRUE(url.starts_with(prefix)) << url;
    EXPECT_EQ(url.find("/../"), std::string::npos) << url;
    EXPECT_FALSE(url.ends_with("/..")) << url;
  }
}

}  // namespace
}  // namespace pelorand::ivy
