/*
 * Pins down how versions and their single items are ordered, compared for equality, hashed and
 * sorted. Most tests run a table of cases, built from texts or from VersionItem factories, and the
 * order tests reduce each result to its sign. Two notions are kept apart throughout: compare() can
 * rank two different texts alike, as with 1.0 and 1.0.0, while == and the hash go by the exact
 * text. The item tests cover the ranking of single items and the list comparison, which the
 * version tables exercise through whole texts.
 */
#include "pelorand/version/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace pelorand::version {
namespace {

// Lets the tables state a direction without fixing the magnitude that a comparison returns: -5 and
// -1 both become -1.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// One row covers both directions: expected holds for a against b, and its negation for b against
// a.
struct OrderCase {
  std::string a;
  std::string b;
  int expected;  // sign of a compared with b
};

TEST(VersionOrder, ComparesByItems) {
  // Ten digits is the length at which the tokenizer switches from Number to BigNumber, so the row
  // pairing this text with "5" checks that the two kinds compare by value.
  const std::string nineZerosAndFive = "0000000005";
  // When one text has more items, the extra ones are weighed against nothing: RC1 pulls 1.0-RC1
  // below 1.0, while sp lifts 1.0-sp above it. Separators carry no weight of their own, so 1.0-1
  // equals 1.0.1. An empty part does take a place, though: 1.0--1 gives the items 1, 0, 0, 1, and
  // its third item 0 loses to the 1 of 1.0.1.
  const std::vector<OrderCase> cases = {
      {"1.0", "1.0.0", 0},
      {"1", "1.0", 0},
      {"1.0-RC1", "1.0", -1},
      {"1.0-SNAPSHOT", "1.0", -1},
      {"1.0-RC1", "1.0-SNAPSHOT", -1},
      {"1.0-beta", "1.0-RC1", -1},
      {"1.0-alpha", "1.0-beta", -1},
      {"1.0-RC1", "1.0-RC2", -1},
      {"1.0-M1", "1.0-alpha", -1},
      {"1.0-dev", "1.0-M1", -1},
      {"2.0-ea", "2.0-alpha", -1},
      {"1.0-foo", "1.0-BAR", 1},
      {"1.0-foo", "1.0", -1},
      {"1.0-foo", "1.0-foo-1", -1},
      {"1.0-alpha", "1.0-a", 0},
      {"1.0-rc1", "1.0-cr1", 0},
      {"1.0-ALPHA", "1.0-alpha", 0},
      {"1.0+build", "1.0", 0},
      {"1.0+a", "1.0+b", 0},
      {"1.0-ga", "1.0", 0},
      {"1.0-final", "1.0", 0},
      {"1.0.final", "1.0", 0},
      {"1.0.Final", "1.0", 0},
      {"1.0-ga", "1.0.0", 0},
      {"1.0-final", "1.0.0", 0},
      {"1.0.final", "1.0.0", 0},
      {"1.0.Final", "1.0.0", 0},
      {"1.0-sp", "1.0", 1},
      {"1.0-sp", "1.0.0", 1},
      {"1.0-sp", "1.0.1", -1},
      {"1.0", "1.0-bin", -1},
      {"1.x", "1.99", 1},
      {"1.x", "2", -1},
      {"1.x", "1.max", 0},
      {"1.+", "1.5", 1},
      {"1.+", "2", -1},
      {"1.0.x", "1.0.5", 1},
      {"1.0-x", "1.0", -1},
      {"1.min", "1.0-dev", -1},
      {"1.min", "1", -1},
      {"1.0.0-beta", "1.0.0-beta.1", -1},
      {"1.0.0-beta", "1.0.0-beta.0", 0},
      {"1.0-alpha.5", "1.0", -1},
      {"1.0.1-alpha", "1.0", 1},
      {"1-alpha", "1.0.0-alpha", 0},
      {"1.0-alpha", "1.0.0.0", -1},
      {"1.0a1", "1.0-alpha-1", 0},
      {"1.0.0-1", "1.0.0", 1},
      {"1.0-1", "1.0.1", 0},
      {"1.0--1", "1.0.1", -1},
      {"10", "9", 1},
      {"0001", "1", 0},
      {"5", nineZerosAndFive, 0},
      {"1.10000000000", "1.999999999", 1},
      {"", "0", 0},
      {"", "0-ga", 0},
      {"", "0.1", -1},
      {"", "0-alpha", 1},
      {"1.0 ", "1.0", -1},
      {"1.2", "1-2", 0},
      {"1.2", "1_2", 0},
      {"1.0.0", "1.0-ga", 0},
      // Numbers of any length compare by value.
      {"123456789012345678901234567890", "123456789012345678901234567891", -1},
      {"99999999999", "100000000000", -1},
      {"1.000000000000000000007", "1.7", 0},
      // Digits of other scripts count like ASCII digits.
      {"\u0661.\u0662", "1.2", 0},
      // Two empty items in one place are alike: release words and zeros both stand for
      // "nothing here", so all three of these are one version.
      {"1-rc-ga", "1-rc-0", 0},
      {"1-rc-ga", "1-rc", 0},
      {"1-rc-0", "1-rc", 0},
      {"1-rc-ga-1", "1-rc-0-1", 0},
  };
  for (const OrderCase& c : cases) {
    Version a(c.a);
    Version b(c.b);
    EXPECT_EQ(sign(a.compare(b)), c.expected) << "[" << c.a << "] vs [" << c.b << "]";
    // Swapping the operands must flip the sign; std::sort and the relational operators depend on
    // that symmetry.
    EXPECT_EQ(sign(b.compare(a)), -c.expected) << "[" << c.b << "] vs [" << c.a << "]";
  }
}

TEST(VersionOrder, EqualityAndHashGoByTheExactText) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"1.0", "1.0", true},   {"1.0", "1.0.0", false}, {"1", "1.0", false},
      {"1.0-ALPHA", "1.0-alpha", false}, {"1.0 ", "1.0", false}, {"", "", true},
  };
  for (const Case& c : cases) {
    Version a(c.a);
    Version b(c.b);
    EXPECT_EQ(a == b, c.equal) << c.a << " / " << c.b;
    // Hashes are compared for equal pairs only, because unequal texts are allowed to collide.
    if (c.equal) {
      EXPECT_EQ(a.hashCode(), b.hashCode());
    }
  }
  EXPECT_EQ(Version(), Version(""));
  // Two of the three entries have the same text and merge. 1.0.0 stays separate although it ranks
  // the same as 1.0.
  std::unordered_set<Version> set{Version("1.0"), Version("1.0.0"), Version("1.0")};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(Version("1.0").toString(), "Version(1.0)");
  EXPECT_EQ(Version("").toString(), "Version()");
  EXPECT_EQ(Version(" 1.0 ").repr(), " 1.0 ");
}

