// The resolution parameters: defaults, the derived values, record equality with the
// computed rules, and the module patterns.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "pelorand/internal/defaults.h"
#include "pelorand/params/module_matchers.h"
#include "pelorand/params/resolution_params.h"
#include "pelorand/params/rule/strict.h"
#include "testing/record_contract.h"

namespace pelorand::params {
namespace {

using core::Module;
using version::ConstraintReconciliation;
using version::VersionConstraint;

Module mod(const std::string& org, const std::string& name) {
  return Module::apply(core::Organization(org), core::ModuleName(name));
}

// The cast is to a reference, so an entry holding another kind of rule throws std::bad_cast and
// fails the test. The result refers to the rule the entry holds and must not outlive it.
const rule::Strict& strictOf(const ResolutionParams::RuleEntry& e) {
  return dynamic_cast<const rule::Strict&>(*e.first);
}

TEST(ResolutionParams, Defaults) {
  const ResolutionParams p;
  EXPECT_FALSE(p.keepOptionalDependencies());
  EXPECT_EQ(p.maxIterations(), 200);
  EXPECT_TRUE(p.useSystemOsInfo());
  EXPECT_TRUE(p.useSystemJdkVersion());
  EXPECT_EQ(p.defaultConfiguration().value(), "default(runtime)");
  EXPECT_TRUE(p.forceVersion0().empty() && p.forcedProperties().empty() && p.profiles().empty() &&
              p.rules().empty() && p.reconciliation0().empty() && p.properties().empty() && p.exclusions().empty());
  EXPECT_TRUE(p.actualRules().empty());
  EXPECT_TRUE(p.actualReconciliation().empty());
  EXPECT_FALSE(p.doForceScalaVersion());
  EXPECT_FALSE(p.doOverrideFullSuffix());
  EXPECT_EQ(p.selectedScalaVersionConstraint(), internal::Defaults::scalaVersionConstraint());
  // No attributes are given, so the expected value comes from the default configuration. The
  // dereference relies on default(runtime) having equivalent attributes.
  EXPECT_EQ(p.finalDefaultVariantAttributes(),
            *core::VariantSelector::ConfigurationBased(core::Configuration::defaultRuntime())
                 .equivalentAttributesSelector());
  // The text pins the order and form of all 22 fields: an unset optional prints None, while empty
  // maps, sets and lists print as empty frames.
  EXPECT_EQ(p.toString(),
            "ResolutionParams(false, 200, Map(), Map(), Set(), None, None, false, List(), List(), List(), Set(), "
            "None, None, true, true, Configuration(default(runtime)), None, None, None, None, None)");
}

TEST(ResolutionParams, StrictAndSemVerReconciliationBecomeRules) {
  // The three groups differ in patterns and in includeByDefault, so a generated rule that took its
  // settings from the wrong entry would show up below.
  const ModuleMatchers strictGroup({ModuleMatcher::of("org.a", "*")}, {ModuleMatcher::of("org.a", "skip")}, false);
  const ModuleMatchers semVerGroup = ModuleMatchers::all();
  const ModuleMatchers relaxedGroup({ModuleMatcher::of("org.b", "*")}, {}, false);
  auto given = std::make_shared<const rule::Strict>(rule::Strict::Fields{.includeByDefault = true});
  const ResolutionParams::Fields fields{
      .rules = {{RuleRef(given), RuleResolution::Warn()}},
      .reconciliation0 = {{strictGroup, ConstraintReconciliation::Strict},
                          {relaxedGroup, ConstraintReconciliation::Default},
                          {semVerGroup, ConstraintReconciliation::SemVer}},
  };
  const ResolutionParams p(fields);
  // The list keeps its length and order; only the strategy of the first and last entries changes.
  // The middle one was Default already.
  EXPECT_EQ(p.actualReconciliation(), (std::vector<ResolutionParams::ReconciliationEntry>{
                                          {strictGroup, ConstraintReconciliation::Default},
                                          {relaxedGroup, ConstraintReconciliation::Default},
                                          {semVerGroup, ConstraintReconciliation::Default}}));
  const auto& rules = p.actualRules();
  // One given rule plus one for each of the Strict and SemVer entries makes three. The Default
  // entry between them adds none.
  ASSERT_EQ(rules.size(), 3u);
  // This compares pointers: the given rule is carried over as the same object and keeps its place
  // at the front, with its own Warn.
  EXPECT_EQ(rules[0].first.get(), given);
  EXPECT_EQ(rules[0].second, RuleResolution::Warn());
  for (std::size_t i : {1u, 2u}) EXPECT_EQ(rules[i].second, RuleResolution::Fail());
  // rules[1] stems from the first reconciliation entry and rules[2] from the third, so the
  // generated rules follow the order of the entries.
  EXPECT_EQ(strictOf(rules[1]).include(), strictGroup.include());
  EXPECT_EQ(strictOf(rules[1]).exclude(), strictGroup.exclude());
  EXPECT_FALSE(strictOf(rules[1]).includeByDefault());
  EXPECT_FALSE(strictOf(rules[1]).semVer());
  EXPECT_TRUE(strictOf(rules[2]).includeByDefault());
  EXPECT_TRUE(strictOf(rules[2]).semVer());
  // Computed once: the same list on every use.
  EXPECT_EQ(&p.actualRules(), &rules);

  // Equality and hash do not see whether the rules were computed.
  const ResolutionParams fresh(fields);
  EXPECT_EQ(p, fresh);
  EXPECT_EQ(p.hashCode(), fresh.hashCode());
  EXPECT_NE(p, ResolutionParams());
  // Only the resolution of the first rule changes, from Warn to Fail, so the second half of a rule
  // entry has to count in equality too.
  ResolutionParams::Fields other = fields;
  other.rules.front().second = RuleResolution::Fail();
  EXPECT_NE(p, ResolutionParams(other));
}

// Four threads race for the first computation. They must all receive the address of one list, and
// its single entry shows that the strict rule was not appended twice.
TEST(ResolutionParams, ActualRulesOnceUnderConcurrentFirstUse) {
  const ResolutionParams p({.reconciliation0 = {{ModuleMatchers::all(), ConstraintReconciliation::Strict}}});
  // The slots exist before the threads start, so no thread makes the vector grow and each writes
  // to its own element.
  std::vector<const std::vector<ResolutionParams::RuleEntry>*> seen(4);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing it. The other captures are
  // references, which the joins below keep valid for as long as a thread runs.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &p.actualRules(); });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(seen[0]->size(), 1u);
}

TEST(ResolutionParams, ScalaAndVariantPolicies) {
  struct Case {
    std::string name;
    ResolutionParams::Fields fields;
    bool force;
    bool fullSuffix;
    std::string selected;
  };
  // The rows cover the ways the two optionals combine. With 3.3.1 given and forcing set to false,
  // the explicit false wins over the presence of a version, yet 3.3.1 is still the selected
  // constraint.
  const std::vector<Case> cases = {
      {"nothing given", {}, false, false, ""},
      {"a version given", {.scalaVersionOpt0 = VersionConstraint("2.13.12")}, true, false, "2.13.12"},
      {"forcing turned off wins over a version",
       {.scalaVersionOpt0 = VersionConstraint("3.3.1"), .forceScalaVersionOpt = false}, false, false, "3.3.1"},
      {"forcing without a version", {.forceScalaVersionOpt = true, .overrideFullSuffixOpt = true}, true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResolutionParams p(c.fields);
    EXPECT_EQ(p.doForceScalaVersion(), c.force);
    EXPECT_EQ(p.doOverrideFullSuffix(), c.fullSuffix);
    EXPECT_EQ(p.selectedScalaVersionConstraint().asString(), c.selected);
  }
  // With no attributes given, the test configuration is expected to end at the last fallback, the
  // empty selector. The compile configuration after it yields attributes of its own.
  EXPECT_EQ(ResolutionParams({.defaultConfiguration = core::Configuration("test")}).finalDefaultVariantAttributes(),
            core::VariantSelector::AttributesBased::empty());
  EXPECT_EQ(ResolutionParams({.defaultConfiguration = core::Configuration("compile")}).finalDefaultVariantAttributes(),
            *core::VariantSelector::ConfigurationBased(core::Configuration("compile")).equivalentAttributesSelector());
  // Given attributes win over the configuration: test alone came out as the empty selector above,
  // so a result equal to these can only come from the field.
  const core::VariantSelector::AttributesBased own({{"k", core::VariantMatcher::Api()}});
  EXPECT_EQ(ResolutionParams({.defaultConfiguration = core::Configuration("test"), .defaultVariantAttributes = own})
                .finalDefaultVariantAttributes(),
            own);
}

TEST(ModuleMatchers, PatternsAndTheirCombination) {
  struct Case {
    std::string name;
    ModuleMatchers matchers;
    Module module;
    bool selected;
  };
  // A name such as core-test matches both the include and the exclude pattern here, which makes
  // the precedence of exclusion visible.
  const ModuleMatchers orgA({ModuleMatcher::of("org.a", "*")}, {ModuleMatcher::of("org.a", "*-test")}, false);
  // Because modules are selected by default, the include set cannot change a result here: org.b is
  // selected though no include pattern matches it, and only the exclude pattern for bad takes
  // modules out.
  const ModuleMatchers byDefault({ModuleMatcher::of("org.a", "*")}, {ModuleMatcher::of("*", "bad")}, true);
  const std::vector<Case> cases = {
      {"included", orgA, mod("org.a", "core"), true},
      {"excluded wins over included", orgA, mod("org.a", "core-test"), false},
      {"neither, not by default", orgA, mod("org.b", "core"), false},
      {"neither, by default", byDefault, mod("org.b", "core"), true},
      {"excluded, by default", byDefault, mod("org.b", "bad"), false},
      {"nothing at all selects everything", ModuleMatchers::all(), mod("x", "y"), true},
      {"nothing, not by default", ModuleMatchers({}, {}, false), mod("x", "y"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.matchers.matches(c.module), c.selected);
  }
}

TEST(ModuleMatcher, GlobTable) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  // The rows aim at the edges of the backtracking. A lone star matches empty text because trailing
  // stars are skipped after the loop. The pattern a*a*a needs three letters: on aa both are used
  // up by the first two, leaving the last a of the pattern unmatched, while on aaaa the second
  // star takes the spare one.
  const std::vector<Case> cases = {
      {"*", "", true},          {"*", "anything", true},   {"a*", "abc", true},   {"a*", "ba", false},
      {"*c", "abc", true},      {"a*c", "ac", true},       {"a*c", "abcd", false}, {"a*b*c", "aXbYbZc", true},
      {"abc", "abc", true},     {"abc", "abd", false},     {"", "", true},        {"", "a", false},
      {"**", "a", true},        {"a*a*a", "aaaa", true},   {"a*a*a", "aa", false},
  };
  // The pattern and the text are streamed into the message, since the rows have no names to tell a
  // failing one by.
  for (const auto& c : cases) EXPECT_EQ(globMatches(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  EXPECT_EQ(ModuleMatcher::of("org.*", "lib").toString(), "ModuleMatcher(org.*:lib)");
}

}  // namespace
}  // namespace pelorand::params

// Samples for the shared record tests. A new field in Fields needs an entry in changed as well, or
// nothing here shows that it takes part in the record.
template <>
struct testing_support::RecordSamples<pelorand::params::ResolutionParams> {
  using P = pelorand::params::ResolutionParams;
  static P base() { return P(); }
  // One field changed in each, in declaration order.
  static std::vector<P> changed() {
    using namespace pelorand;
    using version::VersionConstraint;
    const auto m = core::Module::apply(core::Organization("org"), core::ModuleName("lib"));
    auto rule = std::make_shared<const params::rule::Strict>(params::rule::Strict::Fields{});
    // Each value has to differ from the default of its field, so switches that start as true are
    // set to false. For an optional, false or an empty selector is already a change, because unset
    // is a state of its own.
    return {
        P({.keepOptionalDependencies = true}),
        P({.maxIterations = 3}),
        P({.forceVersion0 = {{m, VersionConstraint("1.0")}}}),
        P({.forcedProperties = {{"k", "v"}}}),
        P({.profiles = {"dev"}}),
        P({.scalaVersionOpt0 = VersionConstraint("2.13.12")}),
        P({.forceScalaVersionOpt = false}),
        P({.typelevel = true}),
        P({.rules = {{params::RuleRef(rule), params::RuleResolution::Warn()}}}),
        P({.reconciliation0 = {{params::ModuleMatchers::all(), version::ConstraintReconciliation::Strict}}}),
        P({.properties = {{"k", "v"}}}),
        P({.exclusions = {{core::Organization("org"), core::ModuleName("x")}}}),
        P({.osInfoOpt = core::Activation::Os::empty()}),
        P({.jdkVersionOpt0 = version::Version("17")}),
        P({.useSystemOsInfo = false}),
        P({.useSystemJdkVersion = false}),
        P({.defaultConfiguration = core::Configuration("compile")}),
        P({.overrideFullSuffixOpt = true}),
        P({.keepProvidedDependencies = true}),
        P({.forceDepMgmtVersions = true}),
        P({.enableDependencyOverrides = false}),
        P({.defaultVariantAttributes = core::VariantSelector::AttributesBased::empty()}),
    };
  }
};

template <>
struct testing_support::RecordSamples<pelorand::params::ModuleMatcher> {
  using M = pelorand::params::ModuleMatcher;
  static M base() { return M::of("org", "lib*"); }
  // One sample changes the organization pattern and the other the name pattern. lib and lib* are
  // different records even though lib* matches the name lib: equality compares the patterns, not
  // what they select.
  static std::vector<M> changed() { return {M::of("org.other", "lib*"), M::of("org", "lib")}; }
};

template <>
struct testing_support::RecordSamples<pelorand::params::ModuleMatchers> {
  using M = pelorand::params::ModuleMatchers;
  using ModuleMatcher = pelorand::params::ModuleMatcher;
  static M base() { return M({ModuleMatcher::of("org", "*")}, {ModuleMatcher::of("org", "x")}); }
  static std::vector<M> changed() {
    // In turn these add an include pattern, drop the exclude pattern and switch includeByDefault
    // off, which base leaves at true through the constructor's default argument.
    return {M({ModuleMatcher::of("org", "*"), ModuleMatcher::of("com", "*")}, {ModuleMatcher::of("org", "x")}),
            M({ModuleMatcher::of("org", "*")}, {}),
            M({ModuleMatcher::of("org", "*")}, {ModuleMatcher::of("org", "x")}, false)};
  }
};

template <>
struct testing_support::RecordSamples<pelorand::params::rule::Strict> {
  using S = pelorand::params::rule::Strict;
  using ModuleMatcher = pelorand::params::ModuleMatcher;
  static S base() { return S({.include = {ModuleMatcher::of("org", "*")}}); }
  static std::vector<S> changed() {
    // The samples that change another field repeat the include set of base, so that they differ
    // from it in that field alone. The first sample is the one that drops the set.
    const std::set<ModuleMatcher> include = {ModuleMatcher::of("org", "*")};
    return {S({}),
            S({.include = include, .exclude = {ModuleMatcher::of("org", "x")}}),
            S({.include = include, .includeByDefault = true}),
            S({.include = include, .ignoreIfForcedVersion = true}),
            S({.include = include, .semVer = true})};
  }
};

namespace testing_support {
using ParamsRecords = ::testing::Types<pelorand::params::ResolutionParams, pelorand::params::ModuleMatcher,
                                       pelorand::params::ModuleMatchers, pelorand::params::rule::Strict>;
// Runs the shared contract once for each type in ParamsRecords. Another record type needs both a
// place in that list and its own RecordSamples specialization.
INSTANTIATE_TYPED_TEST_SUITE_P(Params, RecordContract, ParamsRecords);
}  // namespace testing_support
