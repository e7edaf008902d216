/*
 * Runs small entry lists through `depsWithDependencyManagement0` and reads the results off the
 * returned entries: version, exclusions, variant and optional flag directly, and the passed-down
 * management through the overrides an entry carries. An absent inherited set and an empty one are
 * different inputs here: the first disables overrides, the second enables them with nothing
 * inherited. The repeated-key table also holds the two ways of finding emptied keys against each
 * other, and the last tests cover list merging and import selection.
 */
#include "pelorand/resolution/managed_dependencies.h"

#include <gtest/gtest.h>

#include "pelorand/resolution/test_records.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;

// Accepts every configuration, for cases where the request's scope plays no part.
const KeepVariant keepAll = [](const Variant&) { return true; };
// The keep predicate of a "compile" request.
const KeepVariant keepCompile = [](const Variant& v) {
  // Test for a configuration first, since the variant may not hold one and the result is
  // dereferenced.
  return v.asConfiguration() && *v.asConfiguration() == Configuration("compile");
};

// Each row declares org:m alone and varies what surrounds it: the declared version, the two
// management sets and the force flag.
TEST(ManagedDependencies, VersionPrecedenceTable) {
  const auto k = key("org:m");
  struct Case {
    const char* name;
    std::string declared;
    Overrides project;
    std::optional<Overrides> inherited;
    bool force;
    std::string expected;
  };
  const Overrides manages2 = overrides({{k, values("", "2.0")}});
  // The second and fourth rows differ only in the inherited set, empty against absent, and that
  // alone turns "1.0" into "2.0". In the row where the inherited entry has only exclusions, its
  // presence is enough to let the merged version win, and the merge takes that version from the
  // project.
  const std::vector<Case> cases = {
      {"fills a missing version", "", manages2, Overrides::empty(), false, "2.0"},
      {"keeps a declared version", "1.0", manages2, Overrides::empty(), false, "1.0"},
      {"forced management version", "1.0", manages2, Overrides::empty(), true, "2.0"},
      {"overrides disabled", "1.0", manages2, std::nullopt, false, "2.0"},
      {"inherited entry wins", "1.0", manages2, overrides({{k, values("", "3.0")}}), false, "3.0"},
      {"inherited entry wins over forced", "1.0", manages2, overrides({{k, values("", "3.0")}}), true, "3.0"},
      {"inherited entry without version takes the project's", "1.0", manages2,
       overrides({{k, values("", "", {"x:y"})}}), false, "2.0"},
      {"no management", "1.0", Overrides::empty(), Overrides::empty(), false, "1.0"},
  };
  for (const auto& c : cases) {
    Entries out = depsWithDependencyManagement0({{cfg(""), dep("org:m", c.declared)}}, {}, c.inherited, c.project,
                                                c.force, keepAll);
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].second.versionConstraint().asString(), c.expected) << c.name;
  }
}

TEST(ManagedDependencies, ExclusionsScopeAndOptional) {
  const auto k = key("org:m");
  // Inherited exclusions and the project's both reach the dependency.
  Entries out = depsWithDependencyManagement0({{cfg(""), dep("org:m", "1.0")}}, {},
                                              overrides({{k, values("", "", {"a:a"})}}),
                                              overrides({{k, values("", "2.0", {"b:b"})}}), false, keepAll);
  // The declared "1.0" gives way without forcing because the inherited set holds the key, even
  // though the version itself comes from the project.
  EXPECT_EQ(out[0].second.versionConstraint().asString(), "2.0");
  EXPECT_EQ(out[0].second.minimizedExclusions(), excl({"a:a", "b:b"}));

  // Scope only for a dependency declared without one.
  Overrides testScope = overrides({{k, values("test", "")}});
  // The same dependency twice, once without a configuration and once with "compile", shows that
  // management fills a gap but does not replace a declared scope.
  out = depsWithDependencyManagement0({{cfg(""), dep("org:m", "1.0")}, {cfg("compile"), dep("org:m", "1.0")}}, {},
                                      std::nullopt, testScope, false, keepAll);
  EXPECT_EQ(out[0].first, cfg("test"));
  EXPECT_EQ(out[1].first, cfg("compile"));

  // Optional can be set, never cleared.
  Entries optionalOut = depsWithDependencyManagement0({{cfg(""), dep("org:m", "1.0")}}, {}, std::nullopt,
                                                      overrides({{k, values("", "", {}, true)}}), false, keepAll);
  EXPECT_TRUE(optionalOut[0].second.optional());
  Dependency already = dep("org:m", "1.0", "", {}, true);
  // The managed entry is not optional and has no version, so only the variant changes and the
  // dependency must remain the same instance.
  Entries kept = depsWithDependencyManagement0({{cfg(""), already}}, {}, std::nullopt,
                                               overrides({{k, values("compile", "")}}), false, keepAll);
  EXPECT_TRUE(kept[0].second.optional());
  EXPECT_EQ(kept[0].second.identity(), already.identity());
}

