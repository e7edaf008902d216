/*
 * Checks the older Info factory, the equality, hash and text of Info, and the ordering and
 * equality of the Versions records.
 */
#include "pelorand/core/info.h"

#include <gtest/gtest.h>

namespace pelorand::core {
namespace {

TEST(Info, OlderFactoryAndEquality) {
  Info info = Info::apply("d", "h", {{"Apache-2.0", "https://www.apache.org/licenses/LICENSE-2.0"}, {"MIT", std::nullopt}},
                          {}, std::nullopt, std::nullopt);
  ASSERT_EQ(info.licenseInfo().size(), 2u);
  // The extra parentheses keep the preprocessor from splitting the braced list into separate macro
  // arguments at its commas.
  EXPECT_EQ(info.licenseInfo()[0],
            (Info::License{"Apache-2.0", "https://www.apache.org/licenses/LICENSE-2.0", std::nullopt, std::nullopt}));
  EXPECT_EQ(info.licenseInfo()[1], (Info::License{"MIT", std::nullopt, std::nullopt, std::nullopt}));

  Info::Developer a{"a", "Ann", "https://a"}, b{"b", "Bob", ""};
  Info ab("", "", {a, b}, std::nullopt, std::nullopt, {});
  Info ba("", "", {b, a}, std::nullopt, std::nullopt, {});
  // Same developers in a different order: lists compare position by position.
  EXPECT_NE(ab, ba);
  EXPECT_EQ(Info::empty(), Info("", "", {}, std::nullopt, std::nullopt, {}));
  EXPECT_EQ(Info::empty().hashCode(), Info("", "", {}, std::nullopt, std::nullopt, {}).hashCode());
  EXPECT_EQ(a.toString(), "Developer(a, Ann, https://a)");
  Info dated("", "", {}, Versions::DateTime{2024, 1, 2, 3, 4, 5}, Info::Scm{"u", std::nullopt, std::nullopt}, {});
  // The empty description and home page leave nothing before their commas, hence "Info(, , ".
  EXPECT_EQ(dated.toString(), "Info(, , List(), Some(DateTime(2024, 1, 2, 3, 4, 5)), Some(Scm(Some(u), None, None)), List())");
}

TEST(Versions, DateTimeOrderAndRecords) {
  Versions::DateTime a{2024, 1, 2, 3, 4, 5}, b{2024, 1, 2, 3, 4, 6};
  EXPECT_EQ(a.compare(b), -1);
  EXPECT_EQ(b.compare(a), 1);
  EXPECT_EQ(a.compare(a), 0);
  // The fields are compared as plain numbers without a calendar check, so month 13 is accepted and
  // sorts after month 12, whatever the day.
  EXPECT_EQ(Versions::DateTime({2024, 13, 1, 0, 0, 0}).compare({2024, 12, 31, 0, 0, 0}), 1);
  Versions x(version::Version("2"), version::Version("1"), {version::Version("1"), version::Version("2")}, a);
  Versions y(version::Version("2"), version::Version("1"), {version::Version("2"), version::Version("1")}, a);
  // Only the order of the available versions differs, and that is enough to make the two unequal.
  EXPECT_NE(x, y);
  EXPECT_EQ(Versions::empty(), Versions(version::Version(""), version::Version(""), {}, std::nullopt));
}

}  // namespace
}  // namespace pelorand::core
