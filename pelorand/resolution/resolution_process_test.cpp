/*
 * Drives the resolution process end to end over in-memory repositories, with dependency graphs
 * written as short text fixtures. The first tests take the fetching side from the inside out: keys
 * are split into batches, batches run in order, and a single key goes through repositories and
 * fallbacks. The later ones feed such results into `next0_` by hand to look at one intermediate
 * state, or let `run0` loop until it ends. Call counts and recorded batches accumulate over a
 * repository's or recorder's life, so a test that runs twice on one fixture takes a count first
 * and compares the difference. Tests that check parallel lookups install a find hook before the
 * batch starts.
 */
#include "pelorand/resolution/resolution_process.h"

#include <gtest/gtest.h>

#include <chrono>

#include "pelorand/core/errors.h"
#include "pelorand/resolution/engine_test_support.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;
using testing_support::acceptAll;
using testing_support::Latch;
using testing_support::MemoryRepository;
using testing_support::moduleOf;
using testing_support::parseGraphFixture;
using testing_support::projectOf;
using testing_support::refuseAll;
using version::Latest;
using version::VersionConstraint;

// Turns batches into key texts, keeping batch borders and order, so that a case can be written as
// plain strings and a mismatch prints readably.
std::vector<std::vector<std::string>> texts(const std::vector<std::vector<ProjectKey>>& batches) {
  std::vector<std::vector<std::string>> out;
  for (const auto& b : batches) {
    out.emplace_back();
    for (const auto& k : b) out.back().push_back(keyText(k));
  }
  return out;
}

