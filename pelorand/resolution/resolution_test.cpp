/*
 * The tests treat a Resolution as an immutable record: a setter returns a new state, equality goes
 * by field values, and sameInstance and hashCode go by identity. Lazily computed values and the
 * memo of derived dependencies belong to one state and are left out of equality. Adding to the
 * error cache folds the memo into a compared field of the new state, while a plain setter leaves
 * it behind. The remaining tests cover the rules for filling the two caches and the view of the
 * record as numbered fields.
 */
#include "pelorand/resolution/resolution.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "pelorand/core/errors.h"
#include "testing/graph_fixture.h"

namespace pelorand::resolution {
namespace {

using testing_support::dependencyOf;
using testing_support::MemoryRepository;
using testing_support::moduleOf;
using testing_support::projectOf;

// Builds the key both caches are indexed by: the module with the constraint as requested, not the
// version the project turns out to have.
ProjectKey key(const char* coords) {
  Dependency d = dependencyOf(coords);
  return {d.module(), d.versionConstraint()};
}

core::LookupResult found(const std::shared_ptr<MemoryRepository>& repo, const char* coords) {
  return core::LookupResult{repo, projectOf(coords)};
}

TEST(ResolutionRecord, DefaultsAndEquality) {
  Resolution a;
  Resolution b = Resolution::apply();
  EXPECT_EQ(a, b);
  // Two states built separately are equal by value but do not share their underlying data.
  EXPECT_FALSE(a.sameInstance(b));
  EXPECT_EQ(a.defaultConfiguration(), core::Configuration("default(runtime)"));
  EXPECT_FALSE(a.keepProvidedDependencies());
  EXPECT_FALSE(a.forceDepMgmtVersions());
  EXPECT_TRUE(a.enableDependencyOverrides());
  EXPECT_EQ(a.productArity(), 23);
  EXPECT_EQ(a.productPrefix(), "Resolution");
  EXPECT_EQ(a.productIterator().size(), 23u);
}

TEST(ResolutionRecord, SettersCopyAndNeverShareLazyValues) {
  auto repo = MemoryRepository::create();
  // The missing keys are computed on r before any copy is made, so a copy that wrongly took over
  // the lazy value would still report one missing key.
  Resolution r = Resolution().withRootDependencies({dependencyOf("org:a:1.0")});
  // The receiver's missing keys, computed lazily, are not those of a copy with the project.
  EXPECT_EQ(r.missingFromCache().size(), 1u);
  // Setting a field to the value it already has still makes a new state, equal to the old one but
  // not the same instance.
  Resolution same = r.withBoms(r.boms());
  EXPECT_EQ(same, r);
  EXPECT_FALSE(same.sameInstance(r));
  Resolution filled = r.withProjectCache0(Resolution::ProjectCache().with({{key("org:a:1.0"), found(repo, "org:a:1.0")}}));
  EXPECT_TRUE(filled.missingFromCache().empty());
  EXPECT_EQ(r.missingFromCache().size(), 1u);
  EXPECT_TRUE(r.projectCache0().empty());
  EXPECT_NE(filled, r);
}

TEST(ResolutionRecord, FunctionFieldsCompareByIdentity) {
  // Both functions accept everything, so only the pointers can tell the two states apart.
  auto f1 = std::make_shared<const std::function<bool(const Dependency&)>>([](const Dependency&) { return true; });
  auto f2 = std::make_shared<const std::function<bool(const Dependency&)>>([](const Dependency&) { return true; });
  EXPECT_NE(Resolution().withFilter(f1), Resolution().withFilter(f2));
  EXPECT_EQ(Resolution().withFilter(f1), Resolution().withFilter(f1));
}

// States hash by identity but compare by value: no hashed container may hold them.
static_assert(!std::is_default_constructible_v<std::hash<Resolution>>);

TEST(ResolutionRecord, HashIsIdentityAndStable) {
  Resolution a;
  Resolution b;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), a.hashCode());
  Resolution copy = a;  // the same state
  EXPECT_EQ(copy.hashCode(), a.hashCode());
  // withBoms({}) gives an equal state with its own identity, so equal states may have different
  // hashes.
  EXPECT_NE(a.withBoms({}).hashCode(), a.hashCode());
}

TEST(ResolutionRecord, MemoFoldsIntoCopiesAndTakesNoPartInEquality) {
  auto repo = MemoryRepository::create();
  Dependency a = dependencyOf("org:a:1.0");
  Resolution r = Resolution()
                     .withRootDependencies({a})
                     .withProjectCache0(Resolution::ProjectCache().with(
                         {{key("org:a:1.0"), core::LookupResult{repo, projectOf("org:a:1.0", {{core::Variant(core::Variant::Configuration(core::Configuration("compile"))), dependencyOf("org:b:1.0")}})}}}));
  Resolution twin = r.withBoms({});
  // Deriving fills the memo of r alone; twin has the same fields but keeps its own memo, still
  // empty.
  ASSERT_TRUE(r.finalDependencies0(a));
  EXPECT_EQ(r.memoSize(), 1u);
  EXPECT_EQ(twin.memoSize(), 0u);
  EXPECT_EQ(r, twin);  // a memo is never compared

  Resolution next = r.addToErrorCache0({});
  // The one memo entry of r moves into the new state's finalDependenciesCache, and the new memo
  // starts empty. That cache is a compared field, which is why next and r differ.
  EXPECT_EQ(next.finalDependenciesCache().size(), 1u);
  EXPECT_EQ(next.memoSize(), 0u);
  EXPECT_NE(next, r);
  // Clearing the folded cache gives back the plain copy, so withBoms does not fold the memo of r
  // into its result.
  EXPECT_EQ(next.withFinalDependenciesCache({}), r.withBoms({}));
  EXPECT_EQ(twin.addToErrorCache0({}), twin);  // an empty memo folds to an equal state
}

