/*
 * Builds small projects in memory, derives what one request brings in from them and compares the
 * result with hand-written expectations. The derivation runs from the choice of a configuration or
 * Gradle variant, through parent properties and management, to the rewrite of the declared
 * entries, and the cases exercise these stages in roughly that order. No call passes a memo, so
 * each derivation works everything out anew and the tests share no mutable state. Identity checks
 * appear where an unchanged dependency must come back as the same instance, not merely as an equal
 * one. The last test covers the two rewrites that need no project.
 */
#include "pelorand/resolution/final_dependencies.h"

#include <gtest/gtest.h>

#include "pelorand/core/errors.h"
#include "pelorand/resolution/test_records.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;
using core::VariantMatcher;
using core::VariantSelector;

// Finds no parent, so substitution has only the project's own properties to draw on.
const ProjectLookup noParents = [](const Module&, const VersionConstraint&) { return std::nullopt; };

// A POM-like project with one dependency per scope; "opt" is optional without scope, listed
// again (not optional) under "optional" as the POM reader does.
Project scopes() {
  // Entries under the empty configuration are read as compile entries by the scope rules, which is
  // why "none" and "opt" appear wherever "compile" does. The two "opt" entries stay separate pairs
  // and are not merged.
  return project({.coords = "org:p",
                  .version = "1.0",
                  .dependencies = {{cfg(""), dep("org:none", "1")},
                                   {cfg("compile"), dep("org:compile", "1")},
                                   {cfg("runtime"), dep("org:runtime", "1")},
                                   {cfg("test"), dep("org:test", "1")},
                                   {cfg("provided"), dep("org:provided", "1")},
                                   {cfg(""), dep("org:opt", "1", "", {}, true)},
                                   {cfg("optional"), dep("org:opt", "1")}}});
}

// Renders name, selector and a trailing "?" for optional, in result order. Organization and
// version are left out, so comparisons through this helper don't cover them.
std::vector<std::string> describe(const std::vector<Dependency>& deps) {
  std::vector<std::string> out;
  for (const auto& d : deps)
    out.push_back(d.module().name().value() + "@" + d.variantSelector().repr() + (d.optional() ? "?" : ""));
  return out;
}

// Checks two separate effects of the requested configuration: which entries it lets through, and
// which selector is handed to entries that declare none.
TEST(FinalDependencies, MavenScopeTable) {
  struct Case {
    std::string request;
    bool keepProvided;
    std::vector<std::string> expected;
  };
  // The default configuration of the options. Entries without a selector receive it for requests
  // on a defined configuration other than runtime and test, which pass on "runtime" instead.
  const std::string dr = "default(runtime)";
  // For example, "compile" includes neither runtime nor test entries, so three remain: "none",
  // "compile" and the optional "opt". Requesting "optional" lets both "opt" entries through, the
  // first still flagged and the second not. "undefined" is no configuration of the project and
  // nothing is declared under that name, so the result is an empty list and not an error.
  const std::vector<Case> cases = {
      {"", false, {"none@" + dr, "compile@" + dr, "runtime@" + dr, "opt@" + dr + "?"}},
      {"", true, {"none@" + dr, "compile@" + dr, "runtime@" + dr, "provided@" + dr, "opt@" + dr + "?"}},
      {"default", false, {"none@" + dr, "compile@" + dr, "runtime@" + dr, "opt@" + dr + "?"}},
      {"compile", false, {"none@" + dr, "compile@" + dr, "opt@" + dr + "?"}},
      {"compile", true, {"none@" + dr, "compile@" + dr, "provided@" + dr, "opt@" + dr + "?"}},
      {"runtime", false, {"none@runtime", "compile@runtime", "runtime@runtime", "opt@runtime?"}},
      {"test", false, {"none@runtime", "compile@runtime", "runtime@runtime", "test@runtime", "opt@runtime?"}},
      {"optional", false,
       {"none@" + dr, "compile@" + dr, "runtime@" + dr, "opt@" + dr + "?", "opt@" + dr}},
      {"undefined", false, {}},
  };
  for (const auto& c : cases) {
    auto got = finalDependencies(dep("org:p", "1.0", c.request), scopes(), noParents,
                                 {.keepProvidedDependencies = c.keepProvided});
    ASSERT_TRUE(got.has_value()) << c.request;
    EXPECT_EQ(describe(*got), c.expected) << "request '" << c.request << "' keepProvided " << c.keepProvided;
  }
}

// An optional request sets the flag on what it brings in, including "none" and "compile", which
// are declared as not optional. A request that is not optional never clears a flag.
TEST(FinalDependencies, OptionalRequestMarksEverythingOptional) {
  auto got = finalDependencies(dep("org:p", "1.0", "compile", {}, true), scopes(), noParents);
  ASSERT_TRUE(got.has_value());
  for (const auto& d : *got) EXPECT_TRUE(d.optional()) << d.toString();
}

