/*
 * Table tests for the parent walk and for profile activation. The walk runs against `Cache`, an
 * in-memory lookup that also logs each request, so a test can check both the chain returned and
 * what was asked for. The activation tests pass an empty OS and no JDK version, which leaves
 * property rules, default flags and user choices to decide the outcome.
 */
#include "pelorand/resolution/parents.h"

#include <gtest/gtest.h>

#include "pelorand/resolution/test_records.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;

// A lookup over a list of projects, recording what it was asked.
struct Cache {
  std::vector<Project> projects;
  // Mutable because `lookup()` is const and the function it returns still appends here.
  mutable std::vector<std::string> asked;
  ProjectLookup lookup() const {
    // Captures `this`, so the `Cache` must outlive the returned function.
    return [this](const Module& m, const VersionConstraint& c) -> std::optional<Project> {
      // A trailing "!" marks a constraint whose interval is not unbounded, so a version range
      // cannot pass for a plain version in the log.
      asked.push_back(m.repr() + ":" + c.asString() + (c.interval() == version::VersionInterval::unbounded() ? "" : "!"));
      for (const auto& p : projects)
        if (p.module() == m && p.version0().repr() == c.asString()) return p;
      return std::nullopt;
    };
  }
};

std::vector<std::string> names(const std::vector<Project>& chain) {
  std::vector<std::string> out;
  for (const auto& p : chain) out.push_back(p.module().name().value());
  return out;
}

TEST(Parents, ChainTable) {
  Project a = project({.coords = "g:A", .version = "1", .parent = std::pair("g:B", "1")});
  Project b = project({.coords = "g:B", .version = "1", .parent = std::pair("g:C", "1")});
  Project c = project({.coords = "g:C", .version = "1", .parent = std::pair("g:D", "1")});
  // Shares B's coordinates but points back to A, so a case can swap it in for `b` and close a
  // loop.
  Project backToA = project({.coords = "g:B", .version = "1", .parent = std::pair("g:A", "1")});
  Project self = project({.coords = "g:S", .version = "1", .parent = std::pair("g:S", "1")});
  Project loopB = project({.coords = "g:B", .version = "1", .parent = std::pair("g:C", "1")});
  Project loopC = project({.coords = "g:C", .version = "1", .parent = std::pair("g:B", "1")});
  struct Case {
    const char* name;
    Project start;
    std::vector<Project> cached;
    std::vector<std::string> chain;
  };
  // In "loop above the start" the walk goes A, B, C and then meets B:1 again, so it ends with B
  // and C though A is never revisited. In "own parent" the project is cached, yet the chain is
  // empty because its key is already met before any lookup.
  const std::vector<Case> cases = {
      {"no parent", project({.coords = "g:X", .version = "1"}), {a, b}, {}},
      {"parent not cached", a, {c}, {}},
      {"ends at first uncached", a, {b, c}, {"B", "C"}},
      {"back to the start", a, {backToA}, {"B"}},
      {"own parent", self, {self}, {}},
      {"loop above the start", a, {loopB, loopC}, {"B", "C"}},
  };
  for (const auto& c : cases) {
    Cache cache{c.cached, {}};
    EXPECT_EQ(names(parents(c.start, cache.lookup())), c.chain) << c.name;
  }
}

TEST(Parents, LooksUpTheExactParentVersion) {
  Project a = project({.coords = "g:A", .version = "1", .parent = std::pair("g:B", "2.0")});
  // With nothing cached the walk ends after its first request, which leaves one entry in the log.
  Cache cache{{}, {}};
  EXPECT_TRUE(parents(a, cache.lookup()).empty());
  // Comparing the whole log also proves that there was a single lookup and that its constraint
  // carried no interval.
  EXPECT_EQ(cache.asked, std::vector<std::string>{"g:B:2.0"});
}

// `satisfiedRule` picks the property the rule requires: the tests define "present" and never
// "absent". With `anyRule` false the activation is empty and `satisfiedRule` has no effect.
core::Profile profile(const std::string& id, std::optional<bool> byDefault, bool satisfiedRule, bool anyRule = true) {
  core::Activation activation =
      anyRule ? core::Activation({{satisfiedRule ? "present" : "absent", std::nullopt}}, core::Activation::Os::empty(),
                                 std::nullopt)
              : core::Activation::empty();
  return core::Profile(id, byDefault, activation, {}, {}, {});
}

TEST(Profiles, ActivationTable) {
  PropertyMap props = {{"present", "yes"}};
  struct Case {
    const char* name;
    core::Profile p;
    std::optional<UserActivations> user;
    bool active;
  };
  // The same profile, on by default with an unsatisfied rule, is active without a user map but
  // inactive under a map that names only "q".
  const std::vector<Case> cases = {
      {"user says no", profile("p", true, true), UserActivations{{"p", false}}, false},
      {"user says yes", profile("p", false, false), UserActivations{{"p", true}}, true},
      {"user map without entry ignores default", profile("p", true, false), UserActivations{{"q", true}}, false},
      {"user map without entry, empty activation", profile("p", true, false, false), UserActivations{{"q", true}},
       false},
      {"user map without entry, satisfied rule", profile("p", std::nullopt, true), UserActivations{{"q", true}}, true},
      {"active by default", profile("p", true, false), std::nullopt, true},
      {"not by default, empty activation", profile("p", false, false, false), std::nullopt, false},
      {"absent default, empty activation", profile("p", std::nullopt, false, false), std::nullopt, false},
      {"absent default, satisfied rule", profile("p", std::nullopt, true), std::nullopt, true},
      {"absent default, unsatisfied rule", profile("p", std::nullopt, false), std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(profileIsActive0(c.p, props, core::Activation::Os::empty(), std::nullopt, c.user), c.active) << c.name;
}

TEST(Profiles, ActiveProfilesKeepTheirOrder) {
  // "two" gets in by default despite its unsatisfied rule, and "four" by its rule with no default
  // set; "one" and "three" have neither.
  Project p = project({.coords = "g:A",
                       .version = "1",
                       .profiles = {profile("one", false, false), profile("two", true, false),
                                    profile("three", false, false), profile("four", std::nullopt, true)}});
  auto active = profiles0(p, {{"present", ""}}, core::Activation::Os::empty(), std::nullopt, std::nullopt);
  // Fatal on a mismatch, so the indexing below never runs past the end.
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0].id(), "two");
  EXPECT_EQ(active[1].id(), "four");
}

}  // namespace
}  // namespace pelorand::resolution
