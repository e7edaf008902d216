/*
 * The tests resolve small text fixtures to the end and then query the finished state through its
 * views: errors, classpath order, retained and reconciled versions, configurations, the minimized
 * set and artifacts. A reconciled version is the constraint settled on for a module, while a
 * retained one is the actual version of the project cached under that constraint. Several views
 * rewrite dependencies with one or the other depending on option flags, and the tests pin down
 * which flag wins and which view fails when a project is absent. The artifact tests also read back
 * the classifiers the in-memory repository was asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pelorand/resolution/engine_test_support.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;
using testing_support::dependencyOf;
using testing_support::moduleOf;
using testing_support::parseGraphFixture;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Returns the message of a std::runtime_error, or a fixed text when the call succeeds, so a
// missing throw shows up as a plain string mismatch. Exceptions of other types pass through and
// fail the test.
template <class Fn>
std::string thrown(Fn&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "nothing thrown";
}

TEST(Views, ErrorsListFetchFailuresBeforeSelectionErrors) {
  auto clean = resolve(parseGraphFixture("project org:a:1.0\nroot org:a:1.0\n"));
  EXPECT_TRUE(clean.errors0().empty());

  auto g = parseGraphFixture(R"(
project org:a:1.0
  dep org:b:1.0
fail org:b:1.0 b is gone
root org:a:1.0
)");
  auto done = resolve(g);
  ASSERT_TRUE(done.isDone());
  auto errors = done.errors0();
  // A failed fetch gives one entry, taken from the error cache; b is not listed a second time as a
  // dependency that could not be derived.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(keyText(errors[0].first), "org:b:1.0");
  EXPECT_EQ(errors[0].second, std::vector<std::string>{"b is gone"});
}

// Order is the point of this view, so the coordinates are compared unsorted.
TEST(Views, ClasspathOrderIsBreadthFirst) {
  struct Case {
    const char* name;
    const char* fixture;
    std::vector<std::string> expected;
  };
  // In the second case the queue starts as a, b; a adds c, b adds d, and when c brings b again it
  // is already visited and skipped. In the last case a's c:1.0 is rewritten to the reconciled 2.0
  // before it is queued, so it matches the c:2.0 from b and is emitted once.
  const std::vector<Case> cases = {
      {"roots first, then what they bring", R"(
project org:a:1.0
  dep org:c:1.0
project org:b:1.0
  dep org:d:1.0
project org:c:1.0
project org:d:1.0
root org:a:1.0
root org:b:1.0
)",
       {"org:a:1.0", "org:b:1.0", "org:c:1.0", "org:d:1.0"}},
      {"a dependency met again is not emitted again", R"(
project org:a:1.0
  dep org:c:1.0
project org:b:1.0
  dep org:d:1.0
project org:c:1.0
  dep org:b:1.0
project org:d:1.0
root org:a:1.0
root org:b:1.0
)",
       {"org:a:1.0", "org:b:1.0", "org:c:1.0", "org:d:1.0"}},
      {"the same root twice is emitted once", R"(
project org:a:1.0
root org:a:1.0
root org:a:1.0
)",
       {"org:a:1.0"}},
      {"versions are the reconciled ones", R"(
project org:a:1.0
  dep org:c:1.0
project org:b:1.0
  dep org:c:2.0
project org:c:1.0
project org:c:2.0
root org:a:1.0
root org:b:1.0
)",
       {"org:a:1.0", "org:b:1.0", "org:c:2.0"}},
  };
  for (const auto& c : cases) {
    auto done = resolve(parseGraphFixture(c.fixture));
    ASSERT_TRUE(done.isDone()) << c.name;
    EXPECT_EQ(coordsOf(done.orderedDependencies()), c.expected) << c.name;
  }
}

TEST(Views, ExclusionsDecideWhetherAModuleIsEmittedTwice) {
  auto narrowFirst = resolve(parseGraphFixture(R"(
project org:a:1.0
  dep org:d:1.0 exclude=org:x
project org:b:1.0
  dep org:d:1.0
project org:d:1.0
root org:a:1.0
root org:b:1.0
)"));
  auto ordered = coordsOf(narrowFirst.orderedDependencies());
  // The d met first excludes org:x, so it does not cover the later d without exclusions, which may
  // bring in more. Both are emitted.
  EXPECT_EQ(std::count(ordered.begin(), ordered.end(), "org:d:1.0"), 2) << testing::PrintToString(ordered);

  auto wideFirst = resolve(parseGraphFixture(R"(
project org:a:1.0
  dep org:d:1.0
project org:b:1.0
  dep org:d:1.0 exclude=org:x
project org:d:1.0
root org:a:1.0
root org:b:1.0
)"));
  ordered = coordsOf(wideFirst.orderedDependencies());
  // Here the d without exclusions comes first and covers the narrower one, so the second is
  // skipped. The same pair gives one entry or two depending on which is met first.
  EXPECT_EQ(std::count(ordered.begin(), ordered.end(), "org:d:1.0"), 1) << testing::PrintToString(ordered);
}

// GoogleTest builds the fixture anew for each test, so each one starts from its own resolved
// state. Of the listed versions 1.0, 1.5 and 2.0, the range [1.0,2.0) leaves out 2.0, and 1.5 is
// the one chosen.
class RetainedVersions : public ::testing::Test {
 protected:
  Resolution done = resolve(parseGraphFixture(R"(
project org:a:1.0
  dep org:b:[1.0,2.0)
listing org:b versions=1.0,1.5,2.0
project org:b:1.0
project org:b:1.5
project org:b:2.0
root org:a:1.0
)"));
};

TEST_F(RetainedVersions, RetainedAndReconciledDiffer) {
  ASSERT_TRUE(done.isDone());
  // The reconciled entry keeps the range, and the retained one holds the version of the project
  // cached under that range.
  EXPECT_EQ(done.reconciledVersions().at(moduleOf("org:b")).asString(), "[1.0,2.0)");
  EXPECT_EQ(done.retainedVersions().at(moduleOf("org:b")).repr(), "1.5");
  // With the second argument false the final rewrite uses retained versions. The walk itself goes
  // by reconciled versions either way, so the two lists have the same order and differ only in b's
  // version.
  EXPECT_EQ(coordsOf(done.orderedDependencies0(false, false)), (std::vector<std::string>{"org:a:1.0", "org:b:1.5"}));
  EXPECT_EQ(coordsOf(done.orderedDependencies()), (std::vector<std::string>{"org:a:1.0", "org:b:[1.0,2.0)"}));
}

TEST_F(RetainedVersions, UpdatedUnderItsFlags) {
  // This range differs from both the reconciled range and the retained version, so each rewrite
  // below is visible in the result.
  Dependency b = dependencyOf("org:b:[1.0,3.0)", "compile");
  EXPECT_EQ(done.updated(b, {}).identity(), b.identity());
  EXPECT_EQ(coordsOf(std::vector{done.updated(b, {.withRetainedVersions = true})}),
            std::vector<std::string>{"org:b:1.5"});
  EXPECT_EQ(coordsOf(std::vector{done.updated(b, {.withReconciledVersions = true})}),
            std::vector<std::string>{"org:b:[1.0,2.0)"});
  // When both flags are set the retained version wins, because the reconciled one is looked at
  // only if the first flag is off.
  EXPECT_EQ(coordsOf(std::vector{done.updated(b, {.withRetainedVersions = true, .withReconciledVersions = true})}),
            std::vector<std::string>{"org:b:1.5"});
  // A module outside the graph has no entry in the map and keeps the constraint it came with; this
  // is not an error.
  Dependency unknown = dependencyOf("org:zz:3.0", "compile");
  EXPECT_EQ(done.updated(unknown, {.withRetainedVersions = true}).versionConstraint().asString(), "3.0");
}

TEST_F(RetainedVersions, DependenciesOfOneDependency) {
  Dependency a = done.orderedDependencies().front();
  // The reconciled flag alone does not make dependenciesOf0 rewrite anything, so the derived list
  // comes back as it is. Only the retained and fallback flags start a rewrite.
  auto asDerived = done.dependenciesOf0(a, {.withReconciledVersions = true});
  ASSERT_TRUE(asDerived);
  EXPECT_EQ(*asDerived, *done.finalDependencies0(a));
  auto rewritten = done.dependenciesOf0(a, {.withRetainedVersions = true});
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(coordsOf(*rewritten), std::vector<std::string>{"org:b:1.5"});
}

TEST(Views, RetainedVersionsFailForAModuleOnlyInTheErrorCache) {
  auto done = resolve(parseGraphFixture(R"(
project org:a:1.0
  dep org:b:1.0
fail org:b:1.0 nope
root org:a:1.0
)"));
  // The failed fetch of b still answers its key, so the resolution finishes with b reconciled to
  // 1.0 but without a project.
  ASSERT_TRUE(done.isDone());
  const std::string expected = "Cannot find org:b:1.0 in projectCache";
  // Retained versions are read from cached projects, so one reconciled module without a project
  // makes the whole map fail, not just that module's entry.
  EXPECT_EQ(thrown([&] { (void)done.retainedVersions(); }), expected);
  EXPECT_EQ(thrown([&] { (void)done.retainedVersions(); }), expected);  // still uncomputed
  // The ordering by itself succeeds; the failure comes from the last rewrite, which needs the
  // retained versions.
  EXPECT_EQ(thrown([&] { (void)done.orderedDependencies0(false, false); }), expected);
  // The reconciled views do not need it.
  EXPECT_EQ(coordsOf(done.orderedDependencies()), (std::vector<std::string>{"org:a:1.0", "org:b:1.0"}));
}

TEST(Views, ConfigurationsOfADependencysProject) {
  auto g = parseGraphFixture(R"(
project org:a:1.0
  dep org:b:1.0
fail org:b:1.0 nope
root org:a:1.0
)");
  auto done = resolve(g);
  auto cfgs = done.configsOf(dependencyOf("org:a:1.0"));
  ASSERT_TRUE(cfgs);
  EXPECT_EQ(cfgs->size(), testing_support::mavenConfigurations().size());
  // b has a reconciled version but no cached project, which gives an empty set. A module with no
  // reconciled version, like org:zz below, throws instead.
  auto uncached = done.configsOf(dependencyOf("org:b:1.0"));
  ASSERT_TRUE(uncached);
  EXPECT_TRUE(uncached->empty());
  EXPECT_EQ(thrown([&] { (void)done.configsOf(dependencyOf("org:zz:1.0")); }),
            "No reconciled version found for org:zz");

  auto repo = testing_support::MemoryRepository::create();
  Project variants = testing_support::projectOf("org:v:1.0").withVariants({{core::Variant::Attributes("v1"), {}}});
  // No step is needed: the root alone gives org:v a reconciled version, and the cache has its
  // project.
  Resolution withVariants = Resolution()
                                .withRootDependencies({dependencyOf("org:v:1.0")})
                                .addToProjectCache0({{key("org:v:1.0"), core::LookupResult{repo, variants}}});
  // Tests that the optional has no value, which is how a project with variants is told apart from
  // an uncached one and its empty set.
  EXPECT_FALSE(withVariants.configsOf(dependencyOf("org:v:1.0")));
}

TEST(Views, MinimizedDependencies) {
  auto done = resolve(parseGraphFixture(R"(
project org:a:1.0
  dep org:d:1.0 exclude=org:x
  dep org:e:1.0
project org:d:1.0
project org:e:1.0
  dep org:d:1.0
root org:a:1.0
)"));
  ASSERT_TRUE(done.isDone());
  // With no flag set each dependency is inserted unchanged, so the result must equal the
  // dependency set's own minimized set. The fixture reaches d both with and without an exclusion,
  // which gives minimizing something to do.
  auto minimized = done.minimizedDependencies({});
  const auto& set = done.dependencySet().minimizedSet();
  EXPECT_EQ(minimized, std::unordered_set<Dependency>(set.begin(), set.end()));
}

// ---- Artifacts ----

TEST(DependencyArtifacts, OrderAndClassifiers) {
  auto g = parseGraphFixture(R"(
project org:a:1.0
  dep org:b:1.0
project org:b:1.0
root org:a:1.0
)");
  auto done = resolve(g);
  auto listed = done.dependencyArtifacts0(std::nullopt, std::nullopt, true);
  std::vector<std::string> urls;
  for (const auto& [d, pub, artifact] : listed) urls.push_back(artifact.url());
  // Unsorted on purpose: with classpath order asked for, the artifacts follow the ordered
  // dependencies, a before b.
  EXPECT_EQ(urls, (std::vector<std::string>{"memory://fixture/org/a/1.0/a.jar", "memory://fixture/org/b/1.0/b.jar"}));
  auto repo = g.repositories.front();
  // The repository is asked once per dependency. Neither has a classifier of its own, so the
  // absent list is passed on as absent and not as an empty list.
  EXPECT_EQ(repo->artifactCalls(), (std::vector<std::optional<std::vector<core::Classifier>>>{std::nullopt, std::nullopt}));

  auto unordered = done.dependencyArtifacts0(std::vector<core::Classifier>{core::Classifier("sources")}, std::nullopt, false);
  std::vector<std::string> sourceUrls;
  for (const auto& [d, pub, artifact] : unordered) sourceUrls.push_back(artifact.url());
  // Without classpath order the dependencies come out of an unordered set, so the addresses are
  // sorted before comparing.
  EXPECT_EQ(sorted(sourceUrls), (std::vector<std::string>{"memory://fixture/org/a/1.0/a-sources.jar",
                                                          "memory://fixture/org/b/1.0/b-sources.jar"}));
}

TEST(DependencyArtifacts, ADependencysOwnClassifierIsAskedFor) {
  auto repo = testing_support::MemoryRepository::create("r");
  repo->add(testing_support::projectOf("org:t:1.0"));
  // The classifier sits on the dependency's own publication, separate from the list a caller
  // passes to dependencyArtifacts0.
  Dependency tests = dependencyOf("org:t:1.0").withPublication(
      core::Publication::apply("", core::Type("test-jar"), core::Extension::jar(), core::Classifier("tests")));
  auto fetch = ResolutionProcess::fetch0({repo}, testing_support::acceptAll(), {});
  Resolution done = ResolutionProcess::apply(Resolution().withRootDependencies({tests})).run0(fetch, 200).unsafeRun(pool());
  ASSERT_TRUE(done.isDone());
  (void)done.dependencyArtifacts0(std::nullopt, std::nullopt, true);
  (void)done.dependencyArtifacts0(std::vector<core::Classifier>{core::Classifier("sources")}, std::nullopt, true);
  using Asked = std::vector<std::optional<std::vector<core::Classifier>>>;
  // The dependency's own classifier is added at the end of the requested list: no list becomes
  // tests alone, and sources becomes sources, then tests.
  EXPECT_EQ(repo->artifactCalls(), (Asked{std::vector<core::Classifier>{core::Classifier("tests")},
                                          std::vector<core::Classifier>{core::Classifier("sources"), core::Classifier("tests")}}));
}

TEST(DependencyArtifacts, ModuleBasedSourcesAddVariantFilesAfterListedOnes) {
  // This repository is also a module-based source, so dependencyArtifacts0 asks it a second time
  // for the files of the selected variant.
  auto repo = testing_support::ModuleBasedMemoryRepository::create("g");
  core::VariantPublication file("v-1.0.jar", "memory://g/v-1.0-runtime.jar");
  Project p = testing_support::projectOf("org:v:1.0")
                  .withVariants({{core::Variant::Attributes("runtime"), {{"org.gradle.usage", "java-runtime"}}}})
                  .withVariantPublications({{core::Variant(core::Variant::Attributes("runtime")), {file}}});
  repo->add(p);
  Dependency wants = dependencyOf("org:v:1.0").withVariantSelector(core::VariantSelector::AttributesBased(
      core::VariantSelector::Matchers{{"org.gradle.usage", core::VariantMatcher::Equals("java-runtime")}}));
  // The cache is filled by hand, so the stored source is this repository and the state finishes
  // without a fetch. The variant's usage attribute equals the one the dependency asks for, so
  // selection succeeds.
  Resolution done = Resolution()
                        .withRootDependencies({wants})
                        .addToProjectCache0({{key("org:v:1.0"), core::LookupResult{repo, p}}})
                        .nextIfNoMissing();
  ASSERT_TRUE(done.isDone());
  auto listed = done.dependencyArtifacts0(std::nullopt, std::nullopt, true);
  // One dependency gives two artifacts: first the ordinary publication from artifacts, then the
  // variant's file from moduleArtifacts. The type held in the second tuple element tells them
  // apart.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<core::Publication>(std::get<1>(listed[0])));
  EXPECT_TRUE(std::holds_alternative<core::VariantPublication>(std::get<1>(listed[1])));
  EXPECT_EQ(std::get<2>(listed[1]).url(), "memory://g/v-1.0-runtime.jar");
}

TEST(DependencyArtifacts, DefaultTypes) {
  // Collected as plain strings, so the comparison does not depend on how core::Type orders its
  // values. Comparing whole sets also catches a type added by mistake.
  std::set<std::string> names;
  for (const auto& t : Resolution::defaultTypes()) names.insert(t.value());
  EXPECT_EQ(names, (std::set<std::string>{"jar", "test-jar", "bundle", "maven-plugin", "eclipse-plugin", "hk2-jar",
                                          "orbit", "scala-jar", "klib"}));
  for (const char* t : {"pom", "src", ""}) EXPECT_FALSE(Resolution::defaultTypes().contains(core::Type(t))) << t;
}

}  // namespace
}  // namespace pelorand::resolution
