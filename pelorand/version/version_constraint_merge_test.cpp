/*
 * Checks how several constraints on one module combine, mainly through one table of input texts
 * and expected merged text. The table is used twice: once against `VersionConstraint::merge`
 * itself, and once to show that the reconciliation strategies give the same outcome as that merge.
 * The remaining tests cover what a text comparison cannot show, namely whether the result is the
 * very record passed in, the shared empty one or a new one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorand/version/constraint_reconciliation.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::version {
namespace {

// The constructor that takes a text makes lazy constraints, so the table also covers parsing that
// is first triggered from inside the merge.
std::vector<VersionConstraint> lazy(const std::vector<std::string>& texts) {
  std::vector<VersionConstraint> out;
  for (const std::string& t : texts) out.emplace_back(t);
  return out;
}

// An expected text of "" is a successful merge to the empty constraint and differs from none,
// which is a conflict.
struct MergeCase {
  std::vector<std::string> inputs;
  std::optional<std::string> text;  // none: the constraints conflict
};

// Built once on the first call and shared by the tests that loop over it. Order within a row
// matters where versions compare equal: "1.0.0" then "1.0" gives "1.0.0", and the reverse gives
// "1.0", because a later version must be strictly higher to replace an earlier one.
const std::vector<MergeCase>& mergeCases() {
  static const std::vector<MergeCase> cases = {
      {{"1.0", "2.0"}, "2.0"},
      {{"1.0.0", "1.0"}, "1.0.0"},
      {{"1.0", "1.0.0"}, "1.0"},
      {{"1.0", "[2.0,3.0)"}, "[2.0,3.0)"},
      {{"[1.0,2.0)", "1.5"}, "[1.0,2.0)&1.5"},
      {{"[2.0,3.0)", "4.0"}, std::nullopt},
      {{"[1.0,2.0)", "[3.0,4.0)"}, std::nullopt},
      {{"[1.0,3.0)", "[2.0,4.0)"}, "[2.0,3.0)"},
      {{"latest.stable", "latest.release"}, "latest.release"},
      {{"1.0", "latest.release"}, "1.0;latest.release"},
      {{"latest.integration", "latest.stable", "1.2"}, "1.2;latest.integration"},
      {{"(1.0,2.0)", "1.0"}, "(1.0,2.0)"},   // an excluded lower bound drops an equal version
      {{"[1.0,2.0)", "1"}, "[1.0,2.0)&1"},
      {{"1.0", "1.0"}, "1.0"},
      {{"1.2.+", "1.2.5"}, "[1.2,1.2.max]&1.2.5"},
      // The empty constraint admits only what orders below the empty version.
      {{"", "1.0"}, std::nullopt},
      {{"", "[1.0,)"}, std::nullopt},
      {{"", ""}, ""},
      {{"", "(,)"}, ""},
      {{"", "(,2.0)"}, ""},
      {{"", "latest.release"}, "(,)&latest.release"},
  };
  return cases;
}

TEST(VersionConstraintMerge, CombinesIntervalsPreferredVersionsAndLatestKinds) {
  for (const MergeCase& c : mergeCases()) {
    std::vector<VersionConstraint> inputs = lazy(c.inputs);
    std::optional<VersionConstraint> merged = VersionConstraint::merge(inputs);
    std::string label;
    for (const std::string& t : c.inputs) label += "[" + t + "] ";
    // A mismatch ends the test here, because the checks below read both optionals and rely on them
    // being filled or empty together.
    ASSERT_EQ(merged.has_value(), c.text.has_value()) << label;
    if (!merged) continue;
    EXPECT_EQ(merged->asString(), *c.text) << label;
    EXPECT_FALSE(merged->isLazy()) << label;
  }
}

TEST(VersionConstraintMerge, EmptyResultEqualsTheEmptyConstraint) {
  // Both intervals lack a lower bound, and the empty version is the lower of the two upper bounds.
  // The intersection is therefore `belowEmpty` again, and its generated text is "".
  auto merged = VersionConstraint::merge({VersionConstraint::empty0(), VersionConstraint("(,2.0)")});
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, VersionConstraint::empty0());
  EXPECT_EQ(merged->interval(), VersionInterval::belowEmpty());
}

TEST(VersionConstraintMerge, NoneOrOneConstraint) {
  std::optional<VersionConstraint> none = VersionConstraint::merge(std::vector<VersionConstraint>{});
  ASSERT_TRUE(none);
  // Comparing records is stricter than comparing texts: the result has to be the shared constant
  // and not an equal copy.
  EXPECT_TRUE(none->sameRecord(VersionConstraint::empty0()));

  VersionConstraint one("1.0");
  std::optional<VersionConstraint> same = VersionConstraint::merge({one});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->sameRecord(one));
  // The merge received a copy of `one`, yet `one` itself now counts as parsed, because copies
  // share one record and the validity check parsed it.
  EXPECT_TRUE(one.isParsed());
  EXPECT_EQ(same->asString(), "1.0");

  // The text parses, but the lower bound 3.0 lies above the upper bound 1.0, so even a lone
  // constraint can be refused.
  EXPECT_FALSE(VersionConstraint::merge({VersionConstraint("[3.0,1.0)")}));

  // A single constraint keeps its own text, even a non-canonical one.
  std::optional<VersionConstraint> spaced = VersionConstraint::merge({VersionConstraint("[ 1.0 ,2.0)")});
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->asString(), "[ 1.0 ,2.0)");
}

// Two inputs bypass the shortcut for a single constraint, so the result is built from parts. It
// equals both inputs by its text "1.0" but shares a record with neither.
TEST(VersionConstraintMerge, TwoEqualLazyConstraintsGiveANewEagerOne) {
  VersionConstraint a("1.0");
  VersionConstraint b("1.0");
  std::optional<VersionConstraint> merged = VersionConstraint::merge({a, b});
  ASSERT_TRUE(merged);
  EXPECT_FALSE(merged->isLazy());
  EXPECT_FALSE(merged->sameRecord(a));
  EXPECT_EQ(*merged, a);
  EXPECT_EQ(*merged, b);
}

TEST(ConstraintReconciliation, EveryStrategyMerges) {
  const std::vector<ConstraintReconciliation> strategies = {
      ConstraintReconciliation::Default, ConstraintReconciliation::SemVer,
      ConstraintReconciliation::Strict};
  for (const ConstraintReconciliation& strategy : strategies) {
    for (const MergeCase& c : mergeCases()) {
      std::vector<VersionConstraint> inputs = lazy(c.inputs);
      std::optional<VersionConstraint> reconciled = strategy.reconcile(inputs);
      // The strategy is compared with a direct merge of the same inputs and not with the table's
      // text, so this test pins the agreement of the two paths while the test above pins the
      // values.
      std::optional<VersionConstraint> merged = VersionConstraint::merge(inputs);
      ASSERT_EQ(reconciled.has_value(), merged.has_value()) << strategy.toString();
      if (reconciled) {
        EXPECT_EQ(reconciled->asString(), merged->asString());
      }
    }
    std::optional<VersionConstraint> empty = strategy.reconcile(std::vector<VersionConstraint>{});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, VersionConstraint::empty0());
  }
  EXPECT_EQ(ConstraintReconciliation::Default.toString(), "Default");
  EXPECT_EQ(ConstraintReconciliation::SemVer.toString(), "SemVer");
  EXPECT_EQ(ConstraintReconciliation::Strict.toString(), "Strict");
  EXPECT_NE(ConstraintReconciliation::Strict, ConstraintReconciliation::SemVer);
  // The hash of a strategy is tied to the standard hash of its name.
  EXPECT_EQ(ConstraintReconciliation::Strict.hash(), std::hash<std::string_view>()("Strict"));
}

}  // namespace
}  // namespace pelorand::version