TEST(ResolutionRecord, ErrorCacheEntriesReplaceOlderMessages) {
  Resolution r = Resolution().addToErrorCache0({{key("org:a:1.0"), {"first"}}, {key("org:b:1.0"), {"b"}}});
  // The later list replaces the earlier one whole, giving second and third without first. The
  // entry of org:b is untouched, so the size stays 2.
  r = r.addToErrorCache0({{key("org:a:1.0"), {"second", "third"}}});
  ASSERT_NE(r.errorCache().find(key("org:a:1.0")), nullptr);
  EXPECT_EQ(*r.errorCache().find(key("org:a:1.0")), (std::vector<std::string>{"second", "third"}));
  EXPECT_EQ(r.errorCache().size(), 2u);
}

TEST(ResolutionRecord, ProjectCacheRefusesAKeyTwice) {
  auto repo = MemoryRepository::create();
  Resolution r = Resolution().addToProjectCache0({{key("org:a:1.0"), found(repo, "org:a:1.0")}});
  // Caught by hand because the message matters: of the two keys passed it names only org:a, the
  // one already cached.
  try {
    (void)r.addToProjectCache0({{key("org:b:1.0"), found(repo, "org:b:1.0")}, {key("org:a:1.0"), found(repo, "org:a:1.0")}});
    FAIL() << "a cached key was added again";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "assertion failed: Projects already added in resolution: (org:a," +
                                         VersionConstraint::apply("1.0").toString() + ")");
  }
  // The refused call leaves r as it was, without org:b either.
  EXPECT_EQ(r.projectCache0().size(), 1u);
}

TEST(ResolutionRecord, ProjectPropertiesRewrittenOnInsertion) {
  auto repo = MemoryRepository::create();
  Project p = projectOf("org:a:1.0").withProperties({{"x", "own"}, {"y", "kept"}, {"z", "own-z"}});
  Resolution r = Resolution()
                     .withExtraProperties({{"extra", "1"}})
                     .withForceProperties({{"x", "forced"}})
                     .addToProjectCache0({{key("org:a:1.0"), core::LookupResult{repo, p}}});
  const core::LookupResult* stored = r.projectCache0().find(key("org:a:1.0"));
  ASSERT_NE(stored, nullptr);
  // Extra properties come first, then the project's own, then the forced ones. Here x=own gives
  // way to x=forced, which stands at the end and not in the old place of x.
  const Project::Properties expected = {{"extra", "1"}, {"y", "kept"}, {"z", "own-z"}, {"x", "forced"}};
  // Completion may add parent and profile properties around these; the order among them holds.
  std::vector<std::pair<std::string, std::string>> ours;
  // Walks the stored properties in their own order and picks out whole name and value pairs, so a
  // pair that is lost, doubled or moved makes the lists differ.
  for (const auto& prop : stored->project.properties()) {
    for (const auto& e : expected) {
      if (prop == e) ours.push_back(prop);
    }
  }
  EXPECT_EQ(ours, expected);
  // Only the project is rewritten on insertion; the source is still the repository passed in.
  EXPECT_EQ(stored->source, repo);
}

TEST(ResolutionRecord, TextFormAndFieldView) {
  Resolution r;
  std::string text = r.toString();
  EXPECT_TRUE(text.starts_with("Resolution(")) << text;
  EXPECT_TRUE(text.ends_with(")")) << text;
  // The default configuration is field 15, and the three flags after it are fields 16 to 18, which
  // ties this text to the element checks below.
  EXPECT_NE(text.find(", " + core::Configuration("default(runtime)").toString() + ", false, false, true, "),
            std::string::npos)
      << text;
  EXPECT_EQ(*r.productElement(15).get<core::Configuration>(), core::Configuration("default(runtime)"));
  EXPECT_TRUE(*r.productElement(18).get<bool>());
  // With 23 fields the valid indexes are 0 to 22, so these are the nearest bad values on either
  // side. The error text is just the index.
  for (int bad : {23, -1}) {
    try {
      (void)r.productElement(bad);
      FAIL() << bad;
    } catch (const core::IndexOutOfBounds& e) {
      EXPECT_EQ(std::string(e.what()), std::to_string(bad));
    }
  }
}

}  // namespace
}  // namespace pelorand::resolution
