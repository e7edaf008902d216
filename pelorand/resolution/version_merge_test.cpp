/*
 * Checks how merge0 chooses among forced versions, global override entries, the lone-dependency
 * shortcut and reconciliation. Inputs are built with the record helpers, and results are mostly
 * compared as "org:name:constraint" texts, which pins order and duplicates as well as versions.
 * Strategies passed as lambdas record when they are asked, which shows the paths that bypass them.
 */
#include "pelorand/resolution/version_merge.h"

#include <gtest/gtest.h>

#include "pelorand/resolution/test_records.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;

// Keeps the order and the repeats of its input, so comparing the texts also checks sequence and
// count.
std::vector<std::string> texts(const std::vector<Dependency>& deps) {
  std::vector<std::string> out;
  for (const auto& d : deps) out.push_back(d.module().repr() + ":" + d.versionConstraint().asString());
  return out;
}

TEST(VersionMerge, EmptyInput) {
  MergeResult r = merge0({}, {}, std::nullopt, true);
  EXPECT_TRUE(r.conflicts.empty());
  EXPECT_TRUE(r.merged.empty());
  EXPECT_TRUE(r.versions.empty());
}

TEST(VersionMerge, SingleDependencyShortcutSkipsTheReconciliation) {
  int asked = 0;
  Reconciliation counting = [&](const Module&) {
    ++asked;
    return version::ConstraintReconciliation::Default;
  };
  Dependency d = dep("g:m", "[2.0,1.0]");  // a constraint the merge would reject
  MergeResult r = merge0({d}, {}, counting, true);
  // The strategy is never asked for a lone dependency, which is why the empty interval above
  // survives as the chosen constraint.
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(r.merged.size(), 1u);
  EXPECT_EQ(r.merged[0].identity(), d.identity());
  EXPECT_EQ(r.versions.at(mod("g:m")).asString(), "[2.0,1.0]");

  // Two dependencies that differ only in configuration still go through it.
  r = merge0({dep("g:m", "1.0", "compile"), dep("g:m", "1.0", "runtime")}, {}, counting, true);
  // One call for the whole group, not one for each of its two dependencies; both still come out
  // separately.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(r.merged.size(), 2u);
}

TEST(VersionMerge, ReconcileOrConflict) {
  MergeResult r = merge0({dep("g:m", "1.0"), dep("g:m", "2.0")}, {}, std::nullopt, true);
  // Both dependencies stay in the result, and the one at 1.0 is rewritten to 2.0.
  EXPECT_EQ(texts(r.merged), (std::vector<std::string>{"g:m:2.0", "g:m:2.0"}));
  EXPECT_EQ(r.versions.at(mod("g:m")).asString(), "2.0");

  // The two intervals do not overlap, so g:m conflicts and keeps its original constraints, while
  // g:other in the same call is merged normally.
  r = merge0({dep("g:m", "[1.0,2.0)"), dep("g:m", "[3.0,4.0)"), dep("g:other", "1")}, {}, std::nullopt, true);
  EXPECT_EQ(texts(r.conflicts), (std::vector<std::string>{"g:m:[1.0,2.0)", "g:m:[3.0,4.0)"}));
  EXPECT_EQ(texts(r.merged), (std::vector<std::string>{"g:other:1"}));
  EXPECT_FALSE(r.versions.contains(mod("g:m")));
}

