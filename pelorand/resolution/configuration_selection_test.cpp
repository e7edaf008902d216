/*
 * Checks fallback configurations, the closure over a configuration map, and the final selector for
 * projects with and without variants. Each area is a table run through one function, with small
 * builders for name sets and attribute selectors. A last check after the selector table pins which
 * side wins when default and requested attributes meet.
 */
#include "pelorand/resolution/configuration_selection.h"

#include <gtest/gtest.h>

#include "pelorand/resolution/test_records.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;
using core::VariantMatcher;
using core::VariantSelector;

// Builds a name set from literals; repeated names collapse.
ConfigurationNames names(std::initializer_list<const char*> list) {
  ConfigurationNames out;
  for (const char* n : list) out.insert(Configuration(n));
  return out;
}

TEST(ConfigurationSelection, ActualConfigurationTable) {
  struct Case {
    const char* config;
    ConfigurationNames names;
    const char* expected;
  };
  // The first three rows walk the fallback: default if defined, then runtime, then the text as
  // given. In the last row a and b are both defined, yet "a(b)(c)" does not split into a fallback
  // pair and stays whole.
  const std::vector<Case> cases = {
      {"default(runtime)", names({"compile", "runtime", "default", "test"}), "default"},
      {"default(runtime)", names({"compile", "runtime"}), "runtime"},
      {"default(runtime)", names({"compile"}), "default(runtime)"},
      {"compile", names({}), "compile"},
      {"a(b)(c)", names({"a", "b"}), "a(b)(c)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(actualConfiguration(Configuration(c.config), c.names).value(), c.expected) << c.config;
}

TEST(ConfigurationSelection, ParentConfigurationsTable) {
  core::Orders::ConfigurationMap pom = mavenConfigurations();
  // Two configurations extending each other; the walk ends only because visited names are not
  // expanded again.
  core::Orders::ConfigurationMap cyclic = {{Configuration("a"), {Configuration("b")}},
                                          {Configuration("b"), {Configuration("a")}}};
  // Here y is named by x but is no key of its own, and must still show up in the result.
  core::Orders::ConfigurationMap dangling = {{Configuration("x"), {Configuration("y")}}};
  struct Case {
    const char* config;
    // Cases point at the maps above, which therefore have to stay alive until the loop is done.
    const core::Orders::ConfigurationMap* map;
    ConfigurationNames expected;
  };
  const std::vector<Case> cases = {
      {"default", &pom, names({"default", "runtime", "compile"})},
      {"test", &pom, names({"test", "runtime", "compile"})},
      {"optional", &pom, names({"optional", "default", "runtime", "compile"})},
      {"compile", &pom, names({"compile"})},
      {"provided", &pom, names({"provided"})},
      {"a", &cyclic, names({"a", "b"})},
      {"x", &dangling, names({"x", "y"})},
  };
  for (const auto& c : cases) EXPECT_EQ(parentConfigurations(Configuration(c.config), *c.map), c.expected) << c.config;
}

// A later pair with the same attribute name replaces the earlier one.
VariantSelector::AttributesBased attrs(std::vector<std::pair<std::string, VariantMatcher>> pairs) {
  VariantSelector::Matchers m;
  for (auto& [k, v] : pairs) m.insert_or_assign(k, v);
  return VariantSelector::AttributesBased(m);
}

// The same module and version as the other cases, so that just the selector differs.
Dependency withSelector(const VariantSelector& s) {
  return dep("org:lib", "1.0").withVariantSelector(s);
}

TEST(ConfigurationSelection, FinalSelectorTable) {
  // Holds both default and runtime, so "default(runtime)" resolves to default in the cases below.
  const ConfigurationNames pom = names({"compile", "runtime", "default", "test", "optional"});
  // The usage attribute is set here and in the runtime attributes with different values, which
  // makes the direction of the merge visible.
  const auto defaults = attrs({{"org.gradle.jvm.version", VariantMatcher::Equals("17")},
                               {"org.gradle.usage", VariantMatcher::Equals("custom")}});
  // These attributes correspond to the runtime configuration; an empty request on a variant
  // project ends up with them as well.
  const auto runtimeLib = attrs({{"org.gradle.category", VariantMatcher::Equals("library")},
                                 {"org.gradle.usage", VariantMatcher::Runtime()}});
  // A category alone that corresponds to no configuration, to reach the fall back to the default
  // one.
  const auto other = attrs({{"org.gradle.category", VariantMatcher::Equals("documentation")}});
  // `names` without a value means a project with variants, matching what configurationNames
  // returns.
  struct Case {
    const char* name;
    Dependency d;
    std::optional<ConfigurationNames> names;
    std::optional<VariantSelector> expected;  // none: the variant error
  };
  const std::vector<Case> cases = {
      {"empty request on a POM project", dep("org:lib", "1.0"), pom,
       VariantSelector(VariantSelector::ConfigurationBased(Configuration("default")))},
      {"compile on a POM project", dep("org:lib", "1.0", "compile"), pom,
       VariantSelector(VariantSelector::ConfigurationBased(Configuration("compile")))},
      {"test on a variant project", dep("org:lib", "1.0", "test"), std::nullopt, std::nullopt},
      {"empty on a variant project", dep("org:lib", "1.0"), std::nullopt,
       VariantSelector(defaults + runtimeLib)},
      {"attributes without equivalent on a POM project", withSelector(other), pom,
       VariantSelector(VariantSelector::ConfigurationBased(Configuration("default")))},
      {"runtime attributes on a POM project", withSelector(runtimeLib), pom,
       VariantSelector(VariantSelector::ConfigurationBased(Configuration("runtime")))},
      {"attributes on a variant project", withSelector(runtimeLib), std::nullopt,
       VariantSelector(defaults + runtimeLib)},
  };
  for (const auto& c : cases) {
    auto got = finalSelector(c.d, c.names, Configuration("default(runtime)"), defaults);
    if (!c.expected) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().kind(), core::VariantError::Kind::CannotFindEquivalentVariants);
      // The message carries the configuration, module and version, so the whole text is compared;
      // test is the configuration without an attribute equivalent.
      EXPECT_EQ(got.error().message(), "Cannot find equivalent variants for configuration test of org:lib:1.0");
    } else {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, *c.expected) << c.name;
    }
  }
  // The request's matcher wins over a default for the same attribute.
  auto laid = finalSelector(withSelector(runtimeLib), std::nullopt, Configuration("default(runtime)"), defaults);
  // Usage exists on both sides and the requested runtime matcher replaces "custom"; the JVM
  // version appears in the defaults alone and survives as 17.
  EXPECT_EQ(laid->attributesBased()->matchers().at("org.gradle.usage"), VariantMatcher::Runtime());
  EXPECT_EQ(laid->attributesBased()->matchers().at("org.gradle.jvm.version"), VariantMatcher::Equals("17"));
}

}  // namespace
}  // namespace pelorand::resolution
