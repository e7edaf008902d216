/*
 * Checks how a version listing orders and filters its candidates, which versions count as stable,
 * and when two listings are equal. The tables build small listings, drain the candidate sequence
 * for a kind or an interval with `rest()`, and compare the result as text in exact order. The
 * table for kinds also holds `latest(kind)` to the front of that same sequence, so the two views
 * cannot drift apart. The remaining tests cover the lifetime of a sequence, the stability rule and
 * equality.
 */
#include "pelorand/core/versions.h"

#include <gtest/gtest.h>

#include "pelorand/version/version_constraint.h"

namespace pelorand::core {
namespace {

using version::Latest;
using version::Version;
using version::VersionConstraint;
using version::VersionInterval;

// Keeps order and repeats as written, since cases about stored order and duplicate texts depend on
// them.
std::vector<Version> vs(std::initializer_list<const char*> texts) {
  std::vector<Version> out;
  for (const char* t : texts) out.emplace_back(t);
  return out;
}

// Results are compared by text because "1.0" and "1.0.0" compare equal in version order, and a
// case must tell which of them came first.
std::vector<std::string> texts(std::vector<Version> versions) {
  std::vector<std::string> out;
  for (const auto& v : versions) out.push_back(v.repr());
  return out;
}

// Latest and release are set independently of `available`, so a case can name one that the list
// lacks, such as release "1.1-SNAPSHOT" beside only "1.0".
Versions listing(const char* latest, const char* release, std::initializer_list<const char*> available) {
  return Versions(Version(latest), Version(release), vs(available), std::nullopt);
}

VersionInterval interval(const char* text) { return VersionConstraint::apply(text).interval(); }

// The expected order is the heads first, then the rest of the available versions from highest to
// lowest. Which heads apply, and in which order, depends on the kind: integration takes latest
// before release, stable takes release before latest. With latest 1.3, release 1.2 and 1.0, 1.2,
// 1.3 available, stable therefore gives 1.2, 1.3, 1.0.
TEST(VersionsCandidates, LatestSequencesByKind) {
  struct Case {
    const char* name;
    Versions listing;
    Latest kind;
    std::vector<std::string> expected;
  };
  // Both heads are also in the available list, so these cases fail if a head is repeated in the
  // tail.
  const Versions snapshotLatest = listing("2.0-SNAPSHOT", "1.5", {"1.0", "1.5", "2.0-SNAPSHOT"});
  // Separates the two filters: release keeps all four, while stable drops 1.1-RC1 for its letters
  // and 2.0.20240101 for its eight-digit piece, leaving 2.0 and 1.0.
  const Versions dated = listing("", "", {"1.0", "1.1-RC1", "2.0", "2.0.20240101"});
  const std::vector<Case> cases = {
      {"integration takes latest, release, then the rest", snapshotLatest, Latest::Integration,
       {"2.0-SNAPSHOT", "1.5", "1.0"}},
      {"release skips a SNAPSHOT latest and SNAPSHOT tail", snapshotLatest, Latest::Release, {"1.5", "1.0"}},
      {"stable skips SNAPSHOTs", snapshotLatest, Latest::Stable, {"1.5", "1.0"}},
      {"a SNAPSHOT release is still the first release candidate", listing("", "1.1-SNAPSHOT", {"1.0"}),
       Latest::Release, {"1.1-SNAPSHOT", "1.0"}},
      {"lower-case snapshot passes the release filter", listing("", "", {"1.0-snapshot", "0.9"}), Latest::Release,
       {"1.0-snapshot", "0.9"}},
      {"lower-case snapshot fails the stable filter", listing("", "", {"1.0-snapshot", "0.9"}), Latest::Stable,
       {"0.9"}},
      {"stable drops letters and long pieces", dated, Latest::Stable, {"2.0", "1.0"}},
      {"release keeps all four, highest first", dated, Latest::Release, {"2.0.20240101", "2.0", "1.1-RC1", "1.0"}},
      {"repeated texts once, equal-comparing ones later-stored first", listing("", "", {"1.0", "1.0.0", "1.0"}),
       Latest::Integration, {"1.0.0", "1.0"}},
      {"equal latest and release come twice, not again in the tail", listing("1.2", "1.2", {"1.2", "1.1"}),
       Latest::Integration, {"1.2", "1.2", "1.1"}},
      {"a head that is filtered out excludes nothing from the tail", listing("3.0-SNAPSHOT", "", {"3.0-SNAPSHOT", "2.0"}),
       Latest::Stable, {"2.0"}},
      {"stable release and latest heads, release first", listing("1.3", "1.2", {"1.0", "1.2", "1.3"}), Latest::Stable,
       {"1.2", "1.3", "1.0"}},
      {"empty listing gives nothing", Versions::empty(), Latest::Integration, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(c.listing.candidates(c.kind).rest()), c.expected) << c.name;
    auto first = c.listing.latest(c.kind);
    // `front()` on an empty vector is undefined, so a case that expects nothing is handled apart.
    // The ASSERT in the other branch leaves the test before an empty optional is dereferenced.
    if (c.expected.empty()) {
      EXPECT_FALSE(first) << c.name;
    } else {
      ASSERT_TRUE(first) << c.name;
      EXPECT_EQ(first->repr(), c.expected.front()) << c.name;
    }
  }
}

TEST(VersionsCandidates, NamedSequencesMatchTheKinds) {
  // 1.7-beta passes the release filter but not the stable one, and the SNAPSHOT passes only
  // integration. The three sequences thus all differ, and a named method wired to the wrong kind
  // would fail.
  const Versions l = listing("2.0-SNAPSHOT", "1.5", {"1.0", "1.5", "2.0-SNAPSHOT", "1.7-beta"});
  EXPECT_EQ(texts(l.latestIntegrationCandidates().rest()), texts(l.candidates(Latest::Integration).rest()));
  EXPECT_EQ(texts(l.latestReleaseCandidates().rest()), texts(l.candidates(Latest::Release).rest()));
  EXPECT_EQ(texts(l.latestStableCandidates().rest()), texts(l.candidates(Latest::Stable).rest()));
}

TEST(VersionsCandidates, EmptyListingHasNoLatestOfAnyKind) {
  for (Latest kind : {Latest::Integration, Latest::Release, Latest::Stable}) {
    EXPECT_FALSE(Versions::empty().latest(kind)) << kind.asString();
  }
  for (const char* i : {"[1.0,2.0)", "(,1.0]", "(,)", "[0,)"}) {
    EXPECT_TRUE(Versions::empty().candidatesInInterval(interval(i)).rest().empty()) << i;
  }
  EXPECT_TRUE(Versions::empty().candidatesInInterval(VersionInterval::belowEmpty()).rest().empty());
  EXPECT_TRUE(Versions::empty().candidatesInInterval(VersionInterval::unbounded()).rest().empty());
}

TEST(VersionsCandidates, InInterval) {
  struct Case {
    const char* name;
    Versions listing;
    const char* interval;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"release first although a higher version is inside", listing("", "1.2", {"1.0", "1.2", "1.5", "2.0"}),
       "[1.0,2.0)", {"1.2", "1.5", "1.0"}},
      {"release outside is not a head", listing("", "2.5", {"1.0", "1.5", "2.5"}), "[1.0,2.0)", {"1.5", "1.0"}},
      {"nothing inside", listing("", "", {"0.5", "3.0"}), "[1.0,2.0)", {}},
      {"latest is never a head", listing("1.9", "", {"1.0", "1.9"}), "[1.0,2.0)", {"1.9", "1.0"}},
      {"exclusive upper bound", listing("", "", {"1.0", "2.0"}), "[1.0,2.0)", {"1.0"}},
      {"unbounded above", listing("", "", {"1.0", "2.0", "0.1"}), "[1.0,)", {"2.0", "1.0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(c.listing.candidatesInInterval(interval(c.interval)).rest()), c.expected) << c.name;
  }
  // An empty release is no candidate, even for an interval that holds the empty version.
  EXPECT_EQ(texts(listing("", "", {"1.0"}).candidatesInInterval(VersionInterval::unbounded()).rest()),
            std::vector<std::string>{"1.0"});
}

TEST(VersionsCandidates, SequenceIsSinglePassAndOutlivesItsListing) {
  // Declared outside the block so that the sequence is still read after the listing it came from
  // is destroyed. It must not refer back into `l`.
  std::optional<Versions::Candidates> c;
  {
    Versions l = listing("", "1.0", {"0.9", "1.0", "0.8"});
    c.emplace(l.latestReleaseCandidates());
  }
  EXPECT_EQ(c->next()->repr(), "1.0");
  EXPECT_EQ(c->next()->repr(), "0.9");
  // `rest()` continues where `next()` stopped: two of the three versions are already taken, so
  // only 0.8 remains, and after that `next()` has nothing to give.
  EXPECT_EQ(texts(c->rest()), std::vector<std::string>{"0.8"});
  EXPECT_FALSE(c->next());
}

// The rows fix the edges of the rule: a run of five digits is stable and one of six is not,
// wherever it stands, and a single letter of either case, even outside ASCII, makes a version
// unstable. Separators such as "_" do not count.
TEST(VersionsStability, Table) {
  struct Case {
    const char* text;
    bool stable;
  };
  const std::vector<Case> cases = {
      {"1.2.3", true},        {"2.10.0", true},       {"1.0-RC1", false},   {"1.0.M2", false},
      {"1.0-SNAPSHOT", false}, {"1.0.20240101", false}, {"1.0.123456", false}, {"1.0.12345", true},
      {"1.0-snapshot", false}, {"", true},             {"1.0-\xC3\xA9", false},  // e acute is a letter
      {"1.0+build", false},    {"1_0", true},          {"123456", false},    {"1.0-12345", true},
      {"1.0-\xD9\xA1", true},  // an Arabic-Indic digit is not a letter
  };
  for (const auto& c : cases) EXPECT_EQ(Versions::isStable(Version(c.text)), c.stable) << c.text;
}

// Equality is stricter than version order: 1.0 and 1.0.0 compare equal as versions, yet listings
// holding them differ, and so do listings with the same versions in another order.
TEST(Versions, EqualityKeepsOrderAndText) {
  EXPECT_NE(listing("", "", {"1.0", "2.0"}), listing("", "", {"2.0", "1.0"}));
  EXPECT_NE(listing("", "", {"1.0"}), listing("", "", {"1.0.0"}));
  EXPECT_EQ(listing("1", "1", {"1"}), listing("1", "1", {"1"}));
  EXPECT_EQ(listing("1", "1", {"1"}).hashCode(), listing("1", "1", {"1"}).hashCode());
  Versions a = listing("1", "1", {"1"});
  Versions copy = a;
  EXPECT_EQ(copy, a);
}

}  // namespace
}  // namespace pelorand::core