// Both the content and the order of the batches are compared. For `org:b` with 1.0, 2.0 and
// [1.5,3.0) the order is 2.0, then the interval, then 1.0: the interval ranks between them, as its
// lower bound 1.5 does. That is also why [1.0,2.0) ties with 1.0 in the last two cases, where
// input order decides.
TEST(UniqueModules, Batches) {
  struct Case {
    const char* name;
    std::vector<ProjectKey> keys;
    std::vector<std::vector<std::string>> expected;
  };
  // An empty input gives one batch without keys, not zero batches, so the expected value is a list
  // holding one empty list.
  const std::vector<Case> cases = {
      {"no keys: one empty batch", {}, {{}}},
      {"distinct modules: the input itself", {key("org:c:1"), key("org:a:2"), key("org:b:3")},
       {{"org:c:1", "org:a:2", "org:b:3"}}},
      {"highest key of a module first, one module per batch",
       {key("org:a:1.0"), key("org:b:1.0"), key("org:b:2.0"), key("org:b:[1.5,3.0)")},
       {{"org:a:1.0", "org:b:2.0"}, {"org:b:[1.5,3.0)"}, {"org:b:1.0"}}},
      {"equal compare keys keep input order", {key("org:a:[1.0,2.0)"), key("org:a:1.0")},
       {{"org:a:[1.0,2.0)"}, {"org:a:1.0"}}},
      {"equal compare keys keep input order, reversed", {key("org:a:1.0"), key("org:a:[1.0,2.0)")},
       {{"org:a:1.0"}, {"org:a:[1.0,2.0)"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(ResolutionProcess::uniqueModules(c.keys)), c.expected) << c.name;
}

// The repository has `org:b` only as 2.0, so the key for 1.0 fails while 2.0 and the interval
// [1.5,3.0), which 2.0 satisfies, succeed. A failed key still yields a result of its own.
TEST(FetchAll, RunsBatchesInOrderAndConcatenatesResults) {
  auto repo = MemoryRepository::create("r");
  repo->add(projectOf("org:a:1.0")).add(projectOf("org:b:2.0"));
  RecordingFetch recording{ResolutionProcess::fetch0({repo}, acceptAll(), {})};
  auto results = ResolutionProcess::fetchAll(
                     {key("org:a:1.0"), key("org:b:1.0"), key("org:b:2.0"), key("org:b:[1.5,3.0)")},
                     recording.function())
                     .unsafeRun(pool());
  EXPECT_EQ(*recording.batches,
            (std::vector<std::vector<std::string>>{{"org:a:1.0", "org:b:2.0"}, {"org:b:[1.5,3.0)"}, {"org:b:1.0"}}));
  // Results follow the batches and not the input: `org:b:1.0` is second in the input but comes
  // last here, because its module's higher keys go first.
  std::vector<std::string> order;
  for (const auto& [k, outcome] : results) order.push_back(keyText(k) + (outcome ? " ok" : " failed"));
  EXPECT_EQ(order, (std::vector<std::string>{"org:a:1.0 ok", "org:b:2.0 ok", "org:b:[1.5,3.0) ok", "org:b:1.0 failed"}));

  // With no keys the batch function is still called once, with an empty batch. A caller that wants
  // no call at all has to skip `fetchAll` itself, as the driver does for passes with nothing to
  // fetch.
  RecordingFetch empty{ResolutionProcess::fetch0({repo}, acceptAll(), {})};
  EXPECT_TRUE(ResolutionProcess::fetchAll({}, empty.function()).unsafeRun(pool()).empty());
  EXPECT_EQ(*empty.batches, (std::vector<std::vector<std::string>>{{}}));
}

class FetchOne : public ::testing::Test {
 protected:
  using Result = std::expected<core::LookupResult, std::vector<std::string>>;
  // Runs one lookup to its end and hands back the plain expected value, so tests can read the
  // found source or the error texts directly.
  Result fetchOne(const std::vector<std::shared_ptr<MemoryRepository>>& repos, const char* module,
                  const VersionConstraint& c, const core::Fetch& fetch = acceptAll(),
                  const std::vector<core::Fetch>& fallbacks = {}) {
    // A vector of pointers to the derived repository does not convert to a vector of pointers to
    // the const base, so the pointers are copied one by one into the type the function takes.
    std::vector<std::shared_ptr<const core::Repository>> contract(repos.begin(), repos.end());
    return ResolutionProcess::fetchOne(contract, moduleOf(module), c, fetch, fallbacks).run().unsafeRun(pool());
  }
};

// r1 lacks the project, so the search moves on to r2 and stops there. r3 has it as well, and its
// zero find calls show that repositories after the first hit are not asked.
TEST_F(FetchOne, RepositoriesInOrderUntilOneFinds) {
  auto r1 = MemoryRepository::create("r1");
  auto r2 = MemoryRepository::create("r2");
  auto r3 = MemoryRepository::create("r3");
  r2->add(projectOf("org:a:1.0"));
  r3->add(projectOf("org:a:1.0"));
  auto found = fetchOne({r1, r2, r3}, "org:a", VersionConstraint::apply("1.0"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->source, r2);
  EXPECT_EQ(r3->findCalls(), 0);

  auto none = fetchOne({r1, r2, r3}, "org:b", VersionConstraint::apply("1.0"));
  ASSERT_FALSE(none);
  // A failure on all sides keeps one text per repository, in the order they were given.
  EXPECT_EQ(none.error(), (std::vector<std::string>{"not found: memory://r1/org/b/1.0", "not found: memory://r2/org/b/1.0",
                                                    "not found: memory://r3/org/b/1.0"}));

  // With no repositories the lookup is a failure with an empty error list. Code that reads the
  // outcome must test for the value, since an empty list of errors does not mean success.
  auto noRepositories = fetchOne({}, "org:a", VersionConstraint::apply("1.0"));
  ASSERT_FALSE(noRepositories);
  EXPECT_TRUE(noRepositories.error().empty());
}

// The whole repository list is tried with the primary fetch function before the fallback goes over
// the list again from the start.
TEST_F(FetchOne, FallbackFetchFunctions) {
  auto r1 = MemoryRepository::create("r1");
  auto r2 = MemoryRepository::create("r2");
  r2->add(projectOf("org:a:1.0"));
  // Only the second repository has it, and only the fallback can read files.
  auto viaFallback = fetchOne({r1, r2}, "org:a", VersionConstraint::apply("1.0"), refuseAll("primary"), {acceptAll()});
  ASSERT_TRUE(viaFallback);
  EXPECT_EQ(viaFallback->source, r2);

  auto bothFail = fetchOne({r1, r2}, "org:a", VersionConstraint::apply("1.0"), refuseAll("primary"),
                           {refuseAll("fallback")});
  ASSERT_FALSE(bothFail);
  // Only the texts of the last fetch function survive: the primary's two errors are replaced by
  // the fallback's, not joined with them.
  EXPECT_EQ(bothFail.error(), (std::vector<std::string>{"fallback: memory://r1/org/a/1.0",
                                                        "fallback: memory://r2/org/a/1.0"}));
}

// Three listings are combined: 1.1 from r1, 1.3 from r2 and an error from r3. The highest, 1.3, is
// picked, and a listing that fails does not spoil the pick while others answer.
TEST_F(FetchOne, LatestIntegrationAcrossRepositories) {
  auto r1 = MemoryRepository::create("r1");
  auto r2 = MemoryRepository::create("r2");
  auto r3 = MemoryRepository::create("r3");
  auto a = moduleOf("org:a");
  r1->setListing(a, core::Versions(version::Version("1.1"), version::Version(), {}, std::nullopt));
  r2->setListing(a, core::Versions(version::Version("1.3"), version::Version(), {}, std::nullopt));
  r3->failListing(a, "t");
  // r1 also holds 1.3, though its listing names 1.1. The lookup must still go to r2, whose listing
  // gave the picked version, which the zero find calls on r1 confirm.
  r1->add(projectOf("org:a:1.1")).add(projectOf("org:a:1.3"));
  r2->add(projectOf("org:a:1.3"));

  auto picked = fetchOne({r1, r2, r3}, "org:a", VersionConstraint::apply("latest.integration"));
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->source, r2);
  EXPECT_EQ(r1->findCalls(), 0);
  EXPECT_EQ(r2->findCalls(a, "1.3"), 1);

  // Once the picked version's lookup fails there is no second choice: r1's 1.1 is not tried. The
  // error list keeps one slot per repository, and those that were not picked have an empty text,
  // even r3 with its failed listing.
  r2->failFind(a, "1.3", "e");
  auto failed = fetchOne({r1, r2, r3}, "org:a", VersionConstraint::apply("latest.integration"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (std::vector<std::string>{"", "e", ""}));

  // Adds an interval to the request for the latest integration version. The highest version is
  // chosen first and checked against the interval afterwards, so 1.3 falls outside [1.0,1.2) and
  // the lookup fails, although r1's 1.1 would lie inside.
  auto bounded = VersionConstraint::eager("latest.integration", VersionConstraint::apply("[1.0,1.2)").interval(),
                                          std::nullopt, Latest::Integration);
  // Earlier lookups in this test already raised the counters, so the sum is taken here and must be
  // unchanged afterwards: a version rejected by the interval leads to no find call.
  int before = r1->findCalls() + r2->findCalls();
  auto outside = fetchOne({r1, r2, r3}, "org:a", bounded);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(),
            (std::vector<std::string>{"Latest integration Version(1.1) from memory://r1/org/a/ not retained",
                                      "Latest integration Version(1.3) from memory://r2/org/a/ not in [1.0,1.2)",
                                      "t"}));
  EXPECT_EQ(r1->findCalls() + r2->findCalls(), before);
}

// 1.0 and 1.0.0 are written differently but compare as equal, so neither listing is higher and the
// first repository in order wins the tie.
TEST_F(FetchOne, LatestIntegrationTieAndNoneFound) {
  auto r1 = MemoryRepository::create("r1");
  auto r2 = MemoryRepository::create("r2");
  auto a = moduleOf("org:a");
  r1->setListing(a, core::Versions(version::Version("1.0"), version::Version(), {}, std::nullopt));
  r2->setListing(a, core::Versions(version::Version("1.0.0"), version::Version(), {}, std::nullopt));
  r1->add(projectOf("org:a:1.0"));
  r2->add(projectOf("org:a:1.0.0"));
  auto tie = fetchOne({r1, r2}, "org:a", VersionConstraint::apply("latest.integration"));
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->source, r1);

  auto none = fetchOne({r1, r2}, "org:b", VersionConstraint::apply("latest.integration"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (std::vector<std::string>{"No latest integration version found in memory://r1/org/b/",
                                                    "No latest integration version found in memory://r2/org/b/"}));
}

TEST(FetchBatch, LookupsOfABatchRunTogether) {
  // Started from outside the pool, and from a job of the pool as the engine's batches are,
  // where lookups that prove long are spread over the pool's threads.
  for (bool fromPoolJob : {false, true}) {
    auto repo = MemoryRepository::create("r");
    constexpr int kKeys = 6;
    // The latch opens only when six lookups have arrived. Each waiting lookup blocks its thread,
    // so the pool has to be able to run six of them at the same time.
    auto latch = std::make_shared<Latch>(kKeys);
    // The flag is atomic because the hook can run on several threads at once, and shared because
    // the hook that holds it is stored in the repository.
    auto allArrived = std::make_shared<std::atomic<bool>>(true);
    std::vector<ProjectKey> keys;
    for (int i = 0; i < kKeys; ++i) {
      std::string coords = "org:m" + std::to_string(i) + ":1.0";
      repo->add(projectOf(coords));
      keys.push_back(key(coords.c_str()));
    }
    // Every lookup waits until all of them have started: only parallel lookups get through.
    repo->setFindHook([latch, allArrived](const core::Module&, const std::string&) {
      if (!latch->arriveAndWait()) allArrived->store(false);
    });
    auto batch = ResolutionProcess::fetch0({repo}, acceptAll(), {})(keys);
    // Going through `point(0).flatMap` makes the batch start from inside a job of the pool.
    // Running `batch` directly starts it from the test's own thread, and both ways have to reach
    // the same parallelism.
    auto results = fromPoolJob ? util::Task<int>::point(0).flatMap([batch](int) { return batch; }).unsafeRun(pool())
                               : batch.unsafeRun(pool());
    EXPECT_TRUE(allArrived->load()) << fromPoolJob;
    EXPECT_TRUE(latch->opened()) << fromPoolJob;
    ASSERT_EQ(results.size(), keys.size());
    // Results must line up with the keys by index, whichever lookup finished first.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(results[i].first, keys[i]);
      EXPECT_TRUE(results[i].second);
    }
  }
}

TEST(FetchBatch, LookupsSpreadOverThreadsGiveTheResultsOfLookupsInPlace) {
  // Lookups long enough to be spread, some failing, some missing: the same results in the
  // same order as one thread's, whoever ran them.
  auto repo = MemoryRepository::create("r");
  std::vector<ProjectKey> keys;
  for (int i = 0; i < 16; ++i) {
    std::string coords = "org:m" + std::to_string(i) + ":1.0";
    // Leaves out the projects with index 3, 8 and 13, so that failures sit between successes and a
    // result put at the wrong position would show.
    if (i % 5 != 3) repo->add(projectOf(coords));
    keys.push_back(key(coords.c_str()));
  }
  // Spins for 500 microseconds instead of sleeping, so the lookup keeps its thread busy and counts
  // as long work.
  repo->setFindHook([](const core::Module&, const std::string&) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
    while (std::chrono::steady_clock::now() < until) {
    }
  });
  auto batch = ResolutionProcess::fetch0({repo}, acceptAll(), {})(keys);
  // The same task value is run twice, first on the calling thread as the reference and then from a
  // pool job, where its lookups may be spread.
  const auto inPlace = batch.unsafeRun(util::InPlaceExecutor::instance());
  const auto spread = util::Task<int>::point(0).flatMap([batch](int) { return batch; }).unsafeRun(pool());
  ASSERT_EQ(inPlace.size(), keys.size());
  EXPECT_EQ(spread, inPlace);
  // Checks the reference run on its own terms too: comparing the two runs would not notice if both
  // were wrong in the same way.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(inPlace[i].first, keys[i]);
    EXPECT_EQ(inPlace[i].second.has_value(), i % 5 != 3) << i;
  }
}