TEST(ManagedDependencies, UnmatchedManagementChangesNothingButPassesDown) {
  // Neither managed key matches org:a, so any difference in the result can come only from what is
  // passed down.
  Dependency declared = dep("org:a", "1.0");
  Overrides project = overrides({{key("org:other"), values("", "5.0")}, {key("org:t"), values("test", "1.0")}});
  // Overrides disabled: nothing changes, same instances.
  Entries out = depsWithDependencyManagement0({{cfg("compile"), declared}}, {}, std::nullopt, project, false, keepAll);
  // Unlike an equality check, comparing identities would also catch a needless rebuild.
  EXPECT_EQ(out[0].second.identity(), declared.identity());
  EXPECT_TRUE(out[0].second.overridesMap().sameInstance(Overrides::empty()));

  // Enabled with a "compile" request: the unscoped entry passes down, the test-scoped one not.
  out = depsWithDependencyManagement0({{cfg("compile"), declared}}, {}, Overrides::empty(), project, false,
                                      keepCompile);
  // The test-scoped entry is refused by `keepCompile`; org:other has no scope and needs no
  // permission.
  const Overrides& carried = out[0].second.overridesMap();
  ASSERT_TRUE(carried.get(key("org:other")).has_value());
  EXPECT_EQ(carried.get(key("org:other"))->versionConstraint().asString(), "5.0");
  EXPECT_FALSE(carried.contains(key("org:t")));
}

TEST(ManagedDependencies, PassedDownVersionsTable) {
  const auto k = key("org:m");
  Overrides project = overrides({{k, values("", "2.0", {"x:x"})}});
  // Without exclusions, stripping the version leaves the entry empty. This separates the first two
  // rows: the first still passes its exclusion with an empty version, the second passes no entry
  // at all.
  Overrides projectNoExcl = overrides({{k, values("", "2.0")}});
  struct Case {
    const char* name;
    Overrides project;
    std::string declared;
    std::optional<std::string> passedVersion;  // none: no entry passed down
  };
  const std::vector<Case> cases = {
      {"different explicit declaration strips the version", project, "1.5", ""},
      {"an entry left with nothing is not passed", projectNoExcl, "1.5", std::nullopt},
      {"same declaration keeps it", project, "2.0", "2.0"},
      {"declaration without version keeps it", project, "", "2.0"},
  };
  // The outcome is read from this second dependency, because the stripped set is carried by the
  // project's other dependencies and not just by the one declared with a different version.
  Dependency other = dep("org:z", "1.0");
  for (const auto& c : cases) {
    Entries out = depsWithDependencyManagement0({{cfg("compile"), dep("org:m", c.declared)}, {cfg("compile"), other}},
                                                {}, Overrides::empty(), c.project, false, keepAll);
    // The lookup result is optional, so "no entry" and "an entry with an empty version" can be
    // told apart.
    auto got = out[1].second.overridesMap().get(k);
    if (!c.passedVersion) {
      EXPECT_FALSE(got.has_value()) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(got->versionConstraint().asString(), *c.passedVersion) << c.name;
    }
  }
  // Inherited entries go down first and win per key.
  Overrides inherited = overrides({{k, values("", "9.0")}});
  // Both sets hold org:m and nothing declares it, so "9.0" over "2.0" shows the order of the merge
  // alone.
  Entries out = depsWithDependencyManagement0({{cfg("compile"), other}}, {}, inherited, project, false, keepAll);
  EXPECT_EQ(out[0].second.overridesMap().get(k)->versionConstraint().asString(), "9.0");
}

