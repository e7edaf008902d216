/*
 * Runs tables of cases through `leadingParts` and `compatibleVersions`, with the fakes above the
 * tests taking the place of the real version model. A constraint carries an interval and an
 * optional preferred version, and the cases show which of the two decides. A failing case prints
 * its text or name. The last test fixes the escape codes of `Colors` and its equality, hash and
 * text.
 */
#include "pelorand/util/print.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelorand::util {
namespace {

// Small stand-ins with the version model's interface: what `compatibleVersions` reads.
struct FakeVersion {
  std::string text;
  const std::string& repr() const { return text; }
};

struct FakeInterval {
  std::optional<std::string> from;
  std::optional<std::string> to;
  bool fromIncluded = false;
  bool toIncluded = false;

  // Returns one shared object, while `FakeInterval{}` builds an equal one at another address. The
  // defaulted `==` compares the fields, so both count as unbounded.
  static const FakeInterval& unbounded() {
    static const FakeInterval value;
    return value;
  }
  // Plain text order is enough for the versions used here.
  bool contains(const FakeVersion& v) const {
    // An absent bound excludes nothing. Text order puts "1.10" before "1.9", so new cases need
    // parts of equal width.
    if (from && (fromIncluded ? v.text < *from : v.text <= *from)) return false;
    if (to && (toIncluded ? v.text > *to : v.text >= *to)) return false;
    return true;
  }
  bool operator==(const FakeInterval&) const = default;
};

struct FakeConstraint {
  FakeInterval range;
  std::optional<FakeVersion> wanted;
  const FakeInterval& interval() const { return range; }
  const std::optional<FakeVersion>& preferred() const { return wanted; }
};

FakeConstraint plain(std::string v) { return {FakeInterval::unbounded(), FakeVersion{std::move(v)}}; }

TEST(Print, LeadingPartsOfVersionTexts) {
  struct Case {
    const char* text;
    std::vector<std::string_view> parts;
  };
  // Empty parts at the end are dropped before the first two are taken: "1.." gives only "1" and
  // "..." gives nothing. The empty text still gives one empty part, and inner empty parts stay, as
  // in "1..2".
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
    FakeConstraint wanted;
    const char* selected;
    bool expected;
  };
  const FakeInterval range{"1.0", "2.0", true, false};
  // With an unbounded interval the leading parts of both texts must be equal: "1" gives one part
  // and "1.0" two, so they differ. A bounded interval decides alone, so "1.5" passes although
  // "3.0" is preferred.
  const std::vector<Case> cases = {
      {"same first two parts", plain("1.2.3"), "1.2.7", true},
      {"other minor", plain("1.2.3"), "1.3.0", false},
      {"shorter selected", plain("1.2.3"), "1.2", true},
      {"one part against two", plain("1"), "1.0", false},
      {"qualifier in the second part", plain("1.2-RC1"), "1.2.0", false},
      {"texts as written", plain("1.02.0"), "1.2.0", false},
      {"trailing dot", plain("1.2.3"), "1.2.", true},
      {"no preferred version", {FakeInterval::unbounded(), std::nullopt}, "1.0", false},
      {"inside a range", {range, std::nullopt}, "1.5", true},
      {"range upper bound excluded", {range, std::nullopt}, "2.0", false},
      {"range wins over the preferred version", {range, FakeVersion{"3.0"}}, "1.5", true},
      {"separately built unbounded interval", {FakeInterval{}, FakeVersion{"1.2"}}, "1.2.9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Print::compatibleVersions(c.wanted, FakeVersion{c.selected}), c.expected) << c.name;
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
  // Equal colors built separately must hash alike, or a hashed container would keep both.
  EXPECT_EQ(std::hash<Print::Colors>{}(ansi),
            std::hash<Print::Colors>{}(Print::Colors("\x1b[31m", "\x1b[33m", "\x1b[0m")));
  EXPECT_EQ(plain.toString(), "Colors(, , )");
  EXPECT_EQ(ansi.toString(), "Colors(\x1b[31m, \x1b[33m, \x1b[0m)");
}

}  // namespace
}  // namespace pelorand::util
