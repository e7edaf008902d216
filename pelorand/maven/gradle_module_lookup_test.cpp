// Module files through the Maven repository: the lookup reads them with `checkModule`, and a
// whole resolution of the fixture repository under testdata/gradle/repository through the
// engine, with module files consulted and without.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pelorand/core/errors.h"
#include "pelorand/maven/gradle_module.h"
#include "pelorand/maven/maven_fetch_test_support.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "testing/file_fetch.h"
#include "testing/temp_dir.h"

namespace pelorand::maven {
namespace {

using resolution::Resolution;
using resolution::ResolutionProcess;
using testing_support::CountingFetch;
using testing_support::run;
using version::Version;

const std::string kRepository = std::string(VORN_SOURCE_DIR) + "/pelorand/maven/testdata/gradle/repository";

core::Module lib() { return core::Module::apply(core::Organization("a.b"), core::ModuleName("lib")); }

// The component reads else:where:9, unlike the a.b:lib:1.0 that the tests request, so a result
// that took its coordinates from the file would show at once.
std::string moduleText(const std::string& variants) {
  return R"({"formatVersion":"1.1","component":{"group":"else","module":"where","version":"9"},"variants":[)" +
         variants + "]}";
}

// The one URL registered with the fetch is that of the module file, in the folder made from the
// organization's dots: a.b and lib at 1.0 give a/b/lib/1.0/lib-1.0.module. The project found must
// carry the requested coordinates, not else:where:9.
TEST(GradleModuleLookup, AModuleFileStandsForTheRequestedModuleAndVersion) {
  const std::string url = "https://host/m2/a/b/lib/1.0/lib-1.0.module";
  CountingFetch fetch;
  fetch.add(url, moduleText(R"({"name":"runtimeElements","dependencies":[{"group":"g","module":"d","version":{"requires":"2"}}]})"));
  MavenRepository repo("https://host/m2", std::nullopt, std::nullopt, true, true);
  auto found = run(repo.internal().find(lib(), Version("1.0"), fetch.function()));
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->module(), lib());
  EXPECT_EQ(found->version0().repr(), "1.0");
  EXPECT_FALSE(found->actualVersionOpt0().has_value());
  EXPECT_EQ(found->configurations(), GradleModule::defaultConfigurations());
  ASSERT_EQ(found->dependencies0().size(), 1u);
  EXPECT_EQ(found->dependencies0()[0].second.module().repr(), "g:d");
}

// These failures leave the task as exceptions from unsafeRun. They do not come back as the error
// side of the result, which the test above reads through found.error().
TEST(GradleModuleLookup, RefusedVersionShapesAndCoordinatesFailTheTask) {
  const std::string url = "https://host/m2/a/b/lib/1.0/lib-1.0.module";
  MavenRepository repo("https://host/m2", std::nullopt, std::nullopt, true, true);
  struct Case {
    std::string dependency;
    bool shape;  // else a refused coordinate
  };
  // The first case pairs a plain requires with a reject, the second prefers 3 outside [1,2), and
  // the third has a slash in the group. The second needs the R"j( delimiter because its text holds
  // )" after the interval, which would end a plain raw string early.
  for (const Case& c : {Case{R"({"group":"g","module":"d","version":{"requires":"1","reject":"2"}})", true},
                        Case{R"j({"group":"g","module":"d","version":{"requires":"[1,2)","prefers":"3"}})j", true},
                        Case{R"({"group":"g/h","module":"d"})", false}}) {
    CountingFetch fetch;
    fetch.add(url, moduleText(R"({"name":"v","dependencies":[)" + c.dependency + "]}"));
    // Built outside the EXPECT_THROW macros, so just what is thrown while the task runs counts as
    // the expected refusal.
    auto task = repo.internal().find(lib(), Version("1.0"), fetch.function()).run();
    if (c.shape) {
      EXPECT_THROW(task.unsafeRun(testing_support::mavenPool()), VersionShapeError) << c.dependency;
    } else {
      EXPECT_THROW(task.unsafeRun(testing_support::mavenPool()), core::InvalidCoordinate) << c.dependency;
    }
  }
}

// The root asks by configuration name, with no publication and no exclusions of its own, so what
// differs between two resolutions comes from the repository's metadata.
core::Dependency root(const std::string& name, const std::string& version, const std::string& configuration) {
  return core::Dependency::apply(core::Module::apply(core::Organization("org.example"), core::ModuleName(name)),
                                 version::VersionConstraint::apply(version),
                                 core::VariantSelector::ConfigurationBased(core::Configuration(configuration)),
                                 core::MinimizedExclusions::zero(), core::Publication::empty(), false, true);
}

// A single repository is given to the fetch, and checkModule is the one setting that varies, so
// two calls with the same roots compare module files against POMs.
Resolution resolve(bool checkModule, const std::vector<core::Dependency>& roots) {
  auto repo = MavenRepository::apply("file://" + kRepository)->withCheckModule(checkModule);
  auto fetch = ResolutionProcess::fetch0({repo}, testing_support::fileFetch(), {});
  return ResolutionProcess::apply(Resolution().withRootDependencies(roots))
      .run0(fetch, 100)
      .unsafeRun(testing_support::mavenPool());
}

// The modules in classpath order with their selectors, then the errors, then the artifacts'
// paths inside the repository.
std::string graphText(const Resolution& r) {
  std::string out;
  for (const auto& d : r.orderedDependencies()) {
    out += "module " + d.module().repr() + ":" + d.versionConstraint().asString() + " " +
           d.variantSelector().repr() + "\n";
  }
  for (const auto& [key, errors] : r.errors0()) {
    out += "error " + key.first.repr() + ":" + key.second.asString() + ":";
    // Each error is copied because it is edited in place. The search restarts from the front after
    // a replacement and ends once the path no longer occurs, so several mentions in one message
    // are handled.
    for (std::string e : errors) {
      // the repository's place on this machine is not part of the answer
      for (std::size_t at; (at = e.find(kRepository)) != std::string::npos;) e.replace(at, kRepository.size(), "<repository>");
      out += " " + e;
    }
    out += "\n";
  }
  for (const auto& [dependency, publication, artifact] : r.dependencyArtifacts0(std::nullopt, std::nullopt, true)) {
    // A URL that gives no file path fails the expectation, yet its raw text is still written
    // below, so the difference from the expected file shows which artifact it was.
    auto path = testing_support::fileUrlPath(artifact.url());
    EXPECT_TRUE(path && std::filesystem::is_regular_file(*path)) << artifact.url();
    out += "artifact " + (path ? std::filesystem::path(*path).lexically_relative(kRepository).string() : artifact.url()) +
           (artifact.optional() ? " optional" : "") + "\n";
  }
  return out;
}

using testing_support::readFile;

// The same root, org.example:app:1.0 in its runtime configuration, is resolved twice, and each
// result is compared with its own expected text.
TEST(GradleModuleLookup, TheFixtureRepositoryResolvesByVariantOrByPom) {
  struct Case {
    bool checkModule;
    std::string golden;
  };
  for (const Case& c : {Case{true, "resolution-with-modules.expected"}, Case{false, "resolution-from-poms.expected"}}) {
    Resolution r = resolve(c.checkModule, {root("app", "1.0", "runtime")});
    EXPECT_TRUE(r.isDone());
    const std::string path = std::string(VORN_SOURCE_DIR) + "/pelorand/maven/testdata/gradle/" + c.golden;
    const std::string got = graphText(r);
    // With PELORAND_WRITE_EXPECTED set, the expected file is rewritten before it is compared, so
    // review the changed file by hand. The temporary stream closes at the end of this statement,
    // which puts the text on disk before readFile opens it; binary mode keeps line ends as they
    // are.
    if (std::getenv("PELORAND_WRITE_EXPECTED")) std::ofstream(path, std::ios::binary) << got;
    EXPECT_EQ(got, readFile(path)) << c.golden;
  }
}

}  // namespace
}  // namespace pelorand::maven