TEST(VersionMerge, ForcedVersionWildcardsTable) {
  const Module m = mod("g:m");
  struct Case {
    const char* name;
    ForcedVersions forced;
    std::string expected;
  };
  // The rows follow the lookup order: exact key, organization wildcard, name wildcard. The last
  // two rows match nothing, so 1.0 and 2.0 are reconciled to 2.0 by the default strategy.
  const std::vector<Case> cases = {
      {"exact entry wins", {{m, vc("1.5")}, {mod("*:m"), vc("7")}, {mod("g:*"), vc("8")}}, "1.5"},
      {"organization wildcard before name wildcard", {{mod("*:m"), vc("7")}, {mod("g:*"), vc("8")}}, "7"},
      {"name wildcard", {{mod("g:*"), vc("8")}}, "8"},
      {"other module only", {{mod("g:n"), vc("9")}}, "2.0"},
      {"wildcard with other attributes does not match",
       {{Module::apply(core::Organization("*"), core::ModuleName("m"), {{"scala", "2.13"}}), vc("7")}}, "2.0"},
  };
  for (const auto& c : cases) {
    MergeResult r = merge0({dep("g:m", "1.0"), dep("g:m", "2.0")}, c.forced, std::nullopt, true);
    // The case name is added to the failure message because all rows share these lines.
    EXPECT_EQ(r.versions.at(m).asString(), c.expected) << c.name;
    EXPECT_EQ(texts(r.merged), (std::vector<std::string>{"g:m:" + c.expected, "g:m:" + c.expected})) << c.name;
  }
}

TEST(VersionMerge, GlobalOverrideEntriesJoinTheReconciliation) {
  Overrides global = overrides({{key("g:m"), values("", "[3.0,4.0)", {}, false, true)},
                                {key("g:absent"), values("", "5.0", {}, false, true)}});
  // The carrier brings constraints for other modules, not for itself, so its own group is still a
  // lone dependency and keeps "1".
  Dependency carrier = dep("g:carrier", "1").withOverridesMap(global);
  MergeResult r = merge0({carrier, dep("g:m", "[1.0,2.0)")}, {}, std::nullopt, true);
  // g:m occurs once, but the global [3.0,4.0) takes it off the shortcut; it does not overlap
  // [1.0,2.0), so the group conflicts.
  EXPECT_EQ(texts(r.conflicts), (std::vector<std::string>{"g:m:[1.0,2.0)"}));
  // A module that only the global entries name gets no outcome.
  EXPECT_FALSE(r.versions.contains(mod("g:absent")));
  EXPECT_EQ(texts(r.merged), (std::vector<std::string>{"g:carrier:1"}));

  r = merge0({carrier, dep("g:m", "3.5")}, {}, std::nullopt, true);
  ASSERT_EQ(r.merged.size(), 2u);
  EXPECT_TRUE(r.conflicts.empty());
  // 3.5 lies inside the global interval, so the two reconcile. Only the start of the chosen text
  // is checked.
  EXPECT_TRUE(r.versions.at(mod("g:m")).asString().starts_with("[3.0,4.0)")) << r.versions.at(mod("g:m")).asString();

  // Non-global entries take no part.
  Dependency plain = dep("g:carrier", "1").withOverridesMap(overrides({{key("g:m"), values("", "[3.0,4.0)")}}));
  // With the entry not global, g:m is a lone dependency again and keeps [1.0,2.0).
  r = merge0({plain, dep("g:m", "[1.0,2.0)")}, {}, std::nullopt, true);
  EXPECT_TRUE(r.conflicts.empty());
}

TEST(VersionMerge, KeepsFirstOccurrenceOrderAndDuplicates) {
  // g:a comes first and is grouped from positions one, three and four: 1, 2 and 1 become three
  // times 2. g:b follows although it stood second in the input.
  MergeResult r = merge0({dep("g:a", "1"), dep("g:b", "1"), dep("g:a", "2"), dep("g:a", "1")}, {}, std::nullopt, true);
  EXPECT_EQ(texts(r.merged), (std::vector<std::string>{"g:a:2", "g:a:2", "g:a:2", "g:b:1"}));
}

TEST(VersionMerge, StrategyPerModule) {
  std::vector<std::string> asked;
  Reconciliation perModule = [&](const Module& m) {
    asked.push_back(m.repr());
    return m.name().value() == "a" ? version::ConstraintReconciliation::Strict : version::ConstraintReconciliation::Default;
  };
  (void)merge0({dep("g:a", "1"), dep("g:a", "2"), dep("g:b", "1"), dep("g:b", "2")}, {}, perModule, true);
  // Each module is asked about once, in order of first occurrence. The merge result is discarded
  // because only the calls matter here.
  EXPECT_EQ(asked, (std::vector<std::string>{"g:a", "g:b"}));
}

}  // namespace
}  // namespace pelorand::resolution