TEST(VersionOrder, RelationalOperatorsFollowTheOrder) {
  Version a("1.0");
  Version b("1.0.0");
  Version c("1.1");
  // 1.0 and 1.0.0 are equivalent without being equal: neither is less, <= and >= both hold, and !=
  // is true as well.
  EXPECT_FALSE(a < b);
  EXPECT_TRUE(a <= b && a >= b);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a < c && c > b);
  // The ordering is weak, not strong, because == can still tell equivalent versions apart.
  EXPECT_EQ(a <=> b, std::weak_ordering::equivalent);
}

TEST(VersionOrder, IsEmpty) {
  struct Case {
    std::string text;
    bool empty;
  };
  // A version is empty when none of its items outweighs, or falls below, nothing. Zeros, release
  // words and build metadata pass. 0-snapshot and 0.min fail for being below nothing, 0-sp for
  // being above it. The text "." passes because it splits into two zeros.
  const std::vector<Case> cases = {
      {"", true},          {"0", true},        {"0.0.0", true},   {"0-ga", true},
      {"0-final", true},   {"0+anything", true}, {"0+x", true},   {"0-snapshot", false},
      {"0.min", false},    {"0.1", false},     {"1", false},      {"0-sp", false},
      {".", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Version(c.text).isEmpty(), c.empty) << "[" << c.text << "]";
  }
}

TEST(VersionItemOrder, TagLevelsAndPreRelease) {
  struct Case {
    std::string word;
    int level;
  };
  // Negative levels mark pre-releases, 0 means the same as no tag, and positive levels come after
  // the release. A word that the table does not list gets -5, so "RC" in capitals ends up at -5
  // instead of the -2 of "rc".
  const std::vector<Case> cases = {
      {"dev", -6},  {"m", -5},   {"milestone", -5}, {"ea", -5},      {"pre", -5},
      {"preview", -5}, {"nightly", -5}, {"*", -5},    {"~", -5},       {"a", -4},
      {"alpha", -4}, {"b", -3},   {"beta", -3},      {"cr", -2},      {"rc", -2},
      {"snapshot", -1}, {"", 0},  {"ga", 0},         {"final", 0},    {"sp", 1},
      {"bin", 1},   {"RC", -5},  // the table is matched exactly; the tokenizer lower-cases
  };
  for (const Case& c : cases) {
    VersionItem tag = VersionItem::tag(c.word);
    EXPECT_EQ(tag.level(), c.level) << c.word;
    EXPECT_EQ(tag.isPreRelease(), c.level < 0) << c.word;
    // Only the direction of the level survives here: rc at -2 gives -1, and sp at 1 gives 1.
    EXPECT_EQ(tag.compareToEmpty(), sign(c.level)) << c.word;
    EXPECT_EQ(tag.isEmpty(), c.level == 0) << c.word;
  }
  EXPECT_FALSE(VersionItem::number(1).isPreRelease());
  EXPECT_EQ(VersionItem::otherLevel, -5);
}

