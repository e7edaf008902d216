/*
 * Checks how attribute selectors merge, how they score variants, and how they translate to and
 * from configurations, then the text forms, emptiness and equality of selectors and variants.
 * Tables cover the scoring and both translations, and the selector's repr is printed when a
 * scoring row fails. The tests are independent except for the per-thread text switch, which the
 * test that turns it on must turn off again.
 */
#include "pelorand/core/variant_selector.h"

#include <gtest/gtest.h>

#include <thread>

#include "pelorand/core/variant.h"

namespace pelorand::core {
namespace {

using version::Version;
using M = VariantMatcher;
using AB = VariantSelector::AttributesBased;
using CB = VariantSelector::ConfigurationBased;

const std::string kCategory = "org.gradle.category";
const std::string kUsage = "org.gradle.usage";

// sameInstance compares the shared map handles, so it shows that no new map was built, which
// equality alone could not tell.
TEST(VariantSelector, PlusAndAddAttributes) {
  AB s({{"a", M::Equals("1")}});
  EXPECT_TRUE((AB::empty() + s).sameInstance(s));
  EXPECT_TRUE((s + AB::empty()).sameInstance(s));
  // A second empty selector is needed here: with the shared one on both sides, the check could not
  // show which operand came back.
  AB otherEmpty(VariantSelector::Matchers{});
  EXPECT_TRUE((AB::empty() + otherEmpty).sameInstance(otherEmpty));
  // The right side replaces the matcher for "a" and adds "b"; s itself stays unchanged for the
  // checks that follow.
  AB merged = s + AB({{"a", M::Equals("2")}, {"b", M::Api()}});
  EXPECT_EQ(merged, AB({{"a", M::Equals("2")}, {"b", M::Api()}}));

  EXPECT_TRUE(s.addAttributes({}).sameInstance(s));
  EXPECT_EQ(AB::empty().addAttributes({{"a", M::Equals("1")}, {"a", M::Equals("2")}}), AB({{"a", M::Equals("2")}}));
  // withMatchers replaces the whole map and does not merge. The handles may differ, so equality
  // has to compare the contents.
  EXPECT_EQ(s.withMatchers({}), AB::empty());
}

// The first number counts the asked attributes that are present, the second sums their scores. In
// the first row the jvm version is not asked for, so only category and usage count, giving 2, and
// both are plain matches, giving 0.
TEST(VariantSelector, MatchesTable) {
  AB library({{kCategory, M::Equals("library")}, {kUsage, M::Api()}});
  // The bound listed first is preferred: 21 and 17 meet it and score 1, 11 meets only the second
  // and scores 0, and 8 meets neither.
  AB jvm({{"org.gradle.jvm.version", M::AnyOf({M::MinimumVersion(Version("17")), M::MinimumVersion(Version("11"))})}});
  using Score = std::optional<std::pair<std::int32_t, std::int32_t>>;
  struct Case {
    const AB* selector;
    VariantSelector::AttributeMap attributes;
    Score score;
  };
  const std::vector<Case> cases = {
      {&library, {{kCategory, "library"}, {kUsage, "java-api"}, {"org.gradle.jvm.version", "17"}}, std::pair(2, 0)},
      {&library, {{kCategory, "library"}}, std::pair(1, 0)},
      {&library, {{kCategory, "library"}, {kUsage, "java-runtime"}}, std::nullopt},
      {&library, {{kCategory, "platform"}}, std::nullopt},
      {&library, {}, std::pair(0, 0)},
      {&jvm, {{"org.gradle.jvm.version", "21"}}, std::pair(1, 1)},
      {&jvm, {{"org.gradle.jvm.version", "17"}}, std::pair(1, 1)},
      {&jvm, {{"org.gradle.jvm.version", "11"}}, std::pair(1, 0)},
      {&jvm, {{"org.gradle.jvm.version", "8"}}, std::nullopt},
      {&AB::empty(), {{"x", "y"}}, std::pair(0, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.selector->matches(c.attributes), c.score) << c.selector->repr();
}

// A matcher must equal one of the known forms. AnyOf({Api()}) accepts the same values as Api but
// gives no configuration, and a category that allows both library and platform gives none either.
TEST(VariantSelector, EquivalentConfigurationTable) {
  struct Case {
    AB selector;
    std::optional<Configuration> want;
  };
  const std::vector<Case> cases = {
      {AB({{kCategory, M::Equals("library")}, {kUsage, M::Equals("kotlin-api")}}), Configuration("compile")},
      {AB({{kCategory, M::Equals("library")}, {kUsage, M::Api()}}), Configuration("compile")},
      {AB({{kCategory, M::Equals("library")}, {kUsage, M::EndsWith("-runtime")}}), Configuration("runtime")},
      {AB({{kCategory, M::Equals("library")}, {kUsage, M::Equals("java-runtime")}}), Configuration("runtime")},
      {AB({{kCategory, M::Equals("library")}, {kUsage, M::Equals("other")}}), std::nullopt},
      {AB({{kCategory, M::Equals("library")}, {kUsage, M::AnyOf({M::Api()})}}), std::nullopt},
      {AB({{kCategory, M::Equals("library")}}), std::nullopt},
      {AB({{kCategory, M::Equals("platform")}, {kUsage, M::Api()}}), Configuration("import")},
      {AB({{kCategory, M::AnyOf({M::Equals("library"), M::Equals("platform")})}}), std::nullopt},
      {AB({{kUsage, M::Api()}}), std::nullopt},
      {AB::empty(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.selector.equivalentConfiguration(), c.want) << c.selector.repr();
}

TEST(VariantSelector, EquivalentAttributesSelectorTable) {
  AB api({{kCategory, M::Equals("library")}, {kUsage, M::Api()}});
  AB runtime({{kCategory, M::Equals("library")}, {kUsage, M::Runtime()}});
  const std::vector<std::pair<std::string, std::optional<AB>>> cases = {
      {"default(compile)", api}, {"compile", api},       {"default", runtime},    {"runtime", runtime},
      {"default(runtime)", runtime}, {"test", std::nullopt}, {"provided", std::nullopt}, {"import", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [config, want] : cases) {
    EXPECT_EQ(CB(Configuration(config)).equivalentAttributesSelector(), want) << config;
  }
  // The two tables agree.
  EXPECT_EQ(api.equivalentConfiguration(), Configuration::compile());
  EXPECT_EQ(runtime.equivalentConfiguration(), Configuration::runtime());
}

TEST(VariantSelector, TextFormsAndEmptiness) {
  EXPECT_EQ(VariantSelector(CB(Configuration(""))).repr(), "");
  EXPECT_EQ(VariantSelector(CB(Configuration("compile"))).toString(), "ConfigurationBased(Configuration(compile))");
  // Given out of order on purpose, since the text forms must list the names sorted.
  AB s({{"b", M::Api()}, {"a", M::Equals("x")}});
  EXPECT_EQ(s.repr(), "{ a=x, b=api }");
  EXPECT_EQ(AB::empty().repr(), "{  }");
  EXPECT_EQ(s.toString(), "AttributesBased(Map(a -> Equals(x), b -> Api))");
  AB::setReprAsToString(true);
  EXPECT_EQ(s.toString(), "{ a=x, b=api }");
  std::string other;
  // Joining before the check makes the write to other visible here and avoids a race on it.
  std::thread([&] { other = s.toString(); }).join();
  EXPECT_EQ(other, "AttributesBased(Map(a -> Equals(x), b -> Api))");  // the switch is per thread
  // Without this, later tests on the same thread would get the repr form from toString.
  AB::setReprAsToString(false);

  EXPECT_TRUE(Variant(Variant::Attributes("")).isEmpty());
  EXPECT_TRUE(Variant::emptyConfiguration().isEmpty());
  EXPECT_TRUE(VariantSelector::emptyConfiguration().isEmpty());
  EXPECT_TRUE(AB::empty().isEmpty());
  // An empty configuration is still a configuration, whereas an attribute selector has none to
  // give, so emptiness and absence stay distinct.
  EXPECT_EQ(VariantSelector::emptyConfiguration().asConfiguration(), Configuration(""));
  EXPECT_EQ(VariantSelector(AB::empty()).asConfiguration(), std::nullopt);
  EXPECT_EQ(Variant(Variant::Configuration(Configuration("compile"))).toString(),
            "Configuration(Configuration(compile))");
  EXPECT_EQ(Variant(Variant::Attributes("apiElements")).toString(), "Attributes(apiElements)");
  EXPECT_EQ(VariantPublication("a.jar", "a-1.jar").toString(), "VariantPublication(a.jar, a-1.jar)");
}

TEST(VariantSelector, Equality) {
  EXPECT_EQ(VariantSelector(CB(Configuration("compile"))), VariantSelector(CB(Configuration("compile"))));
  // Both sides are empty, but they are different cases and therefore unequal.
  EXPECT_NE(VariantSelector(CB(Configuration(""))), VariantSelector(AB::empty()));
  EXPECT_EQ(VariantSelector(AB({{"a", M::Api()}})), VariantSelector(AB({{"a", M::Api()}})));
  // The two maps are built separately, so the hash must come from their contents and not from the
  // handle.
  EXPECT_EQ(VariantSelector(AB({{"a", M::Api()}})).hashCode(), VariantSelector(AB({{"a", M::Api()}})).hashCode());
  EXPECT_NE(Variant(Variant::Configuration(Configuration("x"))), Variant(Variant::Attributes("x")));
  EXPECT_EQ(Variant(Variant::Attributes("x")), Variant(Variant::Attributes("x")));
}

}  // namespace
}  // namespace pelorand::core