TEST(FinalDependencies, ExclusionsOfTheRequest) {
  Project p = project({.coords = "org:p",
                       .version = "1.0",
                       .dependencies = {{cfg(""), dep("org:a", "1")},
                                        {cfg(""), dep("org:b", "1", "", {"z:z"})},
                                        {cfg(""), dep("other:c", "1")},
                                        {cfg(""), dep("drop:d", "1")}}});
  struct Case {
    std::vector<std::string> exclusions;
    std::vector<std::string> kept;
  };
  // "*:c" matches by name in any organization and "drop:*" by organization with any name, so
  // together they remove other:c and drop:d. With an empty list the exclusion step is skipped
  // altogether.
  const std::vector<Case> cases = {
      {{"org:a"}, {"b", "c", "d"}},
      {{"org:*"}, {"c", "d"}},
      {{"*:c", "drop:*"}, {"a", "b"}},
      {{}, {"a", "b", "c", "d"}},
  };
  for (const auto& c : cases) {
    auto got = finalDependencies(dep("org:p", "1.0", "", c.exclusions), p, noParents);
    ASSERT_TRUE(got.has_value());
    std::vector<std::string> kept;
    for (const auto& d : *got) {
      // Joining the same exclusions a second time must change nothing, which shows that they are
      // already part of the result.
      kept.push_back(d.module().name().value());
      // The request's exclusions are joined into every dependency passed on.
      EXPECT_EQ(d.minimizedExclusions(), d.minimizedExclusions().join(excl(c.exclusions)));
      // The entry's own exclusion of z:z has to survive the join with those of the request.
      if (d.module().name().value() == "b") {
        EXPECT_FALSE(d.minimizedExclusions().apply(core::Organization("z"), core::ModuleName("z")));
      }
    }
    EXPECT_EQ(kept, c.kept);
  }
}

// An entry with its own selector is admitted by the scope it is declared under, and that selector
// is not replaced. "default" includes runtime but not test, so only "mapped" passes, still asking
// for "master".
TEST(FinalDependencies, ExplicitConfigurationMappingIsKeptAsDeclared) {
  Project p = project({.coords = "org:p", .version = "1.0",
                       .dependencies = {{cfg("runtime"), dep("org:mapped", "1", "master")},
                                        {cfg("test"), dep("org:testonly", "1", "master")}}});
  auto got = finalDependencies(dep("org:p", "1.0", "default"), p, noParents);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(describe(*got), std::vector<std::string>{"mapped@master"});
  // Nothing to change: the declared dependency itself.
  EXPECT_EQ((*got)[0].identity(), p.dependencies0()[0].second.identity());

  // A configuration the project lacks selects only what is declared under that very name.
  Project ivy = project({.coords = "org:p", .version = "1.0",
                         .dependencies = {{cfg("weird"), dep("org:w", "1")}, {cfg(""), dep("org:x", "1")}}});
  // "x" is declared under the empty configuration, which counts as compile, so it is dropped. No
  // selector is passed on for an undefined configuration, hence the empty one after "w@".
  got = finalDependencies(dep("org:p", "1.0", "weird"), ivy, noParents);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(describe(*got), std::vector<std::string>{"w@"});  // passed on unchanged
}

TEST(FinalDependencies, ParentPropertiesAndManagementApply) {
  Project parent = project({.coords = "org:parent", .version = "1", .properties = {{"lib.version", "3.1"}}});
  Project child = project({.coords = "org:child",
                           .version = "2",
                           .dependencies = {{cfg(""), dep("org:lib", "${lib.version}")}, {cfg(""), dep("org:m", "")}},
                           .parent = std::pair("org:parent", "1"),
                           .overrides = overrides({{key("org:m"), values("", "7.0")}})});
  // Answers only for org:parent at version 1. It captures the parent by reference, so it must not
  // outlive this test's locals.
  ProjectLookup lookup = [&](const Module& m, const VersionConstraint& c) -> std::optional<Project> {
    if (m == parent.module() && c.asString() == "1") return parent;
    return std::nullopt;
  };
  auto got = finalDependencies(dep("org:child", "2"), child, lookup);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  // The version "${lib.version}" is resolved from a property that only the parent defines.
  EXPECT_EQ((*got)[0].versionConstraint().asString(), "3.1");
  // The entry declares an empty version, and the child's own management fills it with 7.0.
  EXPECT_EQ((*got)[1].versionConstraint().asString(), "7.0");
}

TEST(FinalDependencies, InvalidSubstitutedCoordinateRaises) {
  Project p = project({.coords = "org:p", .version = "1.0", .dependencies = {{cfg(""), dep("${g}:lib", "1")}},
                       .properties = {{"g", ".."}}});
  // Substitution turns the organization into "..", which is refused by an exception and not
  // through the returned error. The cast discards a result marked nodiscard.
  EXPECT_THROW((void)finalDependencies(dep("org:p", "1.0"), p, noParents), core::InvalidCoordinate);
}

