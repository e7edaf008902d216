// The strict rule over resolutions the engine computed: what it counts as evicted, how each
// rule resolution handles a failure, and the messages of its failures.
#include <gtest/gtest.h>

#include "pelorand/error/conflict/strict_rule.h"
#include "pelorand/graph/views_test_support.h"
#include "pelorand/params/rule/strict.h"

namespace pelorand::params::rule {
namespace {

using testing_support::moduleOf;
using testing_support::resolveText;
using version::Version;
using version::VersionConstraint;

// app 1.0 asks for lib 1.0; the root asks for lib 2.0, which is retained.
const char* kEvicted =
    "project org.b:app:1.0\n  dep org.a:lib:1.0\n"
    "project org.a:lib:1.0\nproject org.a:lib:2.0\n"
    "listing org.a:lib versions=1.0,2.0\n"
    "root org.b:app:1.0\nroot org.a:lib:2.0\n";

// Defaults `includeByDefault` to true, unlike `Strict::Fields`, so a call that passes no matchers
// still counts the conflict on org.a:lib. `exclude` and `semVer` keep their defaults; a test that
// needs either builds the rule itself.
std::shared_ptr<const Strict> strict(bool ignoreIfForcedVersion, std::set<ModuleMatcher> include = {},
                                     bool includeByDefault = true) {
  return std::make_shared<const Strict>(Strict::Fields{.include = std::move(include),
                                                       .includeByDefault = includeByDefault,
                                                       .ignoreIfForcedVersion = ignoreIfForcedVersion});
}

// The leading line break follows the one that ends the "Found evicted dependencies:" header, so
// the full message has an empty line between header and conflict.
const char* kConflictText = "\norg.a:lib:2.0 (1.0 wanted)\n\u2514\u2500 org.b:app:1.0 wants org.a:lib:1.0\n"
                            "   \u2514\u2500 org.b:app:1.0\n";

// Runs three rule resolutions with the forced-version flag off and on, six combinations, each
// against a resolution without conflict and one with an eviction.
TEST(Strict, EnforceUnderEveryRuleResolution) {
  // Must come before the first `enforce`, because `EvictedDependencies` fixes its conflict texts
  // with the colour setting in force when it is constructed.
  setenv("INSIDE_EMACS", "1", 1);  // plain conflict texts
  // One resolution serves both values of the flag: app still wants lib 1.0 while 2.0 is retained,
  // which is an eviction, and the forced 2.0 equals the retained version, which lets the flag hide
  // it.
  const auto forced = resolveText(kEvicted, {{moduleOf("org.a:lib"), VersionConstraint("2.0")}});
  // Each module is wanted at a single version here, so there is nothing to evict.
  const auto clean = resolveText("project org:a:1.0\n  dep org:b:1.0\nproject org:b:1.0\nroot org:a:1.0\n");
  const std::vector<const RuleResolution*> all{&RuleResolution::Fail(), &RuleResolution::Warn(),
                                               &RuleResolution::TryResolve()};
  for (const RuleResolution* onFailure : all) {
    for (bool ignore : {false, true}) {
      // The assertions below are shared by the six combinations, so the trace is what tells a
      // reader which one failed.
      SCOPED_TRACE(std::string(onFailure->toString()) + (ignore ? ", ignoring forced versions" : ""));
      const auto rule = strict(ignore);
      auto ok = rule->enforce(clean, *onFailure);
      // The result has two layers: the outer one fails under Fail and TryResolve, the inner one
      // under Warn. A satisfied rule succeeds in both and holds an empty optional, whatever the
      // rule resolution.
      ASSERT_TRUE(ok.has_value() && ok->has_value());
      EXPECT_FALSE(ok->value().has_value());

      auto outcome = rule->enforce(forced, *onFailure);
      if (ignore) {
        // The module was forced to the very version retained: nothing counts.
        ASSERT_TRUE(outcome.has_value() && outcome->has_value());
        EXPECT_FALSE(outcome->value().has_value());
        continue;
      }
      // The text is the type name, then the message, which quotes the rule itself. It is built per
      // rule because `repr` prints the flag, and it is used again below inside the message of the
      // Fail error.
      const std::string evicted = "pelorand.params.rule.Strict$EvictedDependencies: Unsatisfied rule " +
                                  rule->repr() + ": Found evicted dependencies:\n" + kConflictText;
      // Under Warn the conflict is handed back as a value in the inner error, so the outer layer
      // still counts as success.
      if (*onFailure == RuleResolution::Warn()) {
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->has_value());
        EXPECT_EQ(outcome->error()->toString(), evicted);
        // The error arrives as a general conflict pointer; the cast proves its concrete type and
        // gives access to the evicted list.
        auto asEvicted = std::dynamic_pointer_cast<const Strict::EvictedDependencies>(outcome->error());
        ASSERT_TRUE(asEvicted);
        ASSERT_EQ(asEvicted->evicted().size(), 1u);
        // The dependee is app, which asked for 1.0, and not lib, the module whose version was
        // evicted.
        EXPECT_EQ(asEvicted->evicted()[0].conflict().dependeeModule(), moduleOf("org.b:app"));
        continue;
      }
      ASSERT_FALSE(outcome.has_value());
      const auto& error = outcome.error();
      EXPECT_EQ(error->cause(), error->conflict());
      // The error carries the very resolution that was passed in, not an equal one computed again.
      EXPECT_TRUE(error->resolution().sameInstance(forced));
      // Compared by field values, since the error holds the rule through its base type.
      EXPECT_TRUE(error->rule()->sameAs(*rule));
      // Fail wraps the conflict, so its message names the rule and then quotes the whole conflict
      // text. TryResolve reaches `Strict::tryResolve`, which gives an error for any conflict, and
      // that error repeats the conflict's message unchanged.
      if (*onFailure == RuleResolution::Fail()) {
        EXPECT_EQ(error->typeName(), "pelorand.error.conflict.StrictRule");
        EXPECT_EQ(error->message(), "Rule " + rule->toString() + " not satisfied: " + evicted);
      } else {
        EXPECT_EQ(error->typeName(), "pelorand.params.rule.Strict$UnsatisfiableRule");
        EXPECT_EQ(error->message(), error->conflict()->message());
      }
    }
  }
  unsetenv("INSIDE_EMACS");
}

// Tries `forcedTo` on bare pairs first and then the flag through `check`, so a failure in the
// table points to the comparison and a later one to its use.
TEST(Strict, ForcedVersionsThatHideAConflict) {
  struct Case {
    std::string forced;
    std::string retained;
    bool hides;
  };
  // A plain version has to equal the retained one, while a range has to contain it: 2.0 lies
  // between 1.5 and 3.0, but beyond the end of [1.0,1.5).
  const std::vector<Case> cases = {
      {"2.0", "2.0", true},           // forced to exactly the retained version
      {"1.0", "2.0", false},          // a preferred version other than the retained one
      {"[1.5,3.0)", "2.0", true},     // a range without preferred version around it
      {"[1.0,1.5)", "2.0", false},    // a range that misses it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Strict::forcedTo(VersionConstraint(c.forced), Version(c.retained)), c.hides) << c.forced;
  }
  // Through a resolution: a forced range that retains 2.0 hides the conflict.
  const auto ranged = resolveText(kEvicted, {{moduleOf("org.a:lib"), VersionConstraint("[1.5,3.0)")}});
  // Both rules read the same resolution, so the flag alone makes the difference.
  EXPECT_FALSE(strict(true)->check(ranged).has_value());
  EXPECT_TRUE(strict(false)->check(ranged).has_value());
  // Without a forced version nothing is hidden.
  EXPECT_TRUE(strict(true)->check(resolveText(kEvicted)).has_value());
}

// The conflict is on org.a:lib and its dependee is org.b:app. Selection looks at the evicted
// module, so a matcher for org.b finds nothing to count.
TEST(Strict, OnlySelectedModulesCount) {
  const auto r = resolveText(kEvicted);
  EXPECT_TRUE(strict(false, {ModuleMatcher::of("org.a", "*")}, false)->check(r).has_value());
  EXPECT_FALSE(strict(false, {ModuleMatcher::of("org.b", "*")}, false)->check(r).has_value());
  // An exclusion wins even though `includeByDefault` is true.
  auto excluded = std::make_shared<const Strict>(
      Strict::Fields{.exclude = {ModuleMatcher::of("org.a", "lib")}, .includeByDefault = true});
  EXPECT_FALSE(excluded->check(r).has_value());
}

TEST(Strict, TextForms) {
  // The two flags set here are the first and third booleans of the text, hence "true, false,
  // true"; the middle one is `ignoreIfForcedVersion`.
  const Strict s({.include = {ModuleMatcher::of("org", "*")}, .includeByDefault = true, .semVer = true});
  EXPECT_EQ(s.toString(), "Strict(Set(ModuleMatcher(org:*)), Set(), true, false, true)");
  EXPECT_TRUE(s.repr().starts_with("Strict("));
  EXPECT_EQ(RuleResolution::Fail().toString(), "Fail");
  EXPECT_EQ(RuleResolution::Warn().toString(), "Warn");
  EXPECT_EQ(RuleResolution::TryResolve().toString(), "TryResolve");
  EXPECT_EQ(s, Strict({.include = {ModuleMatcher::of("org", "*")}, .includeByDefault = true, .semVer = true}));
  // Differs from `s` in `semVer` alone, so equality has to take that field into account.
  EXPECT_NE(s, Strict({.include = {ModuleMatcher::of("org", "*")}, .includeByDefault = true}));
}

}  // namespace
}  // namespace pelorand::params::rule
