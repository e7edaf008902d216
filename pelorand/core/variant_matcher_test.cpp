/*
 * Checks which attribute values a VariantMatcher accepts and with what score, how it prints, when
 * two matchers are equal, and how one is read from a name and a value. Tables hold many of the
 * cases, one row per input, and a loop checks each row with EXPECT, so one failing row does not
 * hide the rest. The tests share no state and do not depend on their order.
 */
#include "pelorand/core/variant_matcher.h"

#include <gtest/gtest.h>

#include "pelorand/core/errors.h"
#include "pelorand/util/record/hashing.h"

namespace pelorand::core {
namespace {

using version::Version;
using M = VariantMatcher;

// A score is empty for a rejected value and 0 for a plain match. AnyOf takes the first alternative
// that accepts and scores it by the number of alternatives after it: of three, "a" gets 2, "b" 1
// and "c" 0. Api wants the whole value "api" or the ending "-api", so "xapi" fails, and letter
// case counts.
TEST(VariantMatcher, MatchesTable) {
  struct Case {
    VariantMatcher matcher;
    std::string value;
    std::optional<std::int32_t> score;
  };
  const auto none = std::nullopt;
  const std::vector<Case> cases = {
      {M::Api(), "api", 0},
      {M::Api(), "java-api", 0},
      {M::Api(), "-api", 0},
      {M::Api(), "API", none},
      {M::Api(), "apix", none},
      {M::Api(), "xapi", none},
      {M::Api(), "", none},
      {M::Api(), "runtime", none},
      {M::Runtime(), "runtime", 0},
      {M::Runtime(), "kotlin-runtime", 0},
      {M::Runtime(), "runtime-x", none},
      {M::EndsWith(""), "", 0},
      {M::EndsWith(""), "anything", 0},
      {M::EndsWith("-api"), "java-api", 0},
      {M::Equals(""), "", 0},
      {M::Equals(""), "x", none},
      {M::Equals("x"), "X", none},
      {M::MinimumVersion(Version("17")), "17", 0},
      {M::MinimumVersion(Version("17")), "17.0.2", 0},
      {M::MinimumVersion(Version("17")), "21", 0},
      {M::MinimumVersion(Version("17")), "11", none},
      {M::MinimumVersion(Version("17")), "1.8", none},
      {M::AnyOf({M::Equals("a"), M::Equals("b"), M::Equals("c")}), "a", 2},
      {M::AnyOf({M::Equals("a"), M::Equals("b"), M::Equals("c")}), "b", 1},
      {M::AnyOf({M::Equals("a"), M::Equals("b"), M::Equals("c")}), "c", 0},
      {M::AnyOf({M::Equals("a"), M::Equals("b"), M::Equals("c")}), "d", none},
      {M::AnyOf({M::EndsWith("x"), M::Equals("ax")}), "ax", 1},  // the first alternative decides
      {M::AnyOf({M::AnyOf({M::Equals("q"), M::Equals("r")}), M::Equals("s")}), "q", 1},  // inner scores ignored
  };
  for (const auto& c : cases) EXPECT_EQ(c.matcher.matches(c.value), c.score) << c.matcher.toString() << " " << c.value;
}

// repr is the short form, while toString names the cases and their fields. repr need not read
// back: EndsWith("-api") prints "*-api", which fromString takes as Equals("*-api").
TEST(VariantMatcher, TextForms) {
  struct Case {
    VariantMatcher matcher;
    std::string repr, text;
  };
  const std::vector<Case> cases = {
      {M::Api(), "api", "Api"},
      {M::Runtime(), "runtime", "Runtime"},
      {M::Equals("x"), "x", "Equals(x)"},
      {M::EndsWith("-api"), "*-api", "EndsWith(-api)"},
      {M::MinimumVersion(Version("17")), ">= 17", "MinimumVersion(Version(17))"},
      {M::AnyOf({M::Api(), M::Equals("x")}), "api | x", "AnyOf(List(Api, Equals(x)))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.matcher.repr(), c.repr);
    EXPECT_EQ(c.matcher.toString(), c.text);
  }
}

TEST(VariantMatcher, EqualityByValue) {
  EXPECT_EQ(M::Equals("a"), M::Equals("a"));
  EXPECT_EQ(M::Equals("a").hashCode(), M::Equals("a").hashCode());
  EXPECT_NE(M::Equals("a"), M::EndsWith("a"));
  EXPECT_NE(M::MinimumVersion(Version("17")), M::MinimumVersion(Version("17.0")));
  EXPECT_EQ(M::AnyOf({M::Api(), M::Runtime()}), M::AnyOf({M::Api(), M::Runtime()}));
  // Order is part of the value because it sets the scores: "api" gets 1 from the first matcher and
  // 0 from the second.
  EXPECT_NE(M::AnyOf({M::Api(), M::Runtime()}), M::AnyOf({M::Runtime(), M::Api()}));
  // A single alternative is not unwrapped, so code that looks for Equals("library") by equality
  // does not find it inside an AnyOf.
  EXPECT_NE(M::AnyOf({M::Equals("library")}), M::Equals("library"));
  EXPECT_EQ(M::Api().hashCode(), util::hashing::ofString("Api"));
  EXPECT_EQ(M::Api().productArity(), 0);
  EXPECT_THROW((void)M::Api().productElement(0), IndexOutOfBounds);
  // ASSERT ends the test on null, before the next statement dereferences such a pointer.
  ASSERT_NE(M::Equals("v").productElement(0).get<std::string>(), nullptr);
  EXPECT_EQ(*M::Equals("v").productElement(0).get<std::string>(), "v");
  EXPECT_EQ(M::MinimumVersion(Version("17")).productPrefix(), "MinimumVersion");
}

TEST(VariantMatcher, FromStringTable) {
  struct Case {
    std::string name, value;
    // At most one trailing "!" is taken off: "a!!" gives "a!", and "!" gives an empty name.
    std::string wantName;
    VariantMatcher want;
  };
  // The "!" turns off both splitting and special readings, so the whole value goes into one
  // Equals. Without it the value splits at "|" and each part is read by the name's rule: digits
  // alone under the jvm name become MinimumVersion, while "1.8", "17+" and "" stay Equals. The
  // text a\|b stays whole, but in a\\|b the first backslash covers the second, so the split
  // happens.
  const std::vector<Case> cases = {
      {"org.gradle.usage", "api", "org.gradle.usage", M::Api()},
      {"org.gradle.usage", "runtime", "org.gradle.usage", M::Runtime()},
      {"org.gradle.usage", "java-api", "org.gradle.usage", M::Equals("java-api")},
      {"org.gradle.usage", "api|runtime", "org.gradle.usage", M::AnyOf({M::Api(), M::Runtime()})},
      {"org.gradle.usage!", "api|runtime", "org.gradle.usage", M::Equals("api|runtime")},
      {"org.gradle.jvm.version", "", "org.gradle.jvm.version", M::Equals("")},
      {"org.gradle.jvm.version", "17", "org.gradle.jvm.version", M::MinimumVersion(Version("17"))},
      {"org.gradle.jvm.version", "8|11", "org.gradle.jvm.version",
       M::AnyOf({M::MinimumVersion(Version("8")), M::MinimumVersion(Version("11"))})},
      {"org.gradle.jvm.version", "1.8", "org.gradle.jvm.version", M::Equals("1.8")},
      {"org.gradle.jvm.version", "17+", "org.gradle.jvm.version", M::Equals("17+")},
      {"org.gradle.jvm.version", "\xd9\xa1\xd9\xa7", "org.gradle.jvm.version",  // Arabic-Indic 17
       M::MinimumVersion(Version("\xd9\xa1\xd9\xa7"))},
      {"other", "api", "other", M::Equals("api")},
      {"a!", "x|y", "a", M::Equals("x|y")},
      {"!", "v", "", M::Equals("v")},
      {"a!!", "v", "a!", M::Equals("v")},
      // Splitting: backslashes protect a separator and stay in the alternative.
      {"n", "x", "n", M::Equals("x")},
      {"n", "", "n", M::Equals("")},
      {"n", "a|b", "n", M::AnyOf({M::Equals("a"), M::Equals("b")})},
      {"n", "a|", "n", M::AnyOf({M::Equals("a"), M::Equals("")})},
      {"n", "|", "n", M::AnyOf({M::Equals(""), M::Equals("")})},
      {"n", "a||b", "n", M::AnyOf({M::Equals("a"), M::Equals(""), M::Equals("b")})},
      {"n", "a\\|b", "n", M::Equals("a\\|b")},
      {"n", "a\\\\|b", "n", M::AnyOf({M::Equals("a\\\\"), M::Equals("b")})},
      {"n", "a\\", "n", M::Equals("a\\")},
      {"n", "\\", "n", M::Equals("\\")},
      {"n", "*-api", "n", M::Equals("*-api")},
  };
  for (const auto& c : cases) {
    auto [name, matcher] = M::fromString(c.name, c.value);
    EXPECT_EQ(name, c.wantName) << c.name << "=" << c.value;
    EXPECT_EQ(matcher, c.want) << c.name << "=" << c.value << " gave " << matcher.toString();
  }
  auto [name, jvm] = M::fromString("org.gradle.jvm.version", "17|11");
  EXPECT_EQ(jvm.repr(), ">= 17 | >= 11");
  // 21 meets both bounds and takes the first one's score; 11.0.2 fails 17 and falls to the second.
  EXPECT_EQ(jvm.matches("21"), 1);
  EXPECT_EQ(jvm.matches("11.0.2"), 0);
  EXPECT_EQ(jvm.matches("8"), std::nullopt);
}

}  // namespace
}  // namespace pelorand::core