TEST(FetchBatch, TwoLookupsOfOneModuleNeverOverlap) {
  auto repo = MemoryRepository::create("r");
  for (const char* c : {"org:a:1.0", "org:a:2.0", "org:a:3.0", "org:b:1.0", "org:c:1.0"}) repo->add(projectOf(c));
  // The first batch holds the highest key of each module; its three lookups meet at the latch.
  auto latch = std::make_shared<Latch>(3);
  // Versions 1.0 and 2.0 of `org:a` belong to later batches and pass without waiting. If they
  // joined the latch, they would be counted among the three lookups of the first batch that have
  // to meet there.
  repo->setFindHook([latch](const core::Module& m, const std::string& v) {
    if (m == moduleOf("org:a") && v != "3.0") return;
    latch->arriveAndWait();
  });
  auto results = ResolutionProcess::fetchAll({key("org:a:1.0"), key("org:a:2.0"), key("org:b:1.0"),
                                              key("org:a:3.0"), key("org:c:1.0")},
                                             ResolutionProcess::fetch0({repo}, acceptAll(), {}))
                     .unsafeRun(pool());
  EXPECT_TRUE(latch->opened());
  EXPECT_EQ(results.size(), 5u);
  // The keys form the batches {a 3.0, b, c}, {a 2.0} and {a 1.0}. Different modules overlap, at
  // least three deep at the latch, while lookups of one module come strictly after one another.
  EXPECT_EQ(repo->maxOverlapPerModule(), 1);
  EXPECT_GE(repo->maxOverlap(), 3);
}

