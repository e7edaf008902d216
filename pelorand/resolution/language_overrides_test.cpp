/*
 * Checks the version shortening and both rewrites through tables of a forced version, an input and
 * the expected outcome. Where a rewrite must not apply, the tests compare `identity()` and not
 * just the text, so a rewrite that rebuilds an equal dependency is caught as well.
 */
#include "pelorand/resolution/language_overrides.h"

#include <gtest/gtest.h>

#include "pelorand/resolution/test_records.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;

// Texts with fewer than two dots come back whole, which the last two lines pin down.
TEST(LanguageOverrides, TwoPartVersion) {
  EXPECT_EQ(twoPartVersion("2.13.12"), "2.13");
  EXPECT_EQ(twoPartVersion("3.3.1"), "3.3");
  EXPECT_EQ(twoPartVersion("3"), "3");
  EXPECT_EQ(twoPartVersion("2.13"), "2.13");
}

TEST(LanguageOverrides, LanguageModulesTable) {
  struct Case {
    std::string forced;
    std::string coords;
    bool changed;
  };
  // Names match exactly and only within the given organization, so "scala3-library_3" stays
  // unchanged under either forced version.
  const std::vector<Case> cases = {
      {"2.13.14", "org.scala-lang:scala-library", true},
      {"2.13.14", "org.scala-lang:scala-compiler", true},
      {"2.13.14", "org.scala-lang:scala-reflect", true},
      {"2.13.14", "org.scala-lang:scalap", true},
      {"2.13.14", "org.scala-lang:scala3-library_3", false},
      {"2.13.14", "other.org:scala-library", false},
      {"3.3.1", "org.scala-lang:scala3-library", true},
      {"3.3.1", "org.scala-lang:scala3-compiler", true},
      {"3.3.1", "org.scala-lang:scala-library", false},
      {"3.3.1", "org.scala-lang:scala3-library_3", false},
  };
  for (const auto& c : cases) {
    DependencyRewrite f = overrideScalaModule(vc(c.forced), core::Organization("org.scala-lang"));
    // The declared 2.13.10 differs from both forced versions, so a change is visible in the
    // version text.
    Dependency d = dep(c.coords, "2.13.10");
    Dependency out = f(d);
    if (c.changed)
      EXPECT_EQ(out.versionConstraint().asString(), c.forced) << c.coords;
    else
      EXPECT_EQ(out.identity(), d.identity()) << c.coords << " with " << c.forced;
  }
}

TEST(LanguageOverrides, FullSuffixTable) {
  struct Case {
    std::string forced;
    std::string name;
    std::string expected;
  };
  // "foo_2.13" has no third part and "foo_2.13." has nothing after the dot, so neither counts as a
  // full version. With "3" forced the two-part text is "3" too, and "foo_3.1" becomes "foo_3".
  const std::vector<Case> cases = {
      {"2.13.14", "foo_2.13.12", "foo_2.13.14"},
      {"2.13.14", "foo_2.13.0-RC1", "foo_2.13.14"},
      {"2.13.14", "foo_2.13.0-M5", "foo_2.13.14"},
      {"2.13.14", "foo_2.13.14", "foo_2.13.14"},
      {"2.13.14", "foo_2.13", "foo_2.13"},
      {"2.13.14", "foo_2.12.18", "foo_2.12.18"},
      {"2.13.14", "foo_2.13.", "foo_2.13."},
      {"2.13.14", "foo_2.13.12-bin-abc", "foo_2.13.12-bin-abc"},
      {"2.13.14", "a_2.13.1_2.13.12", "a_2.13.1_2.13.14"},
      {"3", "foo_3.1", "foo_3"},
      {"3", "foo_3", "foo_3"},
  };
  for (const auto& c : cases) {
    Dependency d = dep("org:" + c.name, "1.0");
    Dependency out = overrideFullSuffix(c.forced)(d);
    EXPECT_EQ(out.module().name().value(), c.expected) << c.name;
    if (c.expected == c.name) {
      EXPECT_EQ(out.identity(), d.identity()) << c.name;
    }
  }
  // The name alone would be rewritten, as in the first row of the table; the attribute is what
  // keeps this module as it is.
  Dependency withAttrs = Dependency::apply(
      Module::apply(core::Organization("org"), core::ModuleName("foo_2.13.12"), {{"k", "v"}}), vc("1.0"));
  EXPECT_EQ(overrideFullSuffix("2.13.14")(withAttrs).identity(), withAttrs.identity());
}

}  // namespace
}  // namespace pelorand::resolution