// A key the project declares more than once, between declarations of other keys: every kept
// declaration with an explicit version takes part, whatever its place among them.
TEST(ManagedDependencies, RepeatedDeclarationsOfAKeyTable) {
  const auto k = key("org:m");
  const Overrides project = overrides({{k, values("", "2.0", {"x:x"})}, {key("org:n"), values("", "7.0")}});
  struct Case {
    const char* name;
    Entries declared;
    KeepVariant keep;
    std::optional<std::string> passedVersion;  // none: no entry passed down
    bool emptied;
  };
  Entry other(cfg("compile"), dep("org:z", "1.0"));
  // Declared with exactly its managed "7.0", so it separates the org:m declarations without being
  // emptied itself.
  Entry n(cfg("compile"), dep("org:n", "7.0"));
  // The same module with type "pom" gets a management key of its own, so its "1.5" is not compared
  // with the managed "2.0" of org:m.
  const Dependency pomTyped = dep("org:m", "1.5").withPublication(
      core::Publication::apply("", core::Type("pom"), core::Extension(""), core::Classifier("")));
  // The differing "1.5" stands last in one row and first in another, so looking at a single
  // declaration of the key would fail one of them. In the rows where it belongs to a refused
  // "test" entry or to another key, "2.0" has to survive.
  const std::vector<Case> cases = {
      {"same version twice keeps it",
       {{cfg("compile"), dep("org:m", "2.0")}, n, {cfg("compile"), dep("org:m", "2.0")}, other},
       keepAll, "2.0", false},
      {"a later different version strips it",
       {{cfg("compile"), dep("org:m", "2.0")}, n, other, {cfg("compile"), dep("org:m", "1.5")}},
       keepAll, "", true},
      {"an earlier different version strips it",
       {{cfg("compile"), dep("org:m", "1.5")}, n, {cfg("compile"), dep("org:m", "2.0")}, other},
       keepAll, "", true},
      {"declarations without a version count for nothing",
       {{cfg("compile"), dep("org:m", "")}, n, {cfg("compile"), dep("org:m", "")}, other}, keepAll, "2.0", false},
      {"a declaration the request leaves out counts for nothing",
       {{cfg("compile"), dep("org:m", "2.0")}, n, {cfg("test"), dep("org:m", "1.5")}, other},
       keepCompile, "2.0", false},
      {"another type is another key",
       {{cfg("compile"), dep("org:m", "2.0")}, {cfg("compile"), pomTyped}, other},
       keepAll, "2.0", false},
  };
  for (const auto& c : cases) {
    Entries out = depsWithDependencyManagement0(c.declared, {}, Overrides::empty(), project, false, c.keep);
    // All entries receive the same passed-down set, so the last one serves for every row,
    // whichever dependency it is.
    auto got = out.back().second.overridesMap().get(k);
    if (!c.passedVersion) {
      EXPECT_FALSE(got.has_value()) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(got->versionConstraint().asString(), *c.passedVersion) << c.name;
    }
    // The strip made without inherited entries tells the same keys apart.
    const std::vector<core::DependencyManagement::Key> emptied = emptiedByDeclarations(c.declared, project, false, c.keep);
    EXPECT_EQ(!emptied.empty(), c.emptied) << c.name;
    if (c.emptied) {
      // The key is expected once although it is declared twice.
      EXPECT_EQ(emptied, (std::vector<core::DependencyManagement::Key>{k})) << c.name;
    }
    // The lists can be compared directly because no row empties more than one key; with several,
    // their order could differ.
    EXPECT_EQ(strippedManagement(c.declared, project, false, c.keep).emptied, emptied) << c.name;
  }
}

TEST(ManagedDependencies, PropertiesAreSubstitutedFirst) {
  // References stand on both sides: in the declared organization, which is part of the key, and in
  // the managed version.
  Overrides project = overrides({{key("org:m"), values("", "${v}")}});
  Entries out = depsWithDependencyManagement0({{cfg(""), dep("${g}:m", "")}}, {{"g", "org"}, {"v", "4.0"}},
                                              std::nullopt, project, false, keepAll);
  EXPECT_EQ(out[0].second.module(), mod("org:m"));
  EXPECT_EQ(out[0].second.versionConstraint().asString(), "4.0");
}

TEST(ManagedDependencies, AddDependenciesTable) {
  Entry a1(cfg(""), dep("g:a", "1"));
  Entry b1(cfg(""), dep("g:b", "1"));
  Entry a2(cfg("compile"), dep("g:a", "2"));
  Entry c2(cfg(""), dep("g:c", "2"));
  auto texts = [](const Entries& es) {
    std::vector<std::string> out;
    for (const auto& [v, d] : es) out.push_back(d.module().name().value() + d.versionConstraint().asString());
    return out;
  };
  // The later list comes out first and whole; of the earlier one only b1 is left, since g:a was
  // already taken.
  EXPECT_EQ(texts(addDependencies({{a1, b1}, {a2, c2}})), (std::vector<std::string>{"a2", "c2", "b1"}));
  // Repeats inside a single list are not removed.
  EXPECT_EQ(texts(addDependencies({{a1, b1, a1}})), (std::vector<std::string>{"a1", "b1", "a1"}));
  EXPECT_TRUE(addDependencies({}).empty());
}

TEST(ManagedDependencies, ImportReferences) {
  Entries es = {{cfg("import"), dep("g:bom", "1")}, {cfg(""), dep("g:a", "1")}, {cfg("import"), dep("g:bom2", "2")}};
  // The predicate sees the whole entry, so the selection can rest on the variant, while the result
  // holds just module and constraint in the order of declaration.
  auto refs = importReferences(es, [](const Entry& e) { return e.first == cfg("import"); });
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].first, mod("g:bom"));
  EXPECT_EQ(refs[1].second.asString(), "2");
}

}  // namespace
}  // namespace pelorand::resolution
