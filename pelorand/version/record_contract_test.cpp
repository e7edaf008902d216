// The record contract over the version model's records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pelorand/version/constraint_reconciliation.h"
#include "pelorand/version/latest.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"
#include "pelorand/version/version_interval.h"
#include "testing/record_contract.h"

namespace testing_support {

using pelorand::version::ConstraintReconciliation;
using pelorand::version::Latest;
using pelorand::version::Version;
using pelorand::version::VersionConstraint;
using pelorand::version::VersionInterval;

template <>
struct RecordSamples<Version> {
  static constexpr bool ownHash = true;  // the text's std::hash
  static Version base() { return Version("1.0"); }
  // "1" and "1.0.0" order the same as the base "1.0" but are different texts. They belong here
  // because record equality goes by the text, not by the version order.
  static std::vector<Version> changed() { return {Version("1"), Version("1.0.0"), Version("")}; }
};

template <>
struct RecordSamples<VersionInterval> {
  static constexpr bool ownHash = true;  // mixes the bounds' own hashes
  static VersionInterval base() { return VersionInterval(Version("1.0"), Version("2.0"), true, false); }
  // Each sample alters one constructor argument of the base and keeps the other three: the first
  // bound, the second bound (left out), the first flag, then the second flag. A field dropped from
  // equality would so show up on its own.
  static std::vector<VersionInterval> changed() {
    return {VersionInterval(Version("1"), Version("2.0"), true, false),
            VersionInterval(Version("1.0"), std::nullopt, true, false),
            VersionInterval(Version("1.0"), Version("2.0"), false, false),
            VersionInterval(Version("1.0"), Version("2.0"), true, true)};
  }
};

// Equality and hash by the text alone: an eager and a lazy constraint of one text are equal.
template <>
struct RecordSamples<VersionConstraint> {
  static constexpr bool ownText = true;  // "VersionConstraint.Eager(…)" / "VersionConstraint.Lazy(…)"
  static constexpr bool ownHash = true;  // the text's std::hash
  static VersionConstraint base() { return VersionConstraint::apply("[1.0,2.0)"); }
  // The first sample is lazy like the base and the other two are eager. The mix does no harm,
  // since only the texts "[1.0,2.0]", "1.0" and "" are compared with "[1.0,2.0)".
  static std::vector<VersionConstraint> changed() {
    return {VersionConstraint::apply("[1.0,2.0]"), VersionConstraint::fromVersion(Version("1.0")),
            VersionConstraint::empty0()};
  }
};

template <>
struct RecordSamples<Latest> {
  static constexpr bool ownText = true;  // the display name
  static constexpr bool ownHash = true;
  static Latest base() { return Latest::Release; }
  // The two kinds other than the base, which covers the whole value set.
  static std::vector<Latest> changed() { return {Latest::Stable, Latest::Integration}; }
};

template <>
struct RecordSamples<ConstraintReconciliation> {
  static constexpr bool ownText = true;
  static constexpr bool ownHash = true;
  static ConstraintReconciliation base() { return ConstraintReconciliation::Default; }
  static std::vector<ConstraintReconciliation> changed() {
    return {ConstraintReconciliation::SemVer, ConstraintReconciliation::Strict};
  }
};

using VersionRecords = ::testing::Types<Version, VersionInterval, VersionConstraint, Latest, ConstraintReconciliation>;
// Runs the shared contract once for each type in the list. A new record joins with a
// `RecordSamples` specialization above and an entry in `VersionRecords`.
INSTANTIATE_TYPED_TEST_SUITE_P(Versions, RecordContract, VersionRecords);

namespace {

TEST(VersionRecordRules, BothConstraintFormsAreOneValue) {
  const VersionConstraint lazy = VersionConstraint::apply("[1.0,2.0)");
  // `parsed` hands out the eager value and leaves `lazy` in its own form, so the two can be
  // compared side by side below.
  const VersionConstraint eager = lazy.parsed();
  EXPECT_EQ(lazy, eager);
  EXPECT_EQ(lazy.hash(), eager.hash());
  EXPECT_EQ(lazy.productPrefix(), "Lazy");
  // The lazy view has the text as its one field, even though the parse has already run here. The
  // eager view has four: text, interval, preferred and latest, which puts the interval at index 1.
  EXPECT_EQ(lazy.productArity(), 1);
  EXPECT_EQ(eager.productPrefix(), "Eager");
  EXPECT_EQ(eager.productArity(), 4);
  EXPECT_EQ(eager.productElement(1).name(), "interval");
  // Must be an ASSERT: the next check dereferences this pointer.
  ASSERT_NE(eager.productElement(1).get<VersionInterval>(), nullptr);
  EXPECT_EQ(*eager.productElement(1).get<VersionInterval>(),
            VersionInterval(Version("1.0"), Version("2.0"), true, false));
}

// For these constants the prefix is the display name of the value, not the name of the type, and
// there are no elements to ask for.
TEST(VersionRecordRules, ConstantsHaveNoFieldsAndTheirDisplayNames) {
  EXPECT_EQ(Latest::Stable.productArity(), 0);
  EXPECT_EQ(Latest::Stable.productPrefix(), "Stable");
  EXPECT_EQ(Latest::Integration.hash(), std::hash<std::string>()("Integration"));
  EXPECT_EQ(ConstraintReconciliation::SemVer.productPrefix(), "SemVer");
  // Hashing through `string_view` is enough, because the standard guarantees the same result as
  // for a `std::string` of equal content.
  EXPECT_EQ(ConstraintReconciliation::Strict.hash(), std::hash<std::string_view>()("Strict"));
}

}  // namespace
}  // namespace testing_support
