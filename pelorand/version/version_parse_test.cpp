/*
 * Checks the parsers of the version language with tables of texts. For the parsers that can
 * refuse, a case without an expected repr means refusal; each loop asserts first that acceptance
 * agrees, which also guards the dereferences after it, and then compares the repr. The last test
 * runs the constraint parser, which tries the other forms in turn and accepts every text, so its
 * table states the expected interval, preferred version and latest kind instead.
 */
#include "pelorand/version/version_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorand::version {
namespace {

struct VersionCase {
  std::string text;
  // Expected repr after trimming, or none for a refused text.
  std::optional<std::string> repr;
};

TEST(VersionParse, PlainVersion) {
  // Outer spaces and control characters are trimmed before the characters are checked, so " 1.0 "
  // passes and "1.0 beta" does not. The split literal keeps \x01 from taking the following 1 as
  // another hex digit. The letter outside the BMP is checked as two separate UTF-16 units.
  const std::vector<VersionCase> cases = {
      {" 1.0 ", "1.0"},
      {"1.0", "1.0"},
      {"\t1.0\n", "1.0"},
      {std::string("\x01" "1.0\x1f", 5), "1.0"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1.0 beta", std::nullopt},
      {"1,0", std::nullopt},
      {"1.0!", std::nullopt},
      {"1.0+build.5", "1.0+build.5"},
      {"1_0-RC+x", "1_0-RC+x"},
      {"caf\u00E9", "caf\u00E9"},
      {"\u0661.\u0662", "\u0661.\u0662"},
      {"1.\U0001D400", std::nullopt},  // a letter outside the BMP
      {"1.0\u00A0", std::nullopt},     // no-break space is above U+0020: not trimmed
      {"[1.0]", std::nullopt},
      {"1.\xff", std::nullopt},
  };
  for (const VersionCase& c : cases) {
    std::optional<Version> v = VersionParse::version(c.text);
    ASSERT_EQ(v.has_value(), c.repr.has_value()) << "[" << c.text << "]";
    if (v) {
      EXPECT_EQ(v->repr(), *c.repr);
    }
  }
}

struct IntervalCase {
  std::string text;
  std::optional<std::string> repr;  // the interval's text, or none
  // Expected `isValid` of an accepted range; only the single range test reads it.
  bool valid = true;
};

TEST(VersionParse, SingleRange) {
  // The versions 0 and 0.0.0 count as empty and drop their bound. A dropped lower bound also loses
  // its '[', so "[0,1.0)" gives "(,1.0)", while an upper one keeps its ']', so "(,0]" gives the
  // invalid "(,]". In "[ ,2)" the lower side is written but trims to nothing, which refuses the
  // range. "[1.0,2.0,3.0]" splits at the first comma, and "2.0,3.0" is no version.
  const std::vector<IntervalCase> cases = {
      {"[1.0,2.0)", "[1.0,2.0)"},
      {"(,1.0]", "(,1.0]"},
      {"[1.0,)", "[1.0,)"},
      {"[ 1.0 , 2.0 )", "[1.0,2.0)"},
      {"[0,1.0)", "(,1.0)"},
      {"[1.0,0)", "[1.0,)"},
      {"(,0)", "(,)"},
      {"[0,)", "(,)"},
      {"(,0]", "(,]", false},
      {"[,]", "[,]", false},
      {"[,1.0]", "[,1.0]", false},
      {"[1.0,]", "[1.0,]", false},
      {"[2.0,1.0]", "[2.0,1.0]", false},
      {"[1.0]", "[1.0,1.0]"},
      {"[1.0)", std::nullopt},
      {"(1.0)", std::nullopt},
      {"(1.0]", std::nullopt},
      {"[]", std::nullopt},
      {"()", std::nullopt},
      {"[0]", std::nullopt},
      {"[1.0,2.0,3.0]", std::nullopt},
      {" [1.0,2.0)", std::nullopt},
      {"[1.0,2.0) ", std::nullopt},
      {"1.0", std::nullopt},
      {"[1.0", std::nullopt},
      {"[", std::nullopt},
      {"", std::nullopt},
      {"[1.0 beta,2)", std::nullopt},
      {"[ ,2)", std::nullopt},
      {"[0.0.0,1)", "(,1)"},
  };
  for (const IntervalCase& c : cases) {
    std::optional<VersionInterval> r = VersionParse::versionInterval(c.text);
    ASSERT_EQ(r.has_value(), c.repr.has_value()) << "[" << c.text << "]";
    if (!r) continue;
    EXPECT_EQ(r->repr(), *c.repr) << c.text;
    EXPECT_EQ(r->isValid(), c.valid) << c.text;
  }
  // A dropped empty bound leaves no bound at all.
  EXPECT_EQ(*VersionParse::versionInterval("(,0)"), VersionInterval::unbounded());
  std::optional<VersionInterval> single = VersionParse::versionInterval("[1.0]");
  EXPECT_EQ(single->from(), single->to());
  // An invalid interval can still be asked for membership.
  EXPECT_TRUE(VersionParse::versionInterval("[,1.0]")->contains(Version("0.1")));
}

TEST(VersionParse, RangeList) {
  // The last range starts after a comma with brackets directly on both sides. Spaces around that
  // comma hide it, so the whole text is read as one range and refused. A leading space goes away
  // with the skipped first range, but a trailing one stays in the last range and refuses it.
  const std::vector<IntervalCase> cases = {
      {"[1.0,2.0),[3.0,4.0)", "[3.0,4.0)"},
      {"[1.0,2.0),(3.0,)", "(3.0,)"},
      {"[1.0,2.0),[3.0", std::nullopt},
      {"[1.0,2.0) , [3.0,4.0)", std::nullopt},
      {" [1.0,2.0),[3.0,4.0)", "[3.0,4.0)"},
      {"[1.0,2.0),[3.0,4.0) ", std::nullopt},
      {"[1.0,2.0)", "[1.0,2.0)"},
      {"1.0", std::nullopt},
      {"(,1.0],[1.2,)", "[1.2,)"},
      {"[1,2),[3,4),[5,6]", "[5,6]"},
  };
  for (const IntervalCase& c : cases) {
    std::optional<VersionInterval> r = VersionParse::multiVersionInterval(c.text);
    ASSERT_EQ(r.has_value(), c.repr.has_value()) << "[" << c.text << "]";
    if (r) {
      EXPECT_EQ(r->repr(), *c.repr) << c.text;
    }
  }
}

TEST(VersionParse, IvySubRevision) {
  // Without a separator '.' is put before max, so "1.2+" and "1.2.+" agree. "1..+" fails because
  // the prefix left after one separator still ends in '.'. "1 .+" passes the pattern, and its
  // lower bound trims to 1, but the upper text "1 .max" has an inner space and is refused.
  const std::vector<IntervalCase> cases = {
      {"1.2.+", "[1.2,1.2.max]"},
      {"1.2+", "[1.2,1.2.max]"},
      {"1.2-+", "[1.2,1.2-max]"},
      {"1.+", "[1,1.max]"},
      {"1+", "[1,1.max]"},
      {"1.0-RC.+", "[1.0-RC,1.0-RC.max]"},
      {"+", std::nullopt},
      {".+", std::nullopt},
      {"-+", std::nullopt},
      {"1.2.+.3", std::nullopt},
      {"1..+", std::nullopt},
      {"1.2++", std::nullopt},
      {"1 .+", std::nullopt},
      {"1.2", std::nullopt},
      {"", std::nullopt},
  };
  for (const IntervalCase& c : cases) {
    std::optional<VersionInterval> r = VersionParse::ivyLatestSubRevisionInterval(c.text);
    ASSERT_EQ(r.has_value(), c.repr.has_value()) << "[" << c.text << "]";
    if (r) {
      EXPECT_EQ(r->repr(), *c.repr) << c.text;
    }
  }
  std::optional<VersionInterval> r = VersionParse::ivyLatestSubRevisionInterval("1.2.+");
  // The max at the upper end lies above a number of any length, here one of twelve digits.
  for (const char* inside : {"1.2", "1.2.0", "1.2.5", "1.2.999999999999"}) {
    EXPECT_TRUE(r->contains(Version(inside))) << inside;
  }
  EXPECT_FALSE(r->contains(Version("1.3")));
  EXPECT_FALSE(r->contains(Version("1.1.9")));
  EXPECT_EQ(*VersionParse::ivyLatestSubRevisionInterval("1.2+"), *r);
}

TEST(VersionParse, Constraint) {
  struct Case {
    std::string text;
    std::string interval;  // "unbounded", "belowEmpty" or the interval's text
    std::optional<std::string> preferred;
    std::optional<Latest> latest;
  };
  // A preferred version is built from the raw text and not through `VersionParse::version`, so
  // "1.0 " keeps its space and "not a version" is accepted. "[2.0,1.0]" stays a range although it
  // is invalid. "(,0)" is also taken as a range: its interval is unbounded, yet there is no
  // preferred version.
  const std::vector<Case> cases = {
      {"", "belowEmpty", std::nullopt, std::nullopt},
      {"latest.release", "unbounded", std::nullopt, Latest::Release},
      {"latest.stable", "unbounded", std::nullopt, Latest::Stable},
      {"latest.integration", "unbounded", std::nullopt, Latest::Integration},
      {"1.2.+", "[1.2,1.2.max]", std::nullopt, std::nullopt},
      {"[1.0,2.0)", "[1.0,2.0)", std::nullopt, std::nullopt},
      {"[1.0,2.0),[3.0,4.0)", "[3.0,4.0)", std::nullopt, std::nullopt},
      {"1.0", "unbounded", "1.0", std::nullopt},
      {"1.0 ", "unbounded", "1.0 ", std::nullopt},
      {"not a version", "unbounded", "not a version", std::nullopt},
      {" [1.0,2.0)", "unbounded", " [1.0,2.0)", std::nullopt},
      {"latest.Release", "unbounded", "latest.Release", std::nullopt},
      {" latest.release", "unbounded", " latest.release", std::nullopt},
      {" ", "unbounded", " ", std::nullopt},
      {"[2.0,1.0]", "[2.0,1.0]", std::nullopt, std::nullopt},
      {"(,0)", "unbounded", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    VersionConstraint parsed = VersionParse::eagerVersionConstraint(c.text);
    EXPECT_FALSE(parsed.isLazy());
    EXPECT_EQ(parsed.asString(), c.text);
    if (c.interval == "unbounded") {
      EXPECT_EQ(parsed.interval(), VersionInterval::unbounded()) << c.text;
    } else if (c.interval == "belowEmpty") {
      EXPECT_EQ(parsed.interval(), VersionInterval::belowEmpty()) << c.text;
    } else {
      EXPECT_EQ(parsed.interval().repr(), c.interval) << c.text;
      // Guards against a range that silently lost its bounds.
      EXPECT_NE(parsed.interval(), VersionInterval::unbounded()) << c.text;
    }
    ASSERT_EQ(parsed.preferred().has_value(), c.preferred.has_value()) << c.text;
    if (c.preferred) {
      EXPECT_EQ(parsed.preferred()->repr(), *c.preferred);
    }
    EXPECT_EQ(parsed.latest(), c.latest) << c.text;
    EXPECT_EQ(VersionParse::versionConstraint(c.text).toString(), parsed.toString());
  }
  EXPECT_TRUE(VersionParse::eagerVersionConstraint("").sameRecord(VersionConstraint::empty0()));
  EXPECT_FALSE(VersionParse::eagerVersionConstraint("[2.0,1.0]").isValid());
}

}  // namespace
}  // namespace pelorand::version
