// The test-override repository against real files and the real artifact cache.
#include "vorn/launcher/test_overrides_repo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pelorand/cache/file/file_cache.h"
#include "pelorand/util/async/thread_pool.h"
#include "testing/temp_dir.h"
#include "vorn/launcher/test_project.h"

namespace vorn::launcher {
namespace {
namespace fs = std::filesystem;
using namespace pelorand::core;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

Module mod(const std::string& org, const std::string& name) {
  return Module::apply(Organization(org), ModuleName(name));
}

Dependency dep(const Module& module) {
  return Dependency::apply(module, pelorand::version::VersionConstraint("1.0"));
}

// The resolver's fetch function must never be called by this repository.
Fetch failingFetch() {
  // ADD_FAILURE marks the test as failed but does not stop it, so the function still has to return
  // a value; the empty success lets the lookup finish.
  return [](const Artifact& a) -> pelorand::util::EitherT<std::string, std::string> {
    ADD_FAILURE() << "fetched " << a.url();
    return pelorand::util::EitherT<std::string, std::string>::point("");
  };
}

TEST(TestOverridesRepo, VariableNames) {
  struct Case {
    std::string org, name, variable;
  };
  // The cases cover dots and dashes in both parts, an underscore and digits that must survive, and
  // the daemon's own module, whose variable name the header documents.
  const std::vector<Case> cases = {
      {"com.example", "my-lib_2.13", "VORN_LOCAL_TEST_OVERRIDE_COM_EXAMPLE_MY_LIB_2_13"},
      {"org.acme-x", "a.b-c", "VORN_LOCAL_TEST_OVERRIDE_ORG_ACME_X_A_B_C"},
      {"com.tovrane", "vorn-runner-daemon_3", "VORN_LOCAL_TEST_OVERRIDE_COM_TOVRANE_VORN_RUNNER_DAEMON_3"},
  };
  for (const Case& c : cases) EXPECT_EQ(TestOverridesRepo::variableName(mod(c.org, c.name)), c.variable);
  // Attributes play no part.
  EXPECT_EQ(TestOverridesRepo::variableName(Module::apply(Organization("a"), ModuleName("b"), {{"k", "v"}})),
            "VORN_LOCAL_TEST_OVERRIDE_A_B");
}

// Whether find succeeds depends on the variable being set, not on what it holds.
TEST(TestOverridesRepo, FindAnswersOnlySetVariables) {
  test::ScopedEnv env;
  const auto repo = TestOverridesRepo::instance();
  auto& pool = pelorand::util::ThreadPool::defaultPool();
  // The attribute shows up in the error message below but not in the variable's name.
  const Module module = Module::apply(Organization("org.t"), ModuleName("m"), {{"k", "v"}});
  // Cleared first, so that a value from the surrounding environment cannot turn the missing case
  // into a hit.
  env.unset(TestOverridesRepo::variableName(module));
  auto missing = repo->find0(module, pelorand::version::Version("1.2"), failingFetch()).run().unsafeRun(pool);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No test override found for org.t:m;k=v");

  // None of these values names a usable file: one is empty, one relative, one points nowhere. find
  // must accept them all, since paths are looked at only in artifacts.
  for (const std::string value : {"", "relative/path", "/no/such.jar"}) {
    SCOPED_TRACE(value);
    env.set(TestOverridesRepo::variableName(module), value);
    auto found = repo->find(module, "1.2", failingFetch()).run().unsafeRun(pool);
    ASSERT_TRUE(found);
    // The project's source has to be the shared instance itself, because that is the repository
    // later asked for the artifacts.
    EXPECT_EQ(found->source, repo);
    EXPECT_EQ(found->project.module(), module);
    EXPECT_EQ(found->project.version0().repr(), "1.2");
    EXPECT_TRUE(found->project.dependencies0().empty());
  }
  // A latest selector finds no version in the empty listing.
  auto latest = repo->findFromVersionConstraint(module, pelorand::version::VersionConstraint("latest.release"),
                                                failingFetch())
                    .run()
                    .unsafeRun(pool);
  EXPECT_FALSE(latest);
}

// Each case sets the variable, lists the artifacts and compares names and URLs in order.
TEST(TestOverridesRepo, ArtifactsOfTheListedFiles) {
  testing_support::TempDir dir;
  // Resolves symlinks in the temporary folder's path, so the paths and the expected URLs share one
  // real root.
  const std::string root = fs::canonical(dir.path()).string();
  dir.write("lib.jar", "x");
  dir.write("app.jar.jar", "x");
  dir.write("README", "x");
  dir.write("with space.jar", "x");
  // The name mixes characters with a meaning in URLs, "%" and "#", with the two UTF-8 bytes of a
  // non-ASCII letter.
  dir.write("odd%#\xC3\xA9.jar", "x");
  fs::create_directories(dir.path() / "folder");
  const Module module = mod("org.t", "arts");
  const std::string var = TestOverridesRepo::variableName(module);
  // The root itself is not percent-encoded here, so the expected URLs hold only while the
  // temporary path has no characters that need it.
  const std::string f = "file:" + root;

  struct Case {
    std::string name, value;
    std::vector<std::string> names, urls;
  };
  // Missing files drop out silently, while order and duplicates are kept: the line break case
  // lists lib.jar twice and expects it twice. In "odd%#", "%" becomes %25 and "#" becomes %23.
  const std::vector<Case> cases = {
      {"empty value", "", {}, {}},
      {"missing then existing", root + "/missing.jar\n" + root + "/lib.jar", {"lib"}, {f + "/lib.jar"}},
      {"jar removed once", root + "/app.jar.jar\n" + root + "/README", {"app.jar", "README"},
       {f + "/app.jar.jar", f + "/README"}},
      {"space encoded", root + "/with space.jar", {"with space"}, {f + "/with%20space.jar"}},
      {"percent, hash and non-ASCII encoded", root + "/odd%#\xC3\xA9.jar", {"odd%#\xC3\xA9"},
       {f + "/odd%25%23%C3%A9.jar"}},
      {"CRLF, CR and LF alike, final break ignored", root + "/lib.jar\r\n" + root + "/README\r" + root + "/lib.jar\n",
       {"lib", "README", "lib"}, {f + "/lib.jar", f + "/README", f + "/lib.jar"}},
      {"dot segments normalised", root + "/./folder/../lib.jar", {"lib"}, {f + "/lib.jar"}},
      {"a folder ends with a slash", root + "/folder", {"folder"}, {f + "/folder/"}},
  };
  test::ScopedEnv env;
  const auto repo = TestOverridesRepo::instance();
  const Project project = Project::apply(module, "1.0", {}, {}, std::nullopt, {}, {}, {}, std::nullopt, std::nullopt,
                                         std::nullopt, false, std::nullopt, {}, Info::empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same instance serves every case, which works because the environment is read anew on
    // each call.
    env.set(var, c.value);
    std::vector<std::string> names, urls;
    for (const auto& [publication, artifact] : repo->artifacts(dep(module), project, std::nullopt)) {
      names.push_back(publication.name());
      urls.push_back(artifact.url());
      // The type and extension are jar whatever the file is, also for README and for the folder.
      EXPECT_EQ(publication.type(), Type::jar());
      EXPECT_EQ(publication.ext(), Extension::jar());
      EXPECT_EQ(publication.classifier(), Classifier::empty());
      EXPECT_TRUE(artifact.checksumUrls().empty());
      EXPECT_FALSE(artifact.changing());
      EXPECT_FALSE(artifact.optional());
    }
    EXPECT_THAT(names, ElementsAreArray(c.names));
    EXPECT_THAT(urls, ElementsAreArray(c.urls));
  }

  struct Bad {
    std::string name, value, message;
  };
  // Each message must quote the offending line. In the second case both files exist, yet the empty
  // line between them makes the whole call fail.
  const std::vector<Bad> bad = {
      {"relative line", "lib.jar", "\"lib.jar\""},
      {"empty line between two", root + "/lib.jar\n\n" + root + "/README", "\"\""},
      {"above the root", "/a/../../lib.jar", "\"/a/../../lib.jar\""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    env.set(var, b.value);
    try {
      (void)repo->artifacts(dep(module), project, std::nullopt);
      // Reached only when nothing was thrown. An exception of another type is not caught below and
      // fails the test through the framework.
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr(b.message));
    }
  }
  env.unset(var);
  // std::invalid_argument does not derive from std::runtime_error, so this cannot pass on a path
  // error by mistake.
  EXPECT_THROW((void)repo->artifacts(dep(module), project, std::nullopt), std::runtime_error);
}

// Checks the round trip: a path is encoded into a URL by the repository and must be decoded by the
// cache to the same path.
TEST(TestOverridesRepo, CacheMapsTheUrlsBackToTheSameFiles) {
  testing_support::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  const std::vector<std::string> files = {"plain.jar", "with space.jar", "odd%#\xC3\xA9.jar"};
  std::string value;
  // Every name ends with a break, the last one too; that adds no line, so three names give three
  // artifacts.
  for (const auto& name : files) value += root + "/" + name + "\n";
  for (const auto& name : files) dir.write(name, "x");
  const Module module = mod("org.t", "cache");
  test::ScopedEnv env;
  env.set(TestOverridesRepo::variableName(module), value);
  env.set("PELORAND_CACHE", root + "/cache");
  auto cache = pelorand::cache::FileCache::apply(root + "/cache");
  ASSERT_TRUE(cache) << cache.error().message();
  const Project project = Project::apply(module, "1.0", {}, {}, std::nullopt, {}, {}, {}, std::nullopt, std::nullopt,
                                         std::nullopt, false, std::nullopt, {}, Info::empty());
  const auto listed = TestOverridesRepo::instance()->artifacts(dep(module), project, std::nullopt);
  // Must stop the test on a mismatch, since the loop below indexes both lists with the same
  // position.
  ASSERT_EQ(listed.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    auto file = cache->file(listed[i].second).run().unsafeRun(*cache->pool());
    ASSERT_TRUE(file) << listed[i].second.url();
    // Expects the original file, not a copy under the cache folder.
    EXPECT_EQ(fs::path(*file), fs::path(root) / files[i]);
  }
}

}  // namespace
}  // namespace vorn::launcher
