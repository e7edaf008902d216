/*
 * Checks activation rules for properties, JDK versions and operating systems, mostly as tables of
 * rule, current state and expected answer. Small helpers build an activation with a single kind of
 * rule, so a failing row points at that kind. The remaining tests cover how families are derived
 * from a name and separator, and how raw and normalized Os fields differ in equality and matching.
 */
#include "pelorand/core/activation.h"

#include <gtest/gtest.h>

namespace pelorand::core {
namespace {

using version::Version;
using version::VersionInterval;
using Os = Activation::Os;
using Props = std::map<std::string, std::string>;

// The OS and JDK parts stay unset and so accept anything, which leaves the property rule to
// decide.
Activation withProperty(std::string name, std::optional<std::string> value) {
  return Activation({{std::move(name), std::move(value)}}, Os::empty(), std::nullopt);
}
Activation withOs(Os os) { return Activation({}, std::move(os), std::nullopt); }
Activation withJdk(Activation::Jdk jdk) { return Activation({}, Os::empty(), std::move(jdk)); }

TEST(Activation, EmptyIsNeverActive) {
  EXPECT_TRUE(Activation::empty().isEmpty());
  EXPECT_FALSE(Activation::empty().isActive({}, Os::empty(), std::nullopt));
  // Matching surroundings make no difference: having no rules means inactive, not unconditionally
  // active.
  EXPECT_FALSE(Activation::empty().isActive({{"a", "b"}}, Os::fromProperties({{"os.name", "linux"}}), Version("17")));
}

TEST(Activation, PropertyRulesTable) {
  struct Case {
    Activation activation;
    Props current;
    bool active;
  };
  // The rows with "!debug" show that the rule's value is ignored, and those with "!prod" that a
  // missing property satisfies a negated value. "PROD" against "prod" shows that case counts.
  const std::vector<Case> cases = {
      {withProperty("debug", std::nullopt), {{"debug", ""}}, true},
      {withProperty("debug", std::nullopt), {{"debug", "x"}}, true},
      {withProperty("debug", std::nullopt), {}, false},
      {withProperty("!debug", "ignored"), {}, true},
      {withProperty("!debug", std::nullopt), {{"debug", "1"}}, false},
      {withProperty("env", "!prod"), {}, true},
      {withProperty("env", "!prod"), {{"env", "dev"}}, true},
      {withProperty("env", "!prod"), {{"env", "prod"}}, false},
      {withProperty("env", "prod"), {{"env", "prod"}}, true},
      {withProperty("env", "prod"), {{"env", "PROD"}}, false},
      {withProperty("env", "prod"), {}, false},
      // Every rule must hold; the first failure decides.
      {Activation({{"a", std::nullopt}, {"b", "1"}}, Os::empty(), std::nullopt), {{"a", ""}, {"b", "1"}}, true},
      {Activation({{"a", std::nullopt}, {"b", "1"}}, Os::empty(), std::nullopt), {{"a", ""}, {"b", "2"}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.activation.isActive(c.current, Os::empty(), std::nullopt), c.active) << c.activation.toString();
  }
}

TEST(Activation, JdkRulesTable) {
  Activation list = withJdk(std::vector<Version>{Version("11")});
  // The flags include the lower bound and exclude the upper one, so 1.8 is inside and 11 is
  // outside.
  Activation interval = withJdk(VersionInterval(Version("1.8"), Version("11"), true, false));
  struct Case {
    // The rows point at the two activations above, which must live as long as the table.
    const Activation* activation;
    std::optional<Version> current;
    bool active;
  };
  // For the list with 11, "11.0.2" matches as a sub-version, while "110" shares only leading
  // characters and "11-ea" has no dot after the 11. A missing current version fails both kinds of
  // rule.
  const std::vector<Case> cases = {
      {&list, std::nullopt, false},  {&list, Version("11"), true},       {&list, Version("11.0.2"), true},
      {&list, Version("11-ea"), false}, {&list, Version("110"), false},  {&interval, Version("1.8"), true},
      {&interval, Version("10"), true}, {&interval, Version("11"), false}, {&interval, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.activation->isActive({}, Os::empty(), c.current), c.active)
        << c.activation->toString() << " " << (c.current ? c.current->repr() : "none");
  }
  Activation eight = withJdk(std::vector<Version>{Version("1.8")});
  EXPECT_TRUE(eight.isActive({}, Os::empty(), Version("1.8.0_292")));
  // "1.80" begins with "1.8" but not with "1.8.", so it is a different version.
  EXPECT_FALSE(eight.isActive({}, Os::empty(), Version("1.80")));
}

TEST(Activation, OsRulesTable) {
  // With a colon as separator this system gets the family unix, though its name contains no known
  // family.
  Os linux = Os::fromProperties({{"os.name", "linux"}, {"os.arch", "x86_64"}, {"path.separator", ":"}});
  // The two Mac systems differ only in the final X, which decides whether unix is among their
  // families.
  Os macX = Os::fromProperties({{"os.name", "Mac OS X"}, {"path.separator", ":"}});
  Os mac = Os::fromProperties({{"os.name", "Mac OS"}, {"path.separator", ":"}});
  struct Case {
    Os rule;
    const Os* current;
    bool active;
  };
  // Rules are written in mixed case on purpose: "Linux", "X86-64" and "Mac" match only through the
  // normalized values. "amd64" is not treated as another spelling of x86_64, and a version rule
  // fails against a system that reports no version.
  const std::vector<Case> cases = {
      {Os(std::nullopt, {}, "Linux", std::nullopt), &linux, true},
      {Os("X86-64", {}, std::nullopt, std::nullopt), &linux, true},
      {Os("amd64", {}, std::nullopt, std::nullopt), &linux, false},
      {Os(std::nullopt, {"unix"}, std::nullopt, std::nullopt), &macX, true},
      {Os(std::nullopt, {"unix"}, std::nullopt, std::nullopt), &mac, false},
      {Os(std::nullopt, {"Mac"}, std::nullopt, std::nullopt), &mac, true},
      // A family outside the known ones is looked for in the current name.
      {Os(std::nullopt, {"linux"}, std::nullopt, std::nullopt), &linux, true},
      {Os(std::nullopt, {"linux"}, std::nullopt, std::nullopt), &macX, false},
      {Os(std::nullopt, {}, std::nullopt, "5.10"), &linux, false},
      {Os::empty(), &linux, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rule.isActive(*c.current), c.active) << c.rule.toString() << " vs " << c.current->toString();
    // Wrapped in an activation, an OS rule gives the same answer except when it is empty:
    // Os::empty() holds for any system, but an activation containing only that is empty and never
    // active.
    EXPECT_EQ(withOs(c.rule).isActive({}, *c.current, std::nullopt), c.active && !c.rule.isEmpty());
  }
}

TEST(Activation, FamiliesTable) {
  using Set = std::set<std::string>;
  // Names are given in lower case, as families() expects. "netware" with ";" stays without dos,
  // and "openvms" with ":" stays without unix, because those names are excluded from the separator
  // rules.
  const std::vector<std::tuple<std::string, std::string, Set>> cases = {
      {"windows 98", ";", {"windows", "dos", "win9x"}},
      {"windows 10", ";", {"windows", "dos"}},
      {"linux", ":", {"unix"}},
      {"openvms", ":", {"openvms"}},
      {"os/390", ":", {"unix", "z/os"}},
      {"netware", ";", {"netware"}},
      {"nonstop_kernel", ":", {"tandem", "unix"}},
      {"mac os x", ":", {"mac", "unix"}},
      {"mac os", ":", {"mac"}},
  };
  for (const auto& [name, separator, want] : cases) EXPECT_EQ(Os::families(name, separator), want) << name;
}

TEST(Activation, OsFromPropertiesAndEquality) {
  // Without a path separator no families are derived, even for a known name.
  EXPECT_TRUE(Os::fromProperties({{"os.name", "Linux"}}).families().empty());
  EXPECT_EQ(Os::fromProperties({}), Os::empty());
  Os os = Os::fromProperties({{"os.name", "Linux"}, {"os.arch", "AMD64"}, {"os.version", "6.1-X"}});
  // fromProperties stores lowered text, so the raw accessors return it in lower case too.
  EXPECT_EQ(os.name(), "linux");
  EXPECT_EQ(os.arch(), "amd64");
  EXPECT_EQ(os.version(), "6.1-x");
  // Raw fields decide equality; normalized values only decide activation.
  Os upper("X86-64", {}, std::nullopt, std::nullopt);
  Os lower("x86_64", {}, std::nullopt, std::nullopt);
  // The raw spellings differ, so the objects are unequal although both architectures normalize to
  // "x86_64".
  EXPECT_NE(upper, lower);
  EXPECT_EQ(upper.archNormalized(), lower.archNormalized());
  EXPECT_EQ(Os(std::nullopt, {"Unix", "MAC"}, "\xc3\x89X", std::nullopt).familiesNormalized(),
            (std::set<std::string>{"unix", "mac"}));
  // The bytes C3 89 are a capital E with acute accent and C3 A9 the small one, so this input takes
  // the ICU path instead of the ASCII shortcut.
  EXPECT_EQ(Os(std::nullopt, {}, "\xc3\x89X", std::nullopt).nameNormalized(), "\xc3\xa9x");
  // Full lower-casing, and a malformed byte read as U+FFFD.
  EXPECT_EQ(Os(std::nullopt, {}, "\xce\xa3\xff" "A", std::nullopt).nameNormalized(), "\xcf\x83\xef\xbf\xbd" "a");
  EXPECT_EQ(Activation::empty(), Activation({}, Os::empty(), std::nullopt));
  // Two separately built but equal activations must hash alike, or hashed containers would miss
  // them.
  EXPECT_EQ(withProperty("a", "b").hashCode(), withProperty("a", "b").hashCode());
  // A rule with a value and one that only asks for presence are different rules.
  EXPECT_NE(withProperty("a", "b"), withProperty("a", std::nullopt));
  // Six standard families plus five added ones, with no overlap between them.
  EXPECT_EQ(Os::knownFamilies().size(), 11u);
  EXPECT_EQ(Os::empty().toString(), "Os(None, Set(), None, None)");
}

}  // namespace
}  // namespace pelorand::core