// An exception thrown by a repository is not an ordinary failed lookup: it does not end up as an
// error text in the resolution but comes out of `unsafeRun` with its message intact.
TEST(FetchBatch, AThrownLookupFailsTheRun) {
  auto repo = MemoryRepository::create("r");
  repo->add(projectOf("org:a:1.0")).throwOnFind(moduleOf("org:a"), "repository exploded");
  auto fetch = ResolutionProcess::fetch0({repo}, acceptAll(), {});
  Resolution start = Resolution().withRootDependencies({testing_support::dependencyOf("org:a:1.0")});
  try {
    (void)ResolutionProcess::apply(start).run0(fetch, 200).unsafeRun(pool());
    FAIL() << "the run succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "repository exploded");
  }
}

// ---- The driver ----

class Driver : public ::testing::Test {
 protected:
  // A chain of three projects where each one is known only after its parent in the graph was
  // fetched, so a full run needs three fetch passes.
  testing_support::GraphFixture g = parseGraphFixture(R"(
project org:a:1.0
  dep org:b:1.0
project org:b:1.0
  dep org:c:1.0
project org:c:1.0
root org:a:1.0
)");
  // Members are initialised in declaration order, and this one reads `g`, so it has to stay below
  // it.
  RecordingFetch recording{ResolutionProcess::fetch0(g.contract(), acceptAll(), {})};

  // Builds a new first state on each call, so runs with different limits do not build on each
  // other. The recorder is shared by them, however, and its call count goes on growing.
  Resolution run(std::int32_t limit) {
    return ResolutionProcess::apply(startOf(g)).run0(recording.function(), limit).unsafeRun(pool());
  }
};

TEST_F(Driver, IterationLimits) {
  // With limit 0 the run hands back the starting state's resolution untouched, before any fetch.
  Resolution zero = run(0);
  EXPECT_EQ(recording.calls(), 0u);
  EXPECT_FALSE(zero.isDone());
  EXPECT_TRUE(zero.projectCache0().empty());
  EXPECT_EQ(zero, ResolutionProcess::apply(startOf(g)).current());

  // One iteration pays for the fetch and for folding its answer into the cache, but not for the
  // step that would use it: `org:a` is cached while the dependency set is still empty.
  Resolution one = run(1);
  EXPECT_EQ(recording.calls(), 1u);
  EXPECT_EQ(one.projectCache0().size(), 1u);
  EXPECT_FALSE(one.isDone());
  EXPECT_TRUE(one.dependencySet().set().empty());  // merged, not stepped again

  Resolution unlimited = run(-1);
  EXPECT_TRUE(unlimited.isDone());
  EXPECT_EQ(coordsOf(unlimited.orderedDependencies()), (std::vector<std::string>{"org:a:1.0", "org:b:1.0", "org:c:1.0"}));
  // Three passes of two iterations each; one iteration less stops before the last step.
  EXPECT_TRUE(run(6).isDone());
  EXPECT_FALSE(run(5).isDone());
}

// A resolution without roots has nothing to fetch, so `apply` returns `Done` at once and `run0`
// gives the same answer under every limit tried here.
TEST_F(Driver, DoneAtOnceCallsNoFetch) {
  Resolution empty;
  auto process = ResolutionProcess::apply(empty);
  ASSERT_NE(process.done(), nullptr);
  for (int limit : {1, 5, -1}) {
    EXPECT_TRUE(process.run0(recording.function(), limit).unsafeRun(pool()).isDone());
  }
  EXPECT_EQ(recording.calls(), 0u);
}

TEST_F(Driver, AStepThatDoesNotSettleEndsTheRunWithoutEmptyPasses) {
  // a 1.0 brings a 2.0, which wins the merge; the root then brings a 1.0 back: every step
  // swaps the two versions, with nothing left to fetch.
  auto swapping = parseGraphFixture("project org:a:1.0\n  dep org:a:2.0\nproject org:a:2.0\nroot org:a:1.0\n");
  // A negative limit would otherwise never end.
  for (std::int32_t limit : {200, -1}) {
    RecordingFetch fetch{ResolutionProcess::fetch0(swapping.contract(), acceptAll(), {})};
    Resolution r = ResolutionProcess::apply(startOf(swapping)).run0(fetch.function(), limit).unsafeRun(pool());
    EXPECT_FALSE(r.isDone()) << limit;
    // Not done, yet with nothing missing: the run ended because the steps do not settle, not
    // because it ran out of passes to fetch with.
    EXPECT_TRUE(r.missingFromCache().empty()) << limit;
    EXPECT_EQ(r.projectCache0().size(), 2u) << limit;
    // Exactly two batches. A pass that went through `fetchAll` without keys would have left an
    // empty batch in this list.
    EXPECT_EQ(*fetch.batches, (std::vector<std::vector<std::string>>{{"org:a:1.0"}, {"org:a:2.0"}})) << limit;
  }
}