// Single items are ranked more finely than whole versions. The tag ga stands below the number 0
// here, although 1.0-ga and 1.0.0 compare as 0 in the version table, so a change to one ranking
// must not be copied blindly to the other.
TEST(VersionItemOrder, SingleItemsFollowTheLadder) {
  // Groups from the oldest; items inside one group compare equal.
  const std::vector<std::vector<VersionItem>> ladder = {
      {VersionItem::min()},
      {VersionItem::tag("dev")},
      {VersionItem::tag("bar")},
      {VersionItem::tag("foo"), VersionItem::tag("FOO")},
      {VersionItem::tag("alpha"), VersionItem::tag("a")},
      {VersionItem::tag("beta"), VersionItem::tag("b")},
      {VersionItem::tag("rc"), VersionItem::tag("cr")},
      {VersionItem::tag("snapshot")},
      {VersionItem::tag(""), VersionItem::tag("ga"), VersionItem::tag("final")},
      {VersionItem::number(0), VersionItem::bigNumber("0000000000")},
      {VersionItem::buildMetadata("x"), VersionItem::buildMetadata("y")},
      {VersionItem::tag("sp"), VersionItem::tag("bin")},
      {VersionItem::number(1), VersionItem::bigNumber("0000000001")},
      {VersionItem::number(999999999)},
      {VersionItem::bigNumber("1000000000")},
      {VersionItem::max()},
  };
  // Checks every pair in both directions and each item against itself, so the whole ladder must be
  // consistent, not just neighbouring groups.
  for (std::size_t i = 0; i < ladder.size(); ++i) {
    for (std::size_t j = 0; j < ladder.size(); ++j) {
      for (const VersionItem& a : ladder[i]) {
        for (const VersionItem& b : ladder[j]) {
          // The expected sign comes from the group positions alone: sp in group 11 against number
          // 1 in group 12 gives -1.
          int expected = i < j ? -1 : i > j ? 1 : 0;
          EXPECT_EQ(sign(a.compare(b)), expected) << a.toString() << " vs " << b.toString();
        }
      }
    }
  }
}

TEST(VersionItemOrder, OrderAndEmptiness) {
  struct Case {
    VersionItem item;
    int order;
    int toEmpty;
  };
  // order() depends on the kind of item, while compareToEmpty() depends on its value: ga and sp
  // share order -1 but give 0 and 1. Order alone does not settle a comparison, since build
  // metadata has order 1 and sp has -1, yet the ladder above puts sp higher.
  const std::vector<Case> cases = {
      {VersionItem::min(), -8, -1},           {VersionItem::tag("x"), -1, -1},
      {VersionItem::tag("ga"), -1, 0},        {VersionItem::tag("sp"), -1, 1},
      {VersionItem::number(0), 0, 0},         {VersionItem::number(3), 0, 1},
      {VersionItem::bigNumber("0"), 0, 0},    {VersionItem::bigNumber("12345678901"), 0, 1},
      {VersionItem::buildMetadata("b"), 1, 0}, {VersionItem::max(), 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.item.order(), c.order) << c.item.toString();
    EXPECT_EQ(c.item.compareToEmpty(), c.toEmpty) << c.item.toString();
  }
}

