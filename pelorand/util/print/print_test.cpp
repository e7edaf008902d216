/*
 * Checks the splitting of version texts, the compatibility decision built on it, and the colour
 * sets. The first two are tables of cases whose text or name is printed on failure, so one failing
 * row does not hide the others.
 */
#include "pelorand/util/print/print.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelorand::util {
namespace {

using version::Version;
using version::VersionConstraint;
using version::VersionInterval;

TEST(Print, LeadingPartsOfVersionTexts) {
  struct Case {
    const char* text;
    std::vector<std::string_view> parts;
  };
  // Only empty parts at the end vanish: "1.." leaves one part, while ".1" and "1..2" keep their
  // empty part because something follows it.
  const std::vector<Case> cases = {
      {"1.2.3", {"1", "2"}}, {"1", {"1"}},           {"1.2", {"1", "2"}}, {"1.2.", {"1", "2"}},
      {"1.", {"1"}},         {"1..", {"1"}},         {"...", {}},         {"", {""}},
      {".1", {"", "1"}},     {"1..2", {"1", ""}},    {"1.2-RC1", {"1", "2-RC1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Print::leadingParts(c.text), c.parts) << c.text;
}

TEST(Print, CompatibleVersions) {
  struct Case {
    const char* name;
    VersionConstraint wanted;
    const char* selected;
    bool expected;
  };
  const VersionInterval range(Version("1.0"), Version("2.0"), true, false);
  // Has to compare equal to unbounded() by value for its case below to be decided by the preferred
  // version.
  const VersionInterval unboundedCopy(std::nullopt, std::nullopt, false, false);
  // Where a range and a preferred version are both given, 3.0 disagrees with the selected 1.5, so
  // the expected true can only come from the range.
  const std::vector<Case> cases = {
      {"same first two parts", VersionConstraint("1.2.3"), "1.2.7", true},
      {"other minor", VersionConstraint("1.2.3"), "1.3.0", false},
      {"shorter selected", VersionConstraint("1.2.3"), "1.2", true},
      {"one part against two", VersionConstraint("1"), "1.0", false},
      {"qualifier in the second part", VersionConstraint("1.2-RC1"), "1.2.0", false},
      {"texts as written", VersionConstraint("1.02.0"), "1.2.0", false},
      {"trailing dot", VersionConstraint("1.2.3"), "1.2.", true},
      {"no preferred version", VersionConstraint::fromInterval("(,)", VersionInterval::unbounded()), "1.0", false},
      {"inside a range", VersionConstraint("[1.0,2.0)"), "1.5", true},
      {"range upper bound excluded", VersionConstraint("[1.0,2.0)"), "2.0", false},
      {"range wins over the preferred version",
       VersionConstraint::eager("[1.0,2.0)", range, Version("3.0"), std::nullopt), "1.5", true},
      {"separately built unbounded interval",
       VersionConstraint::eager("1.2", unboundedCopy, Version("1.2"), std::nullopt), "1.2.9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Print::compatibleVersions(c.wanted, Version(c.selected)), c.expected) << c.name;
  }
}

TEST(Print, Colors) {
  const auto& ansi = Print::Colors::forColoredOutput(true);
  const auto& plain = Print::Colors::forColoredOutput(false);
  EXPECT_EQ(ansi.red(), "\x1b[31m");
  EXPECT_EQ(ansi.yellow(), "\x1b[33m");
  EXPECT_EQ(ansi.reset(), "\x1b[0m");
  EXPECT_EQ(plain, Print::Colors("", "", ""));
  EXPECT_NE(ansi, plain);
  EXPECT_EQ(ansi, Print::Colors("\x1b[31m", "\x1b[33m", "\x1b[0m"));
  // Equal values must hash alike even when built separately, or lookups in hashed containers would
  // miss. Unequal hashes for different sets are not demanded, since collisions are allowed.
  EXPECT_EQ(std::hash<Print::Colors>{}(ansi),
            std::hash<Print::Colors>{}(Print::Colors("\x1b[31m", "\x1b[33m", "\x1b[0m")));
  // Empty colours still leave both separators in place.
  EXPECT_EQ(plain.toString(), "Colors(, , )");
  EXPECT_EQ(ansi.toString(), "Colors(\x1b[31m, \x1b[33m, \x1b[0m)");
}

}  // namespace
}  // namespace pelorand::util
