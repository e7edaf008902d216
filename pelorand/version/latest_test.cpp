/*
 * Checks the three kinds in both directions: text to kind through `apply`, and kind to name, rank,
 * display name and hash through the accessors. The first two tests loop over a table, and the last
 * covers `compare`, ordering and inequality.
 */
#include "pelorand/version/latest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelorand::version {
namespace {

TEST(Latest, ParsesExactlyTheThreeTexts) {
  struct Case {
    std::string text;
    std::optional<Latest> kind;
  };
  // The rejected texts pin the exact match: different case, a blank on either side, the prefix
  // without a word, the empty text and one letter too many.
  const std::vector<Case> cases = {
      {"latest.stable", Latest::Stable},
      {"latest.release", Latest::Release},
      {"latest.integration", Latest::Integration},
      {"latest.Release", std::nullopt},
      {"LATEST.RELEASE", std::nullopt},
      {" latest.release", std::nullopt},
      {"latest.release ", std::nullopt},
      {"latest.", std::nullopt},
      {"latest", std::nullopt},
      {"", std::nullopt},
      {"latest.releasex", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Latest::apply(c.text), c.kind) << "[" << c.text << "]";
  }
}

TEST(Latest, KindsAndTheirTexts) {
  struct Case {
    Latest kind;
    std::string name;
    int order;
    std::string display;
  };
  const std::vector<Case> cases = {
      {Latest::Stable, "stable", 0, "Stable"},
      {Latest::Release, "release", 1, "Release"},
      {Latest::Integration, "integration", 2, "Integration"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kind.name(), c.name);
    EXPECT_EQ(c.kind.order(), c.order);
    EXPECT_EQ(c.kind.toString(), c.display);
    EXPECT_EQ(c.kind.asString(), "latest." + c.name);
    // Round trip: what `asString` writes, such as "latest.release", must be read back as the same
    // kind.
    EXPECT_EQ(Latest::apply(c.kind.asString()), c.kind);
    // The hash follows the display name ("Release"), not the selector text.
    EXPECT_EQ(c.kind.hash(), std::hash<std::string>()(c.display));
  }
}

TEST(Latest, RanksStableBelowReleaseBelowIntegration) {
  EXPECT_EQ(Latest::Stable.compare(Latest::Integration), -1);
  EXPECT_EQ(Latest::Integration.compare(Latest::Stable), 1);
  EXPECT_EQ(Latest::Release.compare(Latest::Release), 0);
  std::vector<Latest> kinds = {Latest::Stable, Latest::Release};
  // `max_element` compares with `<`, which is derived from `<=>`, so this also ties the operators
  // to the ranks.
  EXPECT_EQ(*std::max_element(kinds.begin(), kinds.end()), Latest::Release);
  EXPECT_NE(Latest::Stable, Latest::Release);
}

}  // namespace
}  // namespace pelorand::version
