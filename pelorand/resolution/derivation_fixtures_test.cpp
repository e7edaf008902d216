// Graphs that exercise what one dependency brings in (parents, properties, dependency
// management, BOM imports, scopes), each a text file under testdata/derivation beside its
// expected result: the dependencies in classpath order, then every error of the finished
// resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "pelorand/resolution/engine_test_support.h"
#include "testing/temp_dir.h"

namespace pelorand::resolution {
namespace {

namespace fs = std::filesystem;

std::string describe(const Resolution& done) {
  std::string out;
  for (const auto& c : testing_support::coordsOf(done.orderedDependencies())) out += c + "\n";
  std::vector<std::string> errors;
  for (const auto& [k, messages] : done.errors0())
    for (const auto& m : messages) errors.push_back("error " + testing_support::keyText(k) + ": " + m);
  std::sort(errors.begin(), errors.end());
  for (const auto& e : errors) out += e + "\n";
  return out;
}

TEST(DerivationFixtures, ResolveToTheirExpectedResults) {
  const fs::path dir = fs::path(VORN_TESTDATA) / "derivation";
  ASSERT_TRUE(fs::is_directory(dir)) << fs::absolute(dir);
  const std::vector<fs::path> graphs = testing_support::graphFixtureFiles(dir);
  ASSERT_FALSE(graphs.empty());
  for (const auto& graph : graphs) {
    SCOPED_TRACE(graph.filename().string());
    Resolution done = testing_support::resolve(testing_support::parseGraphFixture(testing_support::readFile(graph)));
    ASSERT_TRUE(done.isDone());
    EXPECT_EQ(describe(done), testing_support::readFile(fs::path(graph).replace_extension(".expected")));
  }
}

}  // namespace
}  // namespace pelorand::resolution

namespace pelorand::resolution {
namespace {

using testing_support::dependencyOf;
using testing_support::projectOf;
using core::Variant;

Project withParent(Project p, const std::string& coords, const std::string& version) {
  auto f = p.fields();
  f.parent0 = Project::Parent(testing_support::moduleOf(coords), version::Version(version));
  return Project(std::move(f));
}

Resolution::ProjectEntry cached(const Project& p) {
  static const auto source = testing_support::MemoryRepository::create();
  return {{p.module(), VersionConstraint::fromVersion(p.version0())}, core::LookupResult{source, p}};
}

// Completion reads the grandparent's valid value, derivation the parent's invalid one: the
// failure reaches the caller of the step, each time it is asked, and no result is kept.
TEST(DerivationFailures, InvalidSubstitutedCoordinateLeavesTheStepUncomputed) {
  Project c = projectOf("org:c:1.0").withProperties({{"g", "org.fine"}});
  Project b = withParent(projectOf("org:b:1.0").withProperties({{"g", ".."}}), "org:c", "1.0");
  Project a = withParent(projectOf("org:a:1.0", {{Variant(Variant::Configuration(core::Configuration(""))),
                                                   dependencyOf("${g}:lib:1.0")}}),
                         "org:b", "1.0");
  Resolution r = Resolution().withRootDependencies({dependencyOf("org:a:1.0")});
  r = r.addToProjectCache0({cached(c)}).addToProjectCache0({cached(b)}).addToProjectCache0({cached(a)});
  // The step derives from the roots; asked twice, it fails twice (nothing half-computed kept).
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      (void)r.nextNoMissingUnsafe();
      FAIL() << "derived a dependency of an invalid organization";
    } catch (const core::InvalidCoordinate& e) {
      EXPECT_NE(std::string(e.what()).find(".."), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW((void)r.nextIfNoMissing(), core::InvalidCoordinate);
}

// A substituted import key that the data model refuses fails the completion itself, and the
// state it was asked of stays as it was.
TEST(DerivationFailures, InvalidImportKeyFailsTheCompletion) {
  Project a = projectOf("org:a:1.0").withProperties({{"bom", "a/b"}});
  auto f = a.fields();
  f.dependencyManagement0 = {{Variant(Variant::Configuration(core::Configuration("import"))), dependencyOf("org:${bom}:1.0")}};
  Resolution r;
  EXPECT_THROW((void)r.addToProjectCache0({cached(Project(std::move(f)))}), core::InvalidCoordinate);
  EXPECT_TRUE(r.projectCache0().empty());
}

// Profiles through the whole step: the default profile adds a dependency and manages its
// version; a user choice switches it off; a profile whose rule does not hold never applies.
TEST(DerivationProfiles, ActiveProfilesShapeTheResolvedGraph) {
  core::Profile extra("extra", true, core::Activation::empty(),
                      {{core::Configuration("compile"), dependencyOf("org:lib:")}},
                      {{core::Configuration(""), dependencyOf("org:lib:${lib.version}")}}, {{"lib.version", "2.0"}});
  core::Profile off("off", std::nullopt,
                    core::Activation({{"never.set", std::nullopt}}, core::Activation::Os::empty(), std::nullopt),
                    {{core::Configuration("compile"), dependencyOf("org:never:1.0")}}, {}, {});
  auto f = projectOf("org:a:1.0").fields();
  f.profiles = {extra, off};
  Project a(std::move(f));
  struct Case {
    const char* name;
    std::optional<std::map<std::string, bool>> user;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"defaults", std::nullopt, {"org:a:1.0", "org:lib:2.0"}},
      {"user switches the default off", std::map<std::string, bool>{{"extra", false}}, {"org:a:1.0"}},
      {"user switches the rule-bound one on", std::map<std::string, bool>{{"off", true}},
       {"org:a:1.0", "org:never:1.0"}},
  };
  for (const auto& c : cases) {
    Resolution r = Resolution().withRootDependencies({dependencyOf("org:a:1.0")}).withUserActivations(c.user);
    r = r.addToProjectCache0({cached(a), cached(projectOf("org:lib:2.0")), cached(projectOf("org:never:1.0"))});
    Resolution done = r.nextIfNoMissing();
    ASSERT_TRUE(done.isDone()) << c.name;
    EXPECT_EQ(testing_support::coordsOf(done.orderedDependencies()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pelorand::resolution