TEST(VersionItemOrder, UnlistedWordsCompareIgnoringCase) {
  struct Case {
    std::string a;
    std::string b;
    int expected;
  };
  // These words share level -5, so their text decides, and a prefix sorts first: foo before
  // foobar. In the last row U+1D400 starts with the UTF-16 unit D835, which is below FF41, so the
  // character with the larger code point sorts lower. Comparing code points or UTF-8 bytes would
  // give the opposite sign.
  const std::vector<Case> cases = {
      {"foo", "bar", 1},   {"foo", "FOO", 0},    {"Foo", "fOo", 0}, {"foo", "foobar", -1},
      {"m", "milestone", -1}, {"~", "m", 1},     {"*", "~", -1},
      // Folding goes through upper case: LONG S folds to s.
      {"\u017Fx", "sx", 0},
      {"\u00E9t\u00E9", "\u00C9T\u00C9", 0}, {"\u00E9", "f", 1},
      // UTF-16 order: a unit above the surrogates sorts above a character outside the BMP.
      {"\uFF41", "\U0001D400", 1},
  };
  for (const Case& c : cases) {
    VersionItem a = VersionItem::tag(c.a);
    VersionItem b = VersionItem::tag(c.b);
    EXPECT_EQ(sign(a.compareTag(b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(b.compareTag(a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(VersionItemOrder, EqualityIsSameKindAndValue) {
  EXPECT_EQ(VersionItem::number(1), VersionItem::number(1));
  // Equality looks at the kind as well as the value, so these two differ although the ladder ranks
  // them alike.
  EXPECT_NE(VersionItem::number(1), VersionItem::bigNumber("1"));
  // Leading zeros are dropped before comparing: both texts stand for a one followed by nine zeros.
  EXPECT_EQ(VersionItem::bigNumber("0001000000000"), VersionItem::bigNumber("1000000000"));
  EXPECT_EQ(VersionItem::tag("rc"), VersionItem::tag("rc"));
  // rc and cr have the same level and compare as 0, but equality goes by the word itself.
  EXPECT_NE(VersionItem::tag("rc"), VersionItem::tag("cr"));
  EXPECT_NE(VersionItem::tag(""), VersionItem::buildMetadata(""));
  EXPECT_EQ(VersionItem::max(), VersionItem::max());
  EXPECT_NE(VersionItem::min(), VersionItem::max());
  EXPECT_EQ(VersionItem::zero(), VersionItem::number(0));
}

TEST(VersionOrder, ListCompareWorksOnAnyItemLists) {
  // A list like this has to be built by hand, because in a text the '+' takes everything after it
  // and metadata can only come last. The comparison must step over the metadata and match 2 with
  // 2.
  std::vector<VersionItem> withMetadataInside = {VersionItem::number(1),
                                                 VersionItem::buildMetadata("x"),
                                                 VersionItem::number(2)};
  std::vector<VersionItem> plain = {VersionItem::number(1), VersionItem::number(2)};
  EXPECT_EQ(Version::listCompare(withMetadataInside, plain), 0);
  std::vector<VersionItem> empty;
  // The missing item counts as nothing, and so does a zero; the 1 in the plain list does not.
  EXPECT_EQ(Version::listCompare(empty, std::vector<VersionItem>{VersionItem::zero()}), 0);
  EXPECT_LT(Version::listCompare(empty, plain), 0);
}

TEST(VersionOrder, SharedVersionsAreSafeToUseFromManyThreads) {
  for (int round = 0; round < 20; ++round) {
    // Both versions are new in each round, so the first comparison and the first hash happen while
    // eight threads share them. Round 9 sets rc-9 against rc-10, which comes out as -1 only if the
    // numbers are compared by value.
    Version a("1.2.3-rc-" + std::to_string(round));
    Version b("1.2.3-rc-" + std::to_string(round + 1));
    std::vector<std::thread> threads;
    // Each thread writes only to its own slot, so the vectors need no lock, and they must not be
    // resized while threads run.
    std::vector<int> results(8);
    std::vector<std::size_t> hashes(8);
    for (int t = 0; t < 8; ++t) {
      // The index is captured by value because the loop changes it while the threads run. The rest
      // can be captured by reference since all threads are joined before the round ends.
      threads.emplace_back([&, t] {
        results[t] = sign(a.compare(b));
        hashes[t] = a.hashCode();
      });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(results[t], -1);
      EXPECT_EQ(hashes[t], std::hash<std::string>()(a.repr()));
    }
    // The five items are 1, 2, 3, rc and the round number.
    EXPECT_EQ(a.items().size(), 5u);
  }
}

TEST(VersionOrder, SortingAListing) {
  // No two of these texts compare as 0, so the sorted result is unique even though std::sort is
  // not stable. beta-2 must come before beta-10, which plain text order would reverse.
  std::vector<std::string> texts = {"1.0", "1.0-SNAPSHOT", "0.9", "1.0.1", "1.0-RC1",
                                    "1.0-alpha", "1.0-beta-2", "1.0-beta-10", "2.0-M1",
                                    "1.0-sp1", "2.0"};
  std::vector<Version> versions(texts.begin(), texts.end());
  std::sort(versions.begin(), versions.end());
  std::vector<std::string> sorted;
  for (const Version& v : versions) sorted.push_back(v.repr());
  EXPECT_EQ(sorted, (std::vector<std::string>{"0.9", "1.0-alpha", "1.0-beta-2", "1.0-beta-10",
                                              "1.0-RC1", "1.0-SNAPSHOT", "1.0", "1.0-sp1",
                                              "1.0.1", "2.0-M1", "2.0"}));
}

}  // namespace
}  // namespace pelorand::version
