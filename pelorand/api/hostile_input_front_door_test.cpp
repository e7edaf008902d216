// Remote input that the file system or the cache cannot take, fetched through the front
// door: each fails the step it reached with that step's own error, naming the module and the
// offending value, and nothing escapes as a bare library exception.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pelorand/core/variant_error.h"
#include "pelorand/api/fetch.h"
#include "pelorand/api/front_door_test_support.h"
#include "pelorand/ivy/ivy_repository.h"
#include "pelorand/api/raised.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

namespace pelorand {
namespace {

const std::string kLongName(300, 'n');

// A module file whose one variant publishes a file far above the repository's root.
const std::string kClimbingModule = R"({
  "formatVersion": "1.1",
  "component": {"group": "org", "module": "app", "version": "1.0"},
  "variants": [{"name": "runtimeElements",
    "attributes": {"org.gradle.category": "library", "org.gradle.usage": "java-runtime"},
    "files": [{"name": "x.jar", "url": "../../../../../../../x.jar"}]}]})";

const std::string kIvyFile = R"(<ivy-module version="2.0"><info organisation="org" module="app" revision="1.0"/></ivy-module>)";

core::Dependency runtimeApp() {
  return core::Dependency::apply(core::Module::apply(core::Organization("org"), core::ModuleName("app")),
                                 version::VersionConstraint::apply("1.0"),
                                 core::VariantSelector::ConfigurationBased(core::Configuration("runtime")),
                                 core::MinimizedExclusions::zero(), core::Publication::empty(), false, true);
}

// The failure's type and text: "Raised: <message>" for the front door's own errors.
std::string failureOf(const Fetch& fetch) {
  try {
    (void)fetch.ioResult().unsafeRun(testing_support::runner());
  } catch (const Raised& raised) {
    return std::string("Raised: ") + raised.what();
  } catch (const core::DependencyError& e) {
    return std::string("DependencyError: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("raw ") + typeid(e).name() + ": " + e.what();
  }
  return "no failure";
}

TEST(HostileInputFrontDoor, EachFailsItsStepNamingTheModuleAndTheValue) {
  testing_support::TempDir dir;
  testing_support::TestHttpServer server;
  const std::string longCoords = "org:" + kLongName + ":1.0";
  // A POM names a dependency whose artifactId no file name can hold.
  testing_support::FileRepo repo(dir);
  repo.publish("org:app:1.0", testing_support::deps({longCoords}));
  server.put("/m2/org/app/1.0/app-1.0.pom", {.body = testing_support::pom("org:app:1.0", testing_support::deps({longCoords}))});
  server.put("/m2/org/app/1.0/app-1.0.jar", {.body = "app"});
  // A module file publishes "../../../…".
  dir.write("gradle/org/app/1.0/app-1.0.module", kClimbingModule);
  dir.write("gradle/org/app/1.0/app-1.0.pom", testing_support::pom("org:app:1.0"));
  server.put("/gradle/org/app/1.0/app-1.0.module", {.body = kClimbingModule});
  server.put("/gradle/org/app/1.0/app-1.0.pom", {.body = testing_support::pom("org:app:1.0")});
  // An Ivy pattern holds "..".
  server.put("/ivy/org/app/1.0/ivy.xml", {.body = kIvyFile});
  auto ivy = ivy::IvyRepository::parse(server.url("/ivy") + "/[organisation]/[module]/[revision]/../[revision]/[artifact].[ext]", {});
  ASSERT_TRUE(ivy.has_value()) << ivy.error();

  const std::string gradleFile = "file://" + (dir.path() / "gradle").string();
  const struct {
    std::string label;
    RepositoryPtr repository;
    core::Dependency root;
    std::vector<std::string> expected;  // the failure starts with the first, and holds the others
  } cases[] = {
      {"long artifactId, file:", repo.repository(), testing_support::dep("org:app:1.0"),
       {"Raised: ", "Error downloading " + longCoords, "File name too long"}},
      {"long artifactId, http:", maven::MavenRepository::apply(server.url("/m2")), testing_support::dep("org:app:1.0"),
       {"Raised: ", "Error downloading " + longCoords, "File name too long"}},
      {"long artifactId as the root, http:", maven::MavenRepository::apply(server.url("/m2")), testing_support::dep(longCoords),
       {"Raised: ", "Error downloading " + longCoords, "File name too long"}},
      {"climbing publication, file:", maven::MavenRepository::apply(gradleFile)->withCheckModule(true), runtimeApp(),
       {"DependencyError: ", "Publication URL ../../../../../../../x.jar of org:app:1.0 leads to file:///../x.jar"}},
      {"climbing publication, http:", maven::MavenRepository::apply(server.url("/gradle"))->withCheckModule(true),
       runtimeApp(), {"DependencyError: ", "Publication URL ../../../../../../../x.jar of org:app:1.0 leads to " +
                                               server.url("/../../../x.jar")}},
      {"Ivy pattern with \"..\"", *ivy, testing_support::dep("org:app:1.0"),
       {"Raised: ", "Error downloading org:app:1.0",
        server.url("/ivy/org/app/1.0/../1.0/ivy.xml") + " contains at least one redundant path element"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string failure = failureOf(Fetch::apply(testing_support::cacheAt(dir.path() / ("cache-" + std::to_string(&c - cases))))
                                              .withRepositories({c.repository})
                                              .withDependencies({c.root}));
    EXPECT_TRUE(failure.starts_with(c.expected.front())) << failure;
    for (const auto& part : c.expected) EXPECT_NE(failure.find(part), std::string::npos) << part << "\n" << failure;
  }
}

// A file: repository whose POM is a FIFO, or a link to /dev/zero, fails its module naming
// the file, where the FIFO would hold the run in its open for ever and the link fill memory.
TEST(HostileInputFrontDoor, ALocalPomThatIsNoRegularFileFailsItsModuleNamingIt) {
  testing_support::TempDir dir;
  testing_support::FileRepo repo(dir);
  repo.publish("org:app:1.0");
  const std::filesystem::path pom = dir.path() / "repo/org/app/1.0/app-1.0.pom";
  const struct {
    const char* label;
    std::function<void()> make;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(pom.c_str(), 0600), 0); }},
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", pom); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(pom);
    c.make();
    const std::string failure = failureOf(Fetch::apply(testing_support::cacheAt(dir.path() / "cache"))
                                              .withRepositories({repo.repository()})
                                              .withDependencies({testing_support::dep("org:app:1.0")}));
    EXPECT_TRUE(failure.starts_with("Raised: ")) << failure;
    for (const std::string& part : {std::string("org:app:1.0"), "not a regular file [" + pom.string() + "]"}) {
      EXPECT_NE(failure.find(part), std::string::npos) << part << "\n" << failure;
    }
  }
}

}  // namespace
}  // namespace pelorand
