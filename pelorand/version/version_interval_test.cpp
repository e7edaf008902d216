/*
 * Tests version ranges through tables of intervals: membership, validity, text and intersection,
 * plus the two shared constants. Well-formed and malformed ranges are both used, since an interval
 * can be built and queried without being valid. Inputs come partly from the range parser and
 * partly from the constructor, which allows flags and bounds to be set directly.
 */
#include "pelorand/version/version_interval.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorand/version/version_parse.h"

namespace pelorand::version {
namespace {

// Fails loudly on unreadable text but lets malformed ranges such as "[,]" and "[2.0,1.0]" through,
// which the tables below use on purpose.
VersionInterval range(std::string_view text) {
  std::optional<VersionInterval> r = VersionParse::versionInterval(text);
  if (!r) throw std::invalid_argument("not a range: " + std::string(text));
  return *r;
}

// Gives a bound ready for the constructor's optional parameters. The text is kept as written, so "
// 1 " shows up with its spaces in the printed interval.
std::optional<Version> v(const char* text) { return Version(text); }

TEST(VersionInterval, SharedConstants) {
  const VersionInterval& unbounded = VersionInterval::unbounded();
  const VersionInterval& belowEmpty = VersionInterval::belowEmpty();
  EXPECT_TRUE(unbounded.isValid());
  EXPECT_TRUE(belowEmpty.isValid());
  EXPECT_EQ(unbounded.repr(), "(,)");
  EXPECT_EQ(belowEmpty.repr(), "(,)");
  // Equal text does not mean equal intervals: the empty version prints as nothing, so its presence
  // as upper bound is invisible in "(,)".
  EXPECT_NE(unbounded, belowEmpty);
  EXPECT_EQ(unbounded.toString(), "VersionInterval(None, None, false, false)");
  EXPECT_EQ(belowEmpty.toString(), "VersionInterval(None, Some(Version()), false, false)");
  for (const char* text : {"1.0", "0", "", "0-alpha", "99999999999", "1.min"}) {
    EXPECT_TRUE(unbounded.contains(Version(text))) << text;
  }
  EXPECT_FALSE(belowEmpty.contains(Version("1.0")));
  // "0" is not below the empty version, and the empty version itself is shut out by the excluded
  // bound. "0-alpha" orders lower and is contained, so `belowEmpty` is not an empty range.
  EXPECT_FALSE(belowEmpty.contains(Version("0")));
  EXPECT_FALSE(belowEmpty.contains(Version("")));
  EXPECT_TRUE(belowEmpty.contains(Version("0-alpha")));
  // Comparing addresses shows that repeated calls return the same object.
  EXPECT_EQ(&VersionInterval::unbounded(), &unbounded);
}

TEST(VersionInterval, Contains) {
  struct Case {
    VersionInterval interval;
    std::string version;
    bool contained;
  };
  const std::vector<Case> cases = {
      {range("[1.0,2.0)"), "1.0", true},
      {range("[1.0,2.0)"), "1", true},
      {range("[1.0,2.0)"), "1.9.9", true},
      {range("[1.0,2.0)"), "2.0", false},
      {range("[1.0,2.0)"), "2", false},
      {range("[1.0,2.0)"), "0.9", false},
      {range("[1.0,2.0)"), "2.0-SNAPSHOT", true},
      {range("(1.0,2.0]"), "2.0", true},
      {range("(1.0,2.0]"), "1.0", false},
      {range("(1.0,2.0]"), "1.0.1", true},
      {range("[,]"), "1.0", true},
      {range("[,]"), "", true},
      {range("[1.0,]"), "1.0", true},
      {range("[1.0,]"), "123", true},
      {range("[1.0,]"), "0.9", false},
      {range("[1.0,1.0]"), "1.0.0", true},
      {range("[1.0,1.0]"), "1.0.1", false},
      {VersionInterval(v("2.0"), v("1.0"), true, true), "1.5", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.interval.contains(Version(c.version)), c.contained)
        << c.interval.repr() << " " << c.version;
  }
}

TEST(VersionInterval, ValidityAndText) {
  struct Case {
    VersionInterval interval;
    bool valid;
    std::string repr;
  };
  const std::vector<Case> cases = {
      {VersionInterval(std::nullopt, std::nullopt, true, true), false, "[,]"},
      {VersionInterval(v("1.0"), std::nullopt, true, true), false, "[1.0,]"},
      {VersionInterval(std::nullopt, v("1.0"), true, true), false, "[,1.0]"},
      {VersionInterval(std::nullopt, v("1.0"), false, true), true, "(,1.0]"},
      {VersionInterval(v("1.0"), std::nullopt, true, false), true, "[1.0,)"},
      {VersionInterval(v("1.0"), v("2.0"), true, false), true, "[1.0,2.0)"},
      {VersionInterval(v("1.0"), v("1.0"), true, true), true, "[1.0,1.0]"},
      {VersionInterval(v("1.0"), v("1.0"), true, false), false, "[1.0,1.0)"},
      {VersionInterval(v("1.0"), v("1.0"), false, true), false, "(1.0,1.0]"},
      {VersionInterval(v("2.0"), v("1.0"), true, true), false, "[2.0,1.0]"},
      {VersionInterval(v("1.0"), v("1.0.0"), true, true), true, "[1.0,1.0.0]"},
      {VersionInterval(v(" 1 "), v("2"), false, false), true, "( 1 ,2)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.interval.isValid(), c.valid) << c.repr;
    EXPECT_EQ(c.interval.repr(), c.repr);
  }
  EXPECT_EQ(range("[1.0,2.0)").toString(),
            "VersionInterval(Some(Version(1.0)), Some(Version(2.0)), true, false)");
}

// Swapping receiver and argument gives the same range where the winning bounds differ in order, as
// the first two rows show. On a tie the receiver's text survives: "[1,3)" with "[1.0,2.0)" prints
// "[1,2.0)". Ranges that touch at 2.0 intersect only if both include it, giving "[2.0,2.0]".
TEST(VersionInterval, Merge) {
  struct Case {
    VersionInterval receiver;
    VersionInterval other;
    std::optional<std::string> repr;  // none when the intersection is not valid
  };
  const std::vector<Case> cases = {
      {range("[1.0,3.0)"), range("[2.0,4.0]"), "[2.0,3.0)"},
      {range("[2.0,4.0]"), range("[1.0,3.0)"), "[2.0,3.0)"},
      {range("[1.0,2.0)"), range("[2.0,3.0)"), std::nullopt},
      {range("[1.0,2.0]"), range("[2.0,3.0)"), "[2.0,2.0]"},
      {range("(1.0,2.0)"), range("[1,3)"), "(1.0,2.0)"},
      {range("[1,3)"), range("[1.0,2.0)"), "[1,2.0)"},
      {range("[1,3]"), range("[1.0,3.0]"), "[1,3]"},
      {range("[1,3]"), range("[1.0,3.0)"), "[1,3)"},
      {range("[1.0,)"), range("(,2.0]"), "[1.0,2.0]"},
      {range("[1.0,)"), VersionInterval::belowEmpty(), std::nullopt},
      {VersionInterval::unbounded(), range("[,1.0]"), "(,1.0]"},
      {range("[,1.0]"), VersionInterval::unbounded(), "(,1.0]"},
      {range("[1.0,2.0)"), range("[3.0,4.0)"), std::nullopt},
      {range("[2.0,1.0]"), VersionInterval::unbounded(), std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<VersionInterval> merged = c.receiver.merge(c.other);
    // Stops at the first disagreement, since the text check below reads the expected text whenever
    // a merge succeeded.
    ASSERT_EQ(merged.has_value(), c.repr.has_value()) << c.receiver.repr() << " & " << c.other.repr();
    if (merged) {
      EXPECT_EQ(merged->repr(), *c.repr) << c.receiver.repr() << " & " << c.other.repr();
    }
  }
  // Missing bounds come out with their flags cleared.
  EXPECT_EQ(*range("[,]").merge(range("(,]")), VersionInterval::unbounded());
  // Compared as whole intervals, because `repr` prints "(,)" for both constants and could not tell
  // which one came out.
  EXPECT_EQ(*VersionInterval::unbounded().merge(VersionInterval::belowEmpty()),
            VersionInterval::belowEmpty());
  EXPECT_EQ(*VersionInterval::belowEmpty().merge(VersionInterval::belowEmpty()),
            VersionInterval::belowEmpty());
}

// Both ranges have bounds of equal order and the same flags, yet they are unequal, since equality
// looks at the exact version texts. Intervals used as hash keys are told apart in the same way.
TEST(VersionInterval, EqualBoundsMustBeEqualTexts) {
  EXPECT_NE(range("[1.0,2.0)"), range("[1,2)"));
}

}  // namespace
}  // namespace pelorand::version