// The steps from `start` on until one repeats a state: how many came before the cycle, and
// its length.
std::pair<int, int> stepCycle(const Resolution& start, int maxSteps) {
  // Keeps the states seen so far and compares each new one with all of them. The new state would
  // take index `states.size()`, so its distance to the match is the cycle's length: with five
  // states kept and a repeat of index 1, the result is one step before the cycle and a length of
  // 4.
  std::vector<Resolution> states = {start};
  for (int i = 0; i < maxSteps; ++i) {
    Resolution n = states.back().nextNoMissingUnsafe();
    for (std::size_t j = 0; j < states.size(); ++j) {
      if (states[j] == n) return {static_cast<int>(j), static_cast<int>(states.size() - j)};
    }
    states.push_back(std::move(n));
  }
  // No repeat within `maxSteps`. The negative length makes the caller's check that the cycle is
  // longer than two fail, instead of letting the test go on without a cycle.
  return {-1, -1};
}

TEST_F(Driver, AStateThatNeedsMoreStepsThanOneBoundGoesOnWithoutFetching) {
  // A chain deeper than the step bound, all cached: one level a step, so the first state
  // stops unsettled with nothing left to fetch.
  constexpr int kDepth = 2 * Resolution::kMaxSteps + 30;
  std::string text;
  // Writes the chain as fixture text, with each project depending on the next; the last one gets
  // no dependency line, since the project after it would not exist.
  for (int i = 0; i < kDepth; ++i) {
    text += "project org:m" + std::to_string(i) + ":1.0\n";
    if (i + 1 < kDepth) text += "  dep org:m" + std::to_string(i + 1) + ":1.0\n";
  }
  text += "root org:m0:1.0\n";
  auto chain = parseGraphFixture(text);
  auto process = ResolutionProcess::apply(cached(chain));
  ASSERT_NE(process.missing(), nullptr);
  // A `Missing` state without keys is how `apply` reports that it used up its step bound before
  // settling. It differs from an ordinary `Missing`, which names something to fetch.
  ASSERT_TRUE(process.missing()->missing0.empty());
  for (std::int32_t limit : {200, -1}) {
    RecordingFetch fetch{ResolutionProcess::fetch0(chain.contract(), acceptAll(), {})};
    Resolution r = process.run0(fetch.function(), limit).unsafeRun(pool());
    EXPECT_TRUE(r.isDone()) << limit;
    // As many dependencies as the chain has levels, so the run reached its end and did not stop at
    // one of the step bounds on the way.
    EXPECT_EQ(r.dependencySet().size(), static_cast<std::size_t>(kDepth)) << limit;
    EXPECT_EQ(fetch.calls(), 0u) << limit;
  }
  // Each pass without a fetch costs two iterations, as a pass with one does: the first
  // state's bound of steps, then two passes.
  RecordingFetch fetch{ResolutionProcess::fetch0(chain.contract(), acceptAll(), {})};
  EXPECT_TRUE(process.run0(fetch.function(), 4).unsafeRun(pool()).isDone());
  // Two passes of two iterations need a limit of 4, so 3 cuts the run short. Nothing is missing
  // from the cache at that point; only steps are left to do.
  Resolution cut = process.run0(fetch.function(), 3).unsafeRun(pool());
  EXPECT_FALSE(cut.isDone());
  EXPECT_TRUE(cut.missingFromCache().empty());
}

TEST_F(Driver, AStepCycleLongerThanTwoEndsTheRunOnceItRepeats) {
  // a 1.0 brings b, b brings c, c brings d, d brings a 2.0, which wins the merge and drops
  // b; the rest falls away until a 1.0 comes back alone. The cycle's length does not divide
  // the step bound, so no pass ends where the one before it started.
  auto cycling = parseGraphFixture(R"(
project org:a:1.0
  dep org:b:1.0
project org:b:1.0
  dep org:c:1.0
project org:c:1.0
  dep org:d:1.0
project org:d:1.0
  dep org:a:2.0
project org:a:2.0
root org:a:1.0
)");
  // Measures the cycle on the fully cached graph, where steps do not depend on fetching, to verify
  // what this test assumes before the driver is run.
  auto [before, length] = stepCycle(cached(cycling), 50);
  ASSERT_GT(length, 2);
  // If the length divided the step bound, a full pass would come back to the very state it began
  // with, and comparing a pass with the one before it would be enough. The remainder forces the
  // driver to remember older states.
  ASSERT_NE(Resolution::kMaxSteps % length, 0) << length;
  EXPECT_GE(before, 0);
  for (std::int32_t limit : {200, -1}) {
    RecordingFetch fetch{ResolutionProcess::fetch0(cycling.contract(), acceptAll(), {})};
    // With the limit of -1 the recognition of an earlier state is the only thing that ends this
    // run.
    Resolution r = ResolutionProcess::apply(startOf(cycling)).run0(fetch.function(), limit).unsafeRun(pool());
    EXPECT_FALSE(r.isDone()) << limit;
    EXPECT_TRUE(r.missingFromCache().empty()) << limit;
    EXPECT_EQ(r.projectCache0().size(), 5u) << limit;
  }
}

