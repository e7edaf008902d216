/*
 * The tests build a small dependency graph from a text fixture, put its projects into a Resolution
 * state by hand or through the driver, and check what stepping does to the dependency set, the
 * missing keys and the errors. A single step is nextNoMissingUnsafe, and nextIfNoMissing repeats
 * steps while both caches can answer for what the state asks. States are values, so a test can
 * step the same one twice and compare the results. Most expectations are on coordinate texts
 * sorted by the helpers at the top.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "pelorand/resolution/engine_test_support.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;
using testing_support::dependencyOf;
using testing_support::GraphFixture;
using testing_support::moduleOf;
using testing_support::parseGraphFixture;

// Takes the list by value, so the caller's order is untouched. Sorting both here and in the
// expected lists keeps the checks independent of the order in which a set or key list is walked.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> setCoords(const std::vector<Dependency>& deps) { return sorted(coordsOf(deps)); }

std::vector<std::string> missingTexts(const Resolution& r) {
  std::vector<std::string> out;
  for (const auto& k : r.missingFromCache()) out.push_back(keyText(k));
  return sorted(out);
}

TEST(Step, EmptyStateIsDoneAtOnce) {
  Resolution r;
  EXPECT_TRUE(r.missingFromCache().empty());
  EXPECT_EQ(r.nextNoMissingUnsafe(), r);
  // Equality by value is not enough here: when stepping changes nothing, the loop has to hand back
  // its receiver and not an equal copy.
  EXPECT_TRUE(r.nextIfNoMissing().sameInstance(r));
  EXPECT_TRUE(r.isDone());
}

TEST(Step, UncachedRootsAreMissing) {
  Resolution r = Resolution().withRootDependencies({dependencyOf("org:a:1.0"), dependencyOf("org:b:[1.0,2.0)")});
  // A range is asked for as it was written. The key holds the constraint, so org:b appears under
  // [1.0,2.0) and not under some version inside it.
  EXPECT_EQ(missingTexts(r), (std::vector<std::string>{"org:a:1.0", "org:b:[1.0,2.0)"}));
  // With keys still missing no step is taken at all, so the receiver itself comes back and isDone
  // stays false until the caches are filled.
  EXPECT_TRUE(r.nextIfNoMissing().sameInstance(r));
  EXPECT_FALSE(r.isDone());
}

TEST(Step, ReachesTheFixedPointWithEverythingCached) {
  auto g = parseGraphFixture(R"(
project org:a:1.0
  dep org:b:1.0
  dep org:c:1.0 optional
project org:b:1.0
  dep org:d:1.0 nontransitive
project org:d:1.0
  dep org:e:1.0
project org:e:1.0
project org:c:1.0
root org:a:1.0
)");
  // The steps bring in a, then b, then d. Since b asks for d as non-transitive, d is not expanded
  // and e stays out although its project is cached.
  Resolution r = cached(g).nextIfNoMissing();
  EXPECT_TRUE(r.isDone());
  // The optional dependency is dropped without a filter; the non-transitive one brings nothing.
  EXPECT_EQ(setCoords(r.dependencySet().set()), (std::vector<std::string>{"org:a:1.0", "org:b:1.0", "org:d:1.0"}));
  // A local copy, so that both iterators given to find_if belong to the same container.
  const auto members = r.dependencySet().set();
  Dependency d = *std::find_if(members.begin(), members.end(),
                               [](const Dependency& x) { return x.module() == moduleOf("org:d"); });
  EXPECT_TRUE(r.finalDependencies0(d)->empty());
  // The empty answer for a non-transitive dependency is not recorded, neither in this state's memo
  // nor in the cache carried over from earlier states. What a and b bring was derived by those
  // earlier states and adds nothing to the memo here.
  EXPECT_EQ(r.memoSize(), 0u);
  EXPECT_FALSE(r.finalDependenciesCache().contains(d));
}

TEST(Step, FilterAndMapping) {
  auto g = parseGraphFixture(R"(
project org:a:1.0
  dep org:b:1.0
  dep org:c:1.0 optional
project org:b:1.0
project org:c:1.0
root org:a:1.0
)");
  // Shared with the mapping, which is itself kept by every state made from this one, so the list
  // lives as long as anything can still append to it.
  auto seen = std::make_shared<std::vector<std::string>>();
  // Refuses org:b and keeps everything else, whether optional or not.
  auto keepAll = std::make_shared<const std::function<bool(const Dependency&)>>(
      [](const Dependency& d) { return d.module() != moduleOf("org:b"); });
  auto map = std::make_shared<const std::function<Dependency(const Dependency&)>>([seen](const Dependency& d) {
    seen->push_back(d.module().repr());
    return d.withOptional(false);
  });
  Resolution r = cached(g).withFilter(keepAll).withMapDependencies(map).nextIfNoMissing();
  EXPECT_TRUE(r.isDone());
  // The filter replaces the optional rule: c (optional) stays, b goes; the mapping sees c only.
  EXPECT_EQ(setCoords(r.dependencySet().set()), (std::vector<std::string>{"org:a:1.0", "org:c:1.0"}));
  // The filter runs before the mapping, so b never gets there, and the root a is not mapped
  // either. The single entry also shows that what a brings is not derived again at later steps.
  EXPECT_EQ(*seen, (std::vector<std::string>{"org:c"}));
}

TEST(Step, DerivationsAreMemoisedAlongTheChain) {
  auto g = parseGraphFixture(R"(
project org:a:1.0
  dep org:b:1.0
project org:b:1.0
  dep org:c:1.0
project org:c:1.0
root org:a:1.0
)");
  // The mapping captures this by reference, so it is declared ahead of the states that hold the
  // mapping.
  std::atomic<int> calls{0};
  auto counting = std::make_shared<const std::function<Dependency(const Dependency&)>>([&calls](const Dependency& d) {
    ++calls;
    return d;
  });
  Resolution r = cached(g).withMapDependencies(counting);
  Resolution s1 = r.nextNoMissingUnsafe();  // derives a
  // What r derived for a is carried into the next state's cache, which is how later steps avoid
  // deriving it again.
  EXPECT_EQ(s1.finalDependenciesCache().size(), 1u);
  // Starts from r again and not from s1. r still has its own memo of a, so only b is derived anew
  // and the count goes from 1 to 2; without the memo a would be mapped a second time.
  Resolution done = r.nextIfNoMissing();
  EXPECT_TRUE(done.isDone());
  // a brings b, b brings c: one mapping per derived dependency over the whole chain.
  EXPECT_EQ(calls.load(), 2);
  // The last step only adds memo entries; one more that derives nothing ends the loop.
  EXPECT_EQ(done.nextNoMissingUnsafe(), done);
}

TEST(Step, AVariantSelectionFailureIsAnErrorAndNotMemoised) {
  auto g = parseGraphFixture("project org:a:1.0\n");
  // The only variant has x=1 while the dependency below asks for x=2, so the project is found but
  // no variant of it can be selected.
  Project withVariants = g.repositories.front()->projects().front().withVariants(
      {{core::Variant::Attributes("v1"), {{"x", "1"}}}});
  Dependency wants = dependencyOf("org:a:1.0").withVariantSelector(core::VariantSelector::AttributesBased(
      core::VariantSelector::Matchers{{"x", core::VariantMatcher::Equals("2")}}));
  // The project goes into the cache directly, so stepping can run with no repository fetch.
  Resolution r = Resolution()
                     .withRootDependencies({wants})
                     .addToProjectCache0({{key("org:a:1.0"), core::LookupResult{g.repositories.front(), withVariants}}})
                     .nextIfNoMissing();
  const auto& errors = r.transitiveDependenciesAndErrors().errors;
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.front().first.module(), moduleOf("org:a"));
  // Asking again gives an equal error and the memo stays empty: a failed derivation is worked out
  // anew and not remembered.
  auto again = r.finalDependencies0(errors.front().first);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), errors.front().second);
  EXPECT_EQ(r.memoSize(), 0u);
  // The error cache is empty here, so the one entry comes from the derivation error, turned into
  // the dependency's key and the error's message.
  auto listed = r.errors0();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(keyText(listed.front().first), "org:a:1.0");
  EXPECT_EQ(listed.front().second, std::vector<std::string>{errors.front().second.message()});
}

// The ranges [1.0,2.0) and [3.0,4.0) have no version in common, so no single constraint can serve
// both roots.
TEST(Step, ConflictsStayAndAreNotExpanded) {
  auto g = parseGraphFixture(R"(
project org:a:1.0
  dep org:x:1.0
project org:a:3.0
  dep org:x:1.0
project org:x:1.0
root org:a:[1.0,2.0)
root org:a:[3.0,4.0)
)");
  Resolution r = startOf(g).nextIfNoMissing();
  // The roots conflict: both stay, and both are asked for.
  EXPECT_EQ(setCoords(r.dependencySet().set()), (std::vector<std::string>{"org:a:[1.0,2.0)", "org:a:[3.0,4.0)"}));
  EXPECT_EQ(r.conflicts().size(), 2u);
  EXPECT_EQ(missingTexts(r), (std::vector<std::string>{"org:a:[1.0,2.0)", "org:a:[3.0,4.0)"}));
  Resolution done = resolve(g);
  EXPECT_TRUE(done.isDone());
  EXPECT_EQ(done.conflicts().size(), 2u);
  // org:a is the only module in the set and it is in conflict, so there is no module to record a
  // version for.
  EXPECT_TRUE(done.reconciledVersions().empty());
  // Both projects bring org:x, yet it is absent even at the end, because a dependency in conflict
  // is not expanded.
  EXPECT_EQ(setCoords(done.dependencySet().set()), (std::vector<std::string>{"org:a:[1.0,2.0)", "org:a:[3.0,4.0)"}));
}

TEST(Step, WhatNoLongerHangsOffTheRootsIsDropped) {
  auto g = parseGraphFixture(R"(
project org:a:1.0
project org:stray:1.0
project org:p:1.0
  dep org:q:1.0
project org:q:1.0
  dep org:p:1.0
root org:p:1.0
)");
  // First reach p and q from the root p; then make a the only root and slip stray in.
  Resolution reached = cached(g).nextIfNoMissing();
  ASSERT_TRUE(reached.isDone());
  // Replacing the roots leaves the dependency set as it was, so p and q are still in it when the
  // step below decides what to keep.
  Resolution r = reached.withRootDependencies({dependencyOf("org:a:1.0")})
                     .withDependencySet(reached.dependencySet().add({dependencyOf("org:stray:1.0", "compile")}));
  Resolution next = r.nextNoMissingUnsafe();
  // stray is brought in by nobody and dropped; p and q bring each other in and both remain.
  auto kept = setCoords(next.dependencySet().set());
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "org:stray:1.0"), 0);
  // What counts is whether some member of the set brings a dependency in, not whether a path leads
  // to it from a root, so a cycle holds itself up.
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "org:p:1.0"), 1);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "org:q:1.0"), 1);
}

TEST(Step, KeysInEitherCacheAreNotMissing) {
  // A recorded failure answers a key as well as a project does; otherwise a root that cannot be
  // fetched would be asked for without end.
  Resolution r = Resolution()
                     .withRootDependencies({dependencyOf("org:a:1.0")})
                     .addToErrorCache0({{key("org:a:1.0"), {"failed"}}});
  EXPECT_TRUE(r.missingFromCache().empty());
  auto repo = testing_support::MemoryRepository::create();
  // The same key may sit in both caches: adding a project checks for keys in the project cache,
  // not for recorded errors.
  Resolution both = r.addToProjectCache0({{key("org:a:1.0"), core::LookupResult{repo, testing_support::projectOf("org:a:1.0")}}});
  EXPECT_TRUE(both.missingFromCache().empty());
  EXPECT_TRUE(r.nextIfNoMissing().isDone());
}

TEST(Step, GlobalBomsAreAskedForBeforeTheRoots) {
  auto g = parseGraphFixture(R"(
project org:bom:1.0
project org:a:1.0
root org:a:1.0
bom org:bom:1.0
)");
  Resolution r = startOf(g);
  // The root is not asked for yet, since processed roots stay empty until the BOM's project is
  // known.
  EXPECT_EQ(missingTexts(r), (std::vector<std::string>{"org:bom:1.0"}));
  EXPECT_TRUE(r.processedRootDependencies().empty());
  // Relies on the fixture declaring the BOM first, as the repository's front project is stored
  // under the BOM's key.
  Resolution withBom = r.addToProjectCache0(
      {{key("org:bom:1.0"), core::LookupResult{g.repositories.front(), g.repositories.front()->projects().front()}}});
  EXPECT_EQ(missingTexts(withBom), (std::vector<std::string>{"org:a:1.0"}));
  EXPECT_TRUE(resolve(g).isDone());
}

TEST(Step, AFailedBomKeepsTheRootsOut) {
  auto g = parseGraphFixture(R"(
project org:a:1.0
fail org:bom:1.0 no such bom
root org:a:1.0
bom org:bom:1.0
)");
  Resolution done = resolve(g);
  EXPECT_TRUE(done.isDone());
  // The failed BOM leaves the processed roots empty, so nothing enters the set and the state still
  // counts as done. The failure shows only through errors0.
  EXPECT_TRUE(done.dependencySet().set().empty());
  ASSERT_EQ(done.errors0().size(), 1u);
  EXPECT_EQ(done.errors0().front().second, std::vector<std::string>{"no such bom"});
}

TEST(Step, SteppingIsBoundedOnceNothingIsMissing) {
  // A chain deeper than the step bound, all cached: one level per step.
  std::string text;
  // Twenty levels past the bound, so that one call cannot reach the end of the chain.
  constexpr int kDepth = Resolution::kMaxSteps + 20;
  for (int i = 0; i < kDepth; ++i) {
    text += "project org:m" + std::to_string(i) + ":1.0\n";
    // The last module has no dependency, which ends the chain without naming a project the fixture
    // lacks.
    if (i + 1 < kDepth) text += "  dep org:m" + std::to_string(i + 1) + ":1.0\n";
  }
  text += "root org:m0:1.0\n";
  auto g = parseGraphFixture(text);
  Resolution stopped = cached(g).nextIfNoMissing();
  // Nothing is missing and yet the state is not done, which tells a stop at the step bound from a
  // stop for lack of a project.
  EXPECT_TRUE(stopped.missingFromCache().empty());
  EXPECT_FALSE(stopped.isDone());
  // The driver goes on from there (an empty pass, then more steps) and finishes.
  Resolution done = resolve(g, -1);
  EXPECT_TRUE(done.isDone());
  EXPECT_EQ(done.dependencySet().size(), static_cast<std::size_t>(kDepth));
}

}  // namespace
}  // namespace pelorand::resolution