// A key given twice keeps its last matcher.
VariantSelector::AttributesBased attrs(std::vector<std::pair<std::string, VariantMatcher>> pairs) {
  VariantSelector::Matchers m;
  for (auto& [k, v] : pairs) m.insert_or_assign(k, v);
  return VariantSelector::AttributesBased(m);
}

// Has variants but no configurations, so a configuration request must be translated into
// attributes. The first two entries carry an empty attribute selector, which takes on the selected
// attributes, while the third names a configuration and must keep it.
Project gradleProject() {
  Variant::Attributes api("apiElements");
  Variant::Attributes runtime("runtimeElements");
  Project p = project({.coords = "org:g",
                       .version = "1.0",
                       .dependencies = {{Variant(api), dep("org:apiDep", "1").withVariantSelector(
                                                           VariantSelector::AttributesBased::empty())},
                                        {Variant(runtime), dep("org:rtDep", "1").withVariantSelector(
                                                               VariantSelector::AttributesBased::empty())},
                                        {Variant(runtime), dep("org:rtConfig", "1", "compile")}},
                       .configurations = {}});
  return p.withVariants({{api, {{"org.gradle.category", "library"}, {"org.gradle.usage", "java-api"}}},
                         {runtime, {{"org.gradle.category", "library"}, {"org.gradle.usage", "java-runtime"}}}});
}

TEST(FinalDependencies, GradleVariants) {
  auto defaults = attrs({{"org.gradle.jvm.version", VariantMatcher::Equals("17")}});
  // The empty request becomes an attribute request for the runtime usage, joined with the given
  // default. That picks runtimeElements, and "apiDep", declared under the other variant, is
  // dropped.
  auto got = finalDependencies(dep("org:g", "1.0"), gradleProject(), noParents, {.defaultVariantAttributes = defaults});
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].module().name().value(), "rtDep");
  const auto* selected = (*got)[0].variantSelector().attributesBased();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->matchers().at("org.gradle.jvm.version"), VariantMatcher::Equals("17"));
  EXPECT_EQ(selected->matchers().at("org.gradle.usage"), VariantMatcher::Runtime());
  EXPECT_EQ((*got)[1].module().name().value(), "rtConfig");
  EXPECT_EQ((*got)[1].variantSelector().repr(), "compile");

  // "test" has no attribute counterpart, so the request fails with an error of a different kind
  // from the one for attributes that match nothing.
  auto failed = finalDependencies(dep("org:g", "1.0", "test"), gradleProject(), noParents);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), core::VariantError::Kind::CannotFindEquivalentVariants);

  // Both variants have the category "library", so a request for "documentation" fits neither.
  auto none = finalDependencies(dep("org:g", "1.0").withVariantSelector(
                                    attrs({{"org.gradle.category", VariantMatcher::Equals("documentation")}})),
                                gradleProject(), noParents);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind(), core::VariantError::Kind::NoVariantFound);
}

TEST(FinalDependencies, ConfigurationRewrites) {
  Dependency compile = dep("org:a", "1", "compile");
  EXPECT_EQ(withDefaultConfig(compile, Configuration("runtime")).identity(), compile.identity());
  // An attribute selector is not a missing configuration, even when it is empty, so the default
  // must not replace it.
  Dependency byAttrs = compile.withVariantSelector(VariantSelector::AttributesBased::empty());
  EXPECT_EQ(withDefaultConfig(byAttrs, Configuration("runtime")).identity(), byAttrs.identity());
  EXPECT_EQ(withDefaultConfig(dep("org:a", "1"), Configuration("runtime")).variantSelector().repr(), "runtime");

  ConfigurationNames pom = {Configuration("compile"), Configuration("runtime"), Configuration("default")};
  // The project defines "compile", so the selector stays the same and the dependency itself is
  // returned.
  EXPECT_EQ(fallbackConfigIfNecessary(compile, pom, Configuration("default(runtime)"), VariantSelector::AttributesBased::empty())
                .identity(),
            compile.identity());
  // With "default" among the names, "default(runtime)" settles on "default" although "runtime" is
  // defined too.
  EXPECT_EQ(fallbackConfigIfNecessary(dep("org:a", "1", "default(runtime)"), pom, Configuration("default(runtime)"),
                                      VariantSelector::AttributesBased::empty())
                .variantSelector()
                .repr(),
            "default");
  // A failed selection keeps the dependency as it is.
  Dependency test = dep("org:a", "1", "test");
  EXPECT_EQ(fallbackConfigIfNecessary(test, std::nullopt, Configuration("default(runtime)"),
                                      VariantSelector::AttributesBased::empty())
                .identity(),
            test.identity());
}

}  // namespace
}  // namespace pelorand::resolution