TEST_F(Driver, APassWhereEveryKeyFails) {
  // Two kinds of failure in one pass: `org:a` is set up to fail with its own text, and `org:b` is
  // simply not in the repository.
  auto bad = parseGraphFixture("fail org:a:* gone\nroot org:a:1.0\nroot org:b:1.0\n");
  auto process = ResolutionProcess::apply(startOf(bad));
  const Missing* m = process.missing();
  ASSERT_NE(m, nullptr);
  auto results = ResolutionProcess::fetchAll(m->missing0, ResolutionProcess::fetch0(bad.contract(), acceptAll(), {}))
                     .unsafeRun(pool());
  ResolutionProcess after = m->next0_(results);
  const Continue* c = after.continue_();
  ASSERT_NE(c, nullptr);
  // The process goes on with the shared `apply` continuation itself. Continuations compare by
  // identity, so an equivalent function in another object would not pass here.
  EXPECT_EQ(c->cont, ResolutionProcess::applyContinuation());
  EXPECT_TRUE(c->current.projectCache0().empty());
  ASSERT_NE(c->current.errorCache().find(key("org:a:1.0")), nullptr);
  EXPECT_EQ(*c->current.errorCache().find(key("org:a:1.0")), std::vector<std::string>{"gone"});
  EXPECT_EQ(*c->current.errorCache().find(key("org:b:1.0")),
            std::vector<std::string>{"not found: memory://fixture/org/b/1.0"});
  Resolution finished = resolve(bad);
  // Failed keys do not keep the run open: with both in the error cache there is nothing left to
  // ask for, and it ends as done with two errors.
  EXPECT_TRUE(finished.isDone());
  EXPECT_EQ(finished.errors0().size(), 2u);
}

TEST_F(Driver, ADuplicateSuccessIsDropped) {
  auto repo = g.repositories.front();
  Resolution cached = startOf(g).addToProjectCache0({{key("org:a:1.0"), core::LookupResult{repo, projectOf("org:a:1.0")}}});
  // Builds by hand a state that asks for a key its resolution has already cached, in order to
  // reach the duplicate handling directly.
  Missing m{{key("org:a:1.0")}, cached, ResolutionProcess::applyContinuation()};
  // The same project with one extra dependency, so that the cached entry and the newcomer can be
  // told apart afterwards.
  core::LookupResult other{repo, projectOf("org:a:1.0", {{core::Variant(core::Variant::Configuration(core::Configuration("compile"))),
                                                          testing_support::dependencyOf("org:z:1.0")}})};
  // Passes the newcomer twice, which covers a key repeated within one pass as well as a key
  // already in the cache.
  ResolutionProcess next = m.next0_({{key("org:a:1.0"), other}, {key("org:a:1.0"), other}});
  ASSERT_NE(next.continue_(), nullptr);
  const core::LookupResult* kept = next.current().projectCache0().find(key("org:a:1.0"));
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->project.dependencies0().empty());  // the first one stays
}

TEST(DriverHoldBack, AProjectWaitsForItsParentFetchedInTheSamePass) {
  auto g = parseGraphFixture(R"(
project org:p:1.0
  dep org:fromparent:1.0
project org:fromparent:1.0
project org:child:1.0
  parent org:p:1.0
root org:child:1.0
root org:p:1.0
)");
  // Both projects are roots, so parent and child are asked for in the same first pass. The
  // fixture's order of steps is then replayed by hand: fetch, fold, look at the state that comes
  // out.
  auto process = ResolutionProcess::apply(startOf(g));
  ASSERT_NE(process.missing(), nullptr);
  auto fetch = ResolutionProcess::fetch0(g.contract(), acceptAll(), {});
  auto results = ResolutionProcess::fetchAll(process.missing()->missing0, fetch).unsafeRun(pool());
  ResolutionProcess held = process.missing()->next0_(results);
  // The child needs its parent, which is not cached yet: a nested pass for it alone.
  const Missing* nested = held.missing();
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->missing0, (std::vector<ProjectKey>{{testing_support::moduleOf("org:p"), VersionConstraint::fromVersion(version::Version("1.0"))}}));
  // The parent was fetched successfully in this pass, but its result is not carried into the
  // nested state. This is why it has to be asked for a second time.
  EXPECT_TRUE(nested->current.projectCache0().empty());
  // The nested state's continuation has to resume the held-back child, so it cannot be the plain
  // `apply` one.
  EXPECT_NE(nested->cont, ResolutionProcess::applyContinuation());

  // The pass run by hand above already asked for the parent once, so that call is left out of the
  // count for the full run.
  int before = g.repositories.front()->findCalls(testing_support::moduleOf("org:p"), "1.0");
  Resolution done = resolve(g);
  EXPECT_TRUE(done.isDone());
  const auto* child = done.projectCache0().find(key("org:child:1.0"));
  ASSERT_NE(child, nullptr);
  // Asked once with the roots and once more for the child.
  EXPECT_EQ(g.repositories.front()->findCalls(testing_support::moduleOf("org:p"), "1.0") - before, 2);
}

