/*
 * Tests single constraints: the equivalence of lazy and eager forms, the shared empty record,
 * debug and canonical texts, validity, ordering and parsing from several threads. Many checks
 * depend on the order of calls, since reading a part of a lazy constraint parses it for good,
 * while equality, hash and debug text must leave it unparsed. Expected intervals come from the
 * range parser, so those tests rely on it as well.
 */
#include "pelorand/version/version_constraint.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "pelorand/version/version_parse.h"

namespace pelorand::version {
namespace {

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not on its size.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Throws on a text that is no range, so a mistyped table entry fails the test instead of
// dereferencing an empty optional. Reversed bounds such as "[2.0,1.0]" still come through, which
// the validity cases need.
VersionInterval range(std::string_view text) {
  std::optional<VersionInterval> r = VersionParse::versionInterval(text);
  if (!r) throw std::invalid_argument("not a range: " + std::string(text));
  return *r;
}

TEST(VersionConstraint, LazyAndEagerFormsAreInterchangeable) {
  VersionConstraint lazy("1.0");
  VersionConstraint eager = VersionConstraint::fromVersion(Version("1.0"));
  EXPECT_TRUE(lazy.isLazy());
  EXPECT_FALSE(eager.isLazy());
  EXPECT_EQ(lazy, eager);
  EXPECT_EQ(eager, lazy);
  EXPECT_EQ(lazy.hash(), eager.hash());
  // This has to stand before the first call of `preferred`, which parses the record. The
  // comparisons are then repeated to show that parsing changes neither equality nor hash.
  EXPECT_FALSE(lazy.isParsed()) << "equality and hash must not parse";
  EXPECT_EQ(lazy.preferred(), Version("1.0"));
  EXPECT_TRUE(lazy.isParsed());
  EXPECT_EQ(lazy, eager);
  EXPECT_EQ(lazy.hash(), eager.hash());

  std::unordered_map<VersionConstraint, int> byConstraint;
  // The key is stored in lazy form and looked up in eager form, which works because both hash and
  // equality use the text alone.
  byConstraint[VersionConstraint::apply("[1.0,2.0)")] = 7;
  EXPECT_EQ(byConstraint.at(VersionConstraint::fromInterval("[1.0,2.0)", range("[1.0,2.0)"))), 7);
}

// Both texts give a preferred version as sort key, and the two versions compare equal. An ordered
// map would therefore treat these constraints as one key, while an unordered map keeps them apart.
TEST(VersionConstraint, DifferentTextsMayOrderAlike) {
  VersionConstraint a("1.0");
  VersionConstraint b("1.0.0");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.compare(b), 0);
}

TEST(VersionConstraint, EmptyTextsGiveTheEmptyConstraint) {
  const VersionConstraint& empty = VersionConstraint::empty0();
  EXPECT_EQ(empty.asString(), "");
  EXPECT_EQ(empty.interval(), VersionInterval::belowEmpty());
  EXPECT_FALSE(empty.preferred());
  EXPECT_FALSE(empty.latest());
  EXPECT_FALSE(empty.isLazy());
  EXPECT_TRUE(VersionConstraint::fromVersion(Version("")).sameRecord(empty));
  // An empty text wins over the version given with it: "x" is dropped and the shared empty record
  // comes back.
  EXPECT_TRUE(VersionConstraint::fromPreferred("", Version("x")).sameRecord(empty));
  VersionConstraint lazy("");
  EXPECT_EQ(lazy, empty);
  // Parsing an empty text leads to the shared record itself, although the lazy handle has a record
  // of its own.
  EXPECT_TRUE(lazy.parsed().sameRecord(empty));
  EXPECT_TRUE(VersionConstraint().sameRecord(empty));
  EXPECT_EQ(empty.toString(),
            "VersionConstraint.Eager(, VersionInterval(None, Some(Version()), false, false), None, "
            "None)");
}

TEST(VersionConstraint, DebugTextNeverParses) {
  VersionConstraint lazy("[1.0,2.0)");
  EXPECT_EQ(lazy.toString(), "VersionConstraint.Lazy([1.0,2.0), [unparsed])");
  EXPECT_FALSE(lazy.isParsed());
  // Reading the interval parses the record, so the same `toString` call that printed "[unparsed]"
  // above now prints the parts. The prefix stays "Lazy", since parsing does not change the form.
  EXPECT_EQ(lazy.interval(), range("[1.0,2.0)"));
  EXPECT_EQ(lazy.toString(),
            "VersionConstraint.Lazy([1.0,2.0), VersionInterval(Some(Version(1.0)), "
            "Some(Version(2.0)), true, false), None, None)");
  EXPECT_EQ(lazy.generateString(), "[1.0,2.0)");
  EXPECT_EQ(lazy.parsed().toString(),
            "VersionConstraint.Eager([1.0,2.0), VersionInterval(Some(Version(1.0)), "
            "Some(Version(2.0)), true, false), None, None)");
  EXPECT_EQ(VersionParse::eagerVersionConstraint("1.0").toString(),
            "VersionConstraint.Eager(1.0, VersionInterval(None, None, false, false), "
            "Some(Version(1.0)), None)");
  EXPECT_EQ(VersionParse::eagerVersionConstraint("latest.release").toString(),
            "VersionConstraint.Eager(latest.release, VersionInterval(None, None, false, false), "
            "None, Some(Release))");
}

// Checks the text made from parts, then the text made again from parsed input. `belowEmpty` with
// preferred version 1.0 gives "(,)&1.0": the interval prints like `unbounded` but is not equal to
// it, so its prefix is kept.
TEST(VersionConstraint, GenerateStringFromParts) {
  struct Case {
    VersionInterval interval;
    std::optional<Version> preferred;
    std::optional<Latest> latest;
    std::string text;
  };
  const VersionInterval& unbounded = VersionInterval::unbounded();
  const VersionInterval& belowEmpty = VersionInterval::belowEmpty();
  const std::vector<Case> cases = {
      {unbounded, std::nullopt, std::nullopt, "(,)"},
      {belowEmpty, std::nullopt, std::nullopt, ""},
      {range("[1.0,2.0)"), std::nullopt, std::nullopt, "[1.0,2.0)"},
      {unbounded, Version("1.2"), std::nullopt, "1.2"},
      {unbounded, std::nullopt, Latest::Release, "latest.release"},
      {unbounded, Version("1.2"), Latest::Release, "1.2;latest.release"},
      {range("[1.0,2.0)"), Version("1.5"), std::nullopt, "[1.0,2.0)&1.5"},
      {belowEmpty, Version("1.0"), std::nullopt, "(,)&1.0"},
      {range("[1.0,2.0)"), std::nullopt, Latest::Stable, "[1.0,2.0)&latest.stable"},
      // Equal to the constant field by field, so still "the unbounded interval".
      {VersionInterval(std::nullopt, std::nullopt, false, false), Version("1"), std::nullopt, "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionConstraint::generateString(c.interval, c.preferred, c.latest), c.text);
    VersionConstraint built = VersionConstraint::from(c.interval, c.preferred, c.latest);
    EXPECT_EQ(built.asString(), c.text);
    EXPECT_EQ(built.interval(), c.interval);
  }

  struct TextCase {
    std::string text;
    std::string generated;
  };
  // These go from text to parts and back. Spaces inside a range disappear, and "1.2.+" comes back
  // as the interval "[1.2,1.2.max]", so the generated text can differ from the one written.
  const std::vector<TextCase> texts = {
      {"", ""},
      {"(,)", "(,)"},
      {"latest.stable", "latest.stable"},
      {"1.2.+", "[1.2,1.2.max]"},
      {"[ 1.0 , 2.0 )", "[1.0,2.0)"},
      {"1.0", "1.0"},
  };
  for (const TextCase& c : texts) {
    EXPECT_EQ(VersionConstraint(c.text).generateString(), c.generated) << c.text;
  }
  EXPECT_EQ(VersionConstraint::empty0().generateString(), "");
}

// A preferred version is held against the upper bound only. With "[1.0,2.0)", 0.5 is valid
// although it lies below the range, and 2.0 is not; with "[1.0,2.0]", 2.0 is valid. An interval
// that is itself invalid fails whatever is preferred.
TEST(VersionConstraint, Validity) {
  struct Case {
    std::string interval;
    std::optional<std::string> preferred;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"[1.0,2.0)", "0.5", true},  {"[1.0,2.0)", "1.5", true},  {"[1.0,2.0)", "2.0", false},
      {"[1.0,2.0)", "3.0", false}, {"[1.0,2.0]", "2.0", true},  {"[1.0,2.0)", std::nullopt, true},
      {"[2.0,1.0]", std::nullopt, false}, {"[2.0,1.0]", "1.5", false},
      {"[3.0,1.0)", "0.1", false}, {"[1.0,)", "9", true},       {"[,]", std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::optional<Version> preferred;
    if (c.preferred) preferred = Version(*c.preferred);
    // The eager form takes its fields as given, so the placeholder text "x" need not match the
    // interval and has no effect on validity.
    VersionConstraint constraint =
        VersionConstraint::eager("x", range(c.interval), preferred, std::nullopt);
    EXPECT_EQ(constraint.isValid(), c.valid) << c.interval << " " << c.preferred.value_or("-");
  }
  EXPECT_TRUE(VersionConstraint("latest.release").isValid());
  EXPECT_TRUE(VersionConstraint::empty0().isValid());
}

// Bound flags play no part in the order: "(1.0,2.0)" and "[1.0,2.0)" both sort as 1.0. Constraints
// with neither a preferred version nor a lower bound, such as "(,2.0)" and "latest.release", sort
// as the empty version and so tie with "".
TEST(VersionConstraint, OrdersBySortKey) {
  struct Case {
    std::string a;
    std::string b;
    int expected;
  };
  const std::vector<Case> cases = {
      {"[1.0,2.0)", "1.0", 0},     {"[1.0,2.0)", "0.9", 1},   {"(,2.0)", "", 0},
      {"latest.release", "", 0},   {"latest.release", "0.1", -1}, {"", "0.1", -1},
      {"1.0", "1.0.0", 0},         {"1.2.+", "1.2", 0},       {"(1.0,2.0)", "1.0", 0},
  };
  for (const Case& c : cases) {
    VersionConstraint a(c.a);
    VersionConstraint b(c.b);
    EXPECT_EQ(sign(a.compare(b)), c.expected) << c.a << " vs " << c.b;
    // Swapping the operands must flip the sign, as sorting relies on it.
    EXPECT_EQ(sign(b.compare(a)), -c.expected) << c.b << " vs " << c.a;
  }
}

// A record is parsed once, so each round needs fresh constraints to have a first use to race for.
// `other` is shared and unparsed too, so comparing puts its first use in the race as well.
TEST(VersionConstraint, RacingFirstUsesSeeOneCompleteParse) {
  for (int round = 0; round < 20; ++round) {
    VersionConstraint shared("[1." + std::to_string(round) + ",2.0)");
    VersionConstraint other("0.5");
    std::vector<std::thread> threads;
    // The vectors have their full size before any thread starts, and each thread writes only the
    // slot of its own index, so no lock is needed.
    std::vector<std::string> reprs(8);
    std::vector<int> orders(8);
    for (int t = 0; t < 8; ++t) {
      // The index is captured by value because the loop goes on changing it while the threads run.
      threads.emplace_back([&, t] {
        reprs[t] = shared.interval().repr();
        orders[t] = sign(shared.compare(other));
      });
    }
    // Joining before the checks makes the threads' writes visible here and keeps the captured
    // locals alive long enough.
    for (auto& t : threads) t.join();
    for (int t = 0; t < 8; ++t) {
      // The round's text is already canonical, so the printed interval must match it exactly. Its
      // lower bound, from 1.0 to 1.19, is above 0.5 in each round, hence the expected order of 1.
      EXPECT_EQ(reprs[t], shared.asString());
      EXPECT_EQ(orders[t], 1);
    }
  }
}

}  // namespace
}  // namespace pelorand::version
