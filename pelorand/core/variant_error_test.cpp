/*
 * Pins the exact texts of variant selection errors, down to spaces and line breaks. One test runs
 * desc over a table of single variants; the other builds an error of each kind through its factory
 * and checks the message, and for some the kind or the prefixed text. Texts are compared whole, so
 * a change of wording or layout in the factories has to be made here too.
 */
#include "pelorand/core/variant_error.h"

#include <gtest/gtest.h>

namespace pelorand::core {
namespace {

using version::Version;
using version::VersionConstraint;
using AB = VariantSelector::AttributesBased;

TEST(VariantError, DescriptionsTable) {
  struct Case {
    VariantError::Candidates::value_type variant;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{Variant::Attributes("bare"), {}}, "bare: {\n}"},
      {{Variant::Attributes("marked"), {{"$z", "1"}, {"$a", "2"}}}, "marked: {\n  $a: 2\n  $z: 1\n}"},
      {{Variant::Attributes("apiElements"),
        {{"org.gradle.status", "release"}, {"$relocated", "true"}, {"org.gradle.category", "library"}}},
       "apiElements: {\n  org.gradle.category: library\n  org.gradle.status: release\n  $relocated: true\n}"},
      // "$" names come last although '$' sorts before letters.
      {{Variant::Attributes("v"), {{"$x", "1"}, {"a", "2"}}}, "v: {\n  a: 2\n  $x: 1\n}"},
  };
  // Each variant is passed as the only candidate, so desc must return a list of exactly one text.
  for (const auto& c : cases) EXPECT_EQ(VariantError::desc({c.variant}), std::vector<std::string>{c.want});
}

TEST(VariantError, Messages) {
  Module m = Module::apply(Organization("org"), ModuleName("lib"));
  AB selector({{"org.gradle.usage", VariantMatcher::Api()}});
  // One candidate has no attributes and the other has one, which shows both an empty block and the
  // line break between descriptions.
  VariantError::Candidates two{{Variant::Attributes("a"), {}}, {Variant::Attributes("b"), {{"k", "v"}}}};

  auto none = VariantError::NoVariantFound(m, Version("1.0"), selector, two);
  EXPECT_EQ(none.message(), "No variant found in org:lib:1.0 for { org.gradle.usage=api } among:\na: {\n}\nb: {\n  k: v\n}");
  EXPECT_EQ(none.kind(), VariantError::Kind::NoVariantFound);
  EXPECT_EQ(VariantError::NoVariantFound(m, Version("1.0"), selector, {}).message(),
            "No variant found in org:lib:1.0 for { org.gradle.usage=api } among:\n");

  // An empty selector still prints its braces, with two spaces between them.
  auto many = VariantError::FoundTooManyVariants(m, Version("1.0"), AB::empty(), two);
  EXPECT_EQ(many.message(), "Found too many variants in org:lib:1.0 for {  }:\na: {\n}\nb: {\n  k: v\n}");
  EXPECT_EQ(many.toString(), "pelorand.error.VariantError$FoundTooManyVariants: " + many.message());

  auto equivalent = VariantError::CannotFindEquivalentVariants(m, VersionConstraint(std::string("[1,2)")), Configuration("test"));
  EXPECT_EQ(equivalent.message(), "Cannot find equivalent variants for configuration test of org:lib:[1,2)");
  EXPECT_EQ(std::string(equivalent.what()), equivalent.message());
  // message() is not virtual; it reads what() of the exception, so the base reference gives the
  // same text.
  const DependencyError& asBase = equivalent;
  EXPECT_EQ(asBase.message(), equivalent.message());
}

}  // namespace
}  // namespace pelorand::core