// A parent that failed no longer holds the child back. The child is cached as it stands and its
// own dependency `org:x` is resolved as usual; were it still waiting, the run could not end as
// done.
TEST(DriverHoldBack, AParentThatCannotBeFetchedLeavesTheChildWithoutIt) {
  auto g = parseGraphFixture(R"(
project org:child:1.0
  parent org:p:1.0
  dep org:x:1.0
project org:x:1.0
fail org:p:1.0 parent missing
root org:child:1.0
)");
  Resolution done = resolve(g);
  EXPECT_TRUE(done.isDone());
  EXPECT_NE(done.projectCache0().find(key("org:child:1.0")), nullptr);
  EXPECT_EQ(coordsOf(done.orderedDependencies()), (std::vector<std::string>{"org:child:1.0", "org:x:1.0"}));
}

TEST(DriverStates, RecordGlue) {
  Resolution r;
  ResolutionProcess done = Done{r};
  EXPECT_EQ(done.productPrefix(), "Done");
  EXPECT_EQ(done.productArity(), 1);
  // The text is that of the state alone, with no trace of the wrapping process type.
  EXPECT_EQ(done.toString(), "Done(" + r.toString() + ")");
  // The right side holds a resolution that went through `withBoms`, so the two are equal by value
  // and not because they are one object.
  EXPECT_EQ(done, ResolutionProcess(Done{r.withBoms({})}));
  EXPECT_EQ(done.hashCode(), done.hashCode());
  ResolutionProcess cont = Continue{r, ResolutionProcess::applyContinuation()};
  EXPECT_EQ(cont.productArity(), 2);
  EXPECT_EQ(*cont.productElement(1).get<Continuation>(), ResolutionProcess::applyContinuation());
  // A `Continue` has two fields, at index 0 and 1. The values 2 and -1 are the nearest ones
  // outside on either side, and the exception's message is just the index.
  for (int bad : {2, -1}) {
    try {
      (void)cont.productElement(bad);
      FAIL() << bad;
    } catch (const core::IndexOutOfBounds& e) {
      EXPECT_EQ(std::string(e.what()), std::to_string(bad));
    }
  }
  EXPECT_NE(cont, done);
  // Does exactly what the shared continuation does, but is another function object, so the two
  // processes must compare as unequal.
  auto other = std::make_shared<const std::function<ResolutionProcess(const Resolution&)>>(
      [](const Resolution& x) { return ResolutionProcess::apply(x); });
  EXPECT_NE(cont, ResolutionProcess(Continue{r, other}));
}

}  // namespace
}  // namespace pelorand::resolution

namespace pelorand::resolution {
namespace {

using namespace testing_support;

TEST(DriverHoldBack, AProjectWaitsForABomFetchedInTheSamePass) {
  // `org:user` names `org:lib` without a version, so the 2.0 can only come from the imported BOM.
  // If the user were finished before the BOM was cached, that version would be absent.
  auto g = testing_support::parseGraphFixture(R"(
project org:bom:1.0
  manage org:lib:2.0
project org:user:1.0
  manage org:bom:1.0 import
  dep org:lib:
project org:lib:2.0
root org:user:1.0
root org:bom:1.0
)");
  auto process = ResolutionProcess::apply(startOf(g));
  ASSERT_NE(process.missing(), nullptr);
  auto fetch = ResolutionProcess::fetch0(g.contract(), testing_support::acceptAll(), {});
  auto results = ResolutionProcess::fetchAll(process.missing()->missing0, fetch).unsafeRun(pool());
  ResolutionProcess held = process.missing()->next0_(results);
  const Missing* nested = held.missing();
  ASSERT_NE(nested, nullptr);
  ASSERT_EQ(nested->missing0.size(), 1u);
  EXPECT_EQ(keyText(nested->missing0.front()), "org:bom:1.0");

  // The fetch done by hand above has raised the counter already. There are three projects, so more
  // than three further calls mean that at least one was asked for again.
  int before = g.findCalls();
  Resolution done = resolve(g);
  ASSERT_TRUE(done.isDone());
  // The BOM was asked for again in a pass of its own; the user saw its managed version.
  EXPECT_GT(g.findCalls() - before, 3);
  EXPECT_EQ(coordsOf(done.orderedDependencies()),
            (std::vector<std::string>{"org:user:1.0", "org:bom:1.0", "org:lib:2.0"}));
}

TEST(DriverHoldBack, ABomThatCannotBeFetchedLeavesTheImporterWithoutIt) {
  // Here the dependency on `org:lib` has a version of its own, so it resolves without the BOM's
  // help.
  auto g = testing_support::parseGraphFixture(R"(
project org:user:1.0
  manage org:bom:1.0 import
  dep org:lib:1.0
project org:lib:1.0
fail org:bom:1.0 bom gone
root org:user:1.0
)");
  Resolution done = resolve(g);
  ASSERT_TRUE(done.isDone());
  EXPECT_NE(done.projectCache0().find(key("org:user:1.0")), nullptr);
  EXPECT_EQ(coordsOf(done.orderedDependencies()), (std::vector<std::string>{"org:user:1.0", "org:lib:1.0"}));
  // Going on without the BOM does not hide its failure, which stays in the resolution's errors as
  // the single entry.
  ASSERT_EQ(done.errors0().size(), 1u);
  EXPECT_EQ(keyText(done.errors0().front().first), "org:bom:1.0");
}

std::vector<std::string> dependencyCoords(const Resolution& r, const char* coords) {
  std::vector<std::string> out;
  const auto* found = r.projectCache0().find(key(coords));
  // A project absent from the cache gives a marker text instead of an empty list; otherwise it
  // would look like a cached project without dependencies, which one of the cycle cases expects.
  if (!found) return {"not cached"};
  for (const auto& [variant, d] : found->project.dependencies0()) out.push_back(testing_support::coordsOf(d));
  return out;
}

TEST(DriverHoldBack, ParentCyclesSettle) {
  struct Case {
    const char* name;
    const char* graph;
    // Each completed project's dependencies: its own, then its cached parents'.
    std::vector<std::pair<const char*, std::vector<std::string>>> completed;
    std::vector<std::string> ordered;
  };
  // In the first case a waits for its parent b, and the nested pass fetches b, whose parent is a.
  // Since a is itself waiting for b, it counts as available and b is cached with only its own
  // `fromb`. After that a resumes and gets `froma` followed by `fromb`. The three-project case
  // unwinds the same way, from c back to a.
  const Case cases[] = {
      {"two projects", R"(
project org:a:1.0
  parent org:b:1.0
  dep org:froma:1.0
project org:b:1.0
  parent org:a:1.0
  dep org:fromb:1.0
project org:froma:1.0
project org:fromb:1.0
root org:a:1.0
)",
       {{"org:a:1.0", {"org:froma:1.0", "org:fromb:1.0"}}, {"org:b:1.0", {"org:fromb:1.0"}}},
       {"org:a:1.0", "org:froma:1.0", "org:fromb:1.0"}},
      {"three projects", R"(
project org:a:1.0
  parent org:b:1.0
  dep org:froma:1.0
project org:b:1.0
  parent org:c:1.0
  dep org:fromb:1.0
project org:c:1.0
  parent org:a:1.0
  dep org:fromc:1.0
project org:froma:1.0
project org:fromb:1.0
project org:fromc:1.0
root org:a:1.0
)",
       {{"org:a:1.0", {"org:froma:1.0", "org:fromb:1.0", "org:fromc:1.0"}},
        {"org:b:1.0", {"org:fromb:1.0", "org:fromc:1.0"}},
        {"org:c:1.0", {"org:fromc:1.0"}}},
       {"org:a:1.0", "org:froma:1.0", "org:fromb:1.0", "org:fromc:1.0"}},
      {"a project importing itself through its BOM", R"(
project org:a:1.0
  manage org:bom:1.0 import
  dep org:lib:
project org:bom:1.0
  parent org:a:1.0
  manage org:lib:2.0
project org:lib:2.0
root org:a:1.0
)",
       // The BOM's own parent is cut at the importer, yet its managed version holds.
       {{"org:a:1.0", {"org:lib:"}}, {"org:bom:1.0", {}}},
       {"org:a:1.0", "org:lib:2.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is new for each case, so the find counts at the end start from zero and need no
    // earlier reading.
    auto g = testing_support::parseGraphFixture(c.graph);
    Resolution done = resolve(g);
    ASSERT_TRUE(done.isDone());
    EXPECT_TRUE(done.errors0().empty());
    EXPECT_EQ(coordsOf(done.orderedDependencies()), c.ordered);
    for (const auto& [coords, deps] : c.completed) EXPECT_EQ(dependencyCoords(done, coords), deps) << coords;
    // Each project of the cycle is fetched once: none is asked for again while it waits.
    for (const auto& [coords, deps] : c.completed) {
      const auto k = key(coords);
      // The count is by module and not by version, so a repeated request under another version
      // would be noticed as well.
      EXPECT_EQ(g.repositories.front()->findCalls(k.first), 1) << coords;
    }
  }
}

TEST(DriverHoldBack, AProjectHeldBackWithoutACycleIsFetchedAgainForItsChild) {
  // x waits for its parent y and x2 for its parent y2, in one pass; y's parent is x2. x2 does
  // not wait for y, so y gets x2 as its parent through a pass of its own, not a cut chain.
  auto g = testing_support::parseGraphFixture(R"(
project org:x:1.0
  parent org:y:1.0
project org:y:1.0
  parent org:x2:1.0
project org:x2:1.0
  parent org:y2:1.0
  dep org:fromx2:1.0
project org:y2:1.0
project org:fromx2:1.0
root org:x:1.0
root org:x2:1.0
)");
  Resolution done = resolve(g);
  ASSERT_TRUE(done.isDone());
  // Had the chain been cut at x2, y would be cached without `fromx2`, and x, which inherits
  // through y, would lack it too.
  EXPECT_EQ(dependencyCoords(done, "org:y:1.0"), std::vector<std::string>{"org:fromx2:1.0"});
  EXPECT_EQ(dependencyCoords(done, "org:x:1.0"), std::vector<std::string>{"org:fromx2:1.0"});
  // Once as a root and once more on behalf of y.
  EXPECT_EQ(g.repositories.front()->findCalls(testing_support::moduleOf("org:x2")), 2);
}

// The bad character only appears once the property is put into the module name. The resulting
// exception ends the run instead of being kept as an error of the project.
TEST(DriverFailures, AnInvalidSubstitutedCoordinateFailsTheRun) {
  auto g = testing_support::parseGraphFixture(R"(
project org:a:1.0
  property bad=x/y
  dep org:${bad}:1.0
root org:a:1.0
)");
  try {
    (void)resolve(g);
    FAIL() << "the run succeeded";
  } catch (const core::InvalidCoordinate& e) {
    // Looks only for the offending name within the message, so the wording around it can change
    // without breaking the test.
    EXPECT_NE(std::string(e.what()).find("x/y"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace pelorand::resolution
