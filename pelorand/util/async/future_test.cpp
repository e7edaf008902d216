/*
 * Exercises promises and futures from both ends: the test thread mostly completes a promise, then
 * blocks in await or awaitAttempt and compares the outcome. The cases cover which outcome wins,
 * where reactions run, how errors travel and how sequence gathers its inputs. Two tests build
 * chains of 100000 stages, long enough that nested completion or freeing would risk exhausting the
 * stack.
 */
#include "pelorand/util/async/future.h"

#include "testing/task_support.h"
#include "pelorand/util/async/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelorand::util {
namespace {

using testing_support::eventually;

std::exception_ptr failure(const std::string& text) { return std::make_exception_ptr(std::runtime_error(text)); }

TEST(Future, CompletesOnceAndKeepsItsFirstOutcome) {
  Promise<int> p;
  EXPECT_FALSE(p.future().isCompleted());
  EXPECT_FALSE(p.future().poll().has_value());
  EXPECT_TRUE(p.trySuccess(1));
  EXPECT_FALSE(p.trySuccess(2));
  EXPECT_FALSE(p.tryFailure(failure("late")));
  EXPECT_EQ(p.future().await(), 1);
  EXPECT_EQ(p.future(), p.future());
  // Equality compares the shared cells and not the values, so two futures that both hold 1 still
  // differ.
  EXPECT_NE(p.future(), Future<int>::successful(1));
}

TEST(Future, ReactionsRunAsJobsOnTheirOwnExecutorBeforeAndAfterCompletion) {
  ThreadPool a(2, "a");
  ThreadPool b(2, "b");
  Promise<int> p;
  // Registered while the promise is pending. The lambda gives -1 on a thread of another pool, so
  // awaiting 5 checks the value and the executor together.
  auto early = p.future().map(a, [&](int v) { return ThreadPool::current() == &a ? v : -1; });
  p.trySuccess(5);
  auto late = p.future().map(b, [&](int v) { return ThreadPool::current() == &b ? v : -1; });
  EXPECT_EQ(early.await(), 5);
  EXPECT_EQ(late.await(), 5);
  auto onA = Future<int>::successful(3).flatMap(a, [&](int v) {
    return Future<int>::successful(ThreadPool::current() == &a ? v : -1);
  });
  EXPECT_EQ(onA.await(), 3);
}

TEST(Future, AFailurePassesMapAndFlatMapAndRecoverDecides) {
  ThreadPool pool(2, "f");
  auto error = failure("no such file");
  std::atomic<int> calls{0};
  auto failed = Future<int>::failed(error);
  // The comma expression counts the call and still returns v. Both stages must pass the failure on
  // without calling their function, so the count stays 0.
  auto mapped = failed.map(pool, [&](int v) { return ++calls, v; }).flatMap(pool, [&](int v) {
    ++calls;
    return Future<int>::successful(v);
  });
  // Comparing exception_ptr values checks for the same error object, not merely an equal message.
  EXPECT_EQ(mapped.awaitAttempt().error(), error);
  EXPECT_EQ(calls.load(), 0);

  auto notDefined = failed.recover(pool, [](const std::exception_ptr&) { return std::optional<int>(); });
  EXPECT_EQ(notDefined.awaitAttempt().error(), error);
  auto defined = failed.recover(pool, [](const std::exception_ptr&) { return std::optional<int>(7); });
  EXPECT_EQ(defined.await(), 7);
  auto kept = Future<int>::successful(1).recover(pool, [&](const std::exception_ptr&) {
    ++calls;
    return std::optional<int>(9);
  });
  EXPECT_EQ(kept.await(), 1);
  EXPECT_EQ(calls.load(), 0);

  // The exception leaves the lambda inside the job, where it is caught and becomes the failure of
  // the returned future.
  auto thrown = Future<int>::successful(1).map(pool, [](int) -> int { throw std::out_of_range("index 3"); });
  EXPECT_THROW(thrown.await(), std::out_of_range);
}

TEST(Future, AwaitRethrowsTheVeryErrorObject) {
  auto error = failure("checksum mismatch");
  const std::exception* original = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // The exception_ptr held in `error` keeps the exception object alive, so its address can still
    // be compared after this handler ends.
    original = &e;
  }
  try {
    Future<int>::failed(error).await();
    FAIL() << "await returned";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(&e, original);
  }
}

TEST(Future, ManyThreadsWaitForOneOutcome) {
  Promise<std::string> p;
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 8; ++i) {
    waiters.emplace_back([f = p.future(), &woke] {
      // A waiter may arrive before or after the completion; both ways must give the value, so the
      // count is 8 whatever the timing.
      if (f.await() == "done") woke.fetch_add(1);
    });
  }
  p.trySuccess("done");
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 8);
}

TEST(Future, CompleteWithTakesOverEarlierAndLaterOutcomes) {
  Promise<int> outer;
  Promise<int> inner;
  // Both are pending, so inner's cell becomes a link to outer's. Completing inner below therefore
  // writes the outcome into outer's cell.
  outer.completeWith(inner.future());
  EXPECT_FALSE(outer.future().isCompleted());
  inner.trySuccess(4);
  EXPECT_EQ(outer.future().await(), 4);

  Promise<int> second;
  // Here the other future has already finished, so the link goes the other way: second's cell
  // points to the finished one.
  second.completeWith(Future<int>::failed(failure("gone")));
  EXPECT_THROW(second.future().await(), std::runtime_error);
}

TEST(Future, LongTakeoverChainsCompleteAndFreeWithoutNesting) {
  constexpr int kLength = 100000;
  // Outer to inner: every promise forwards to the root.
  {
    std::vector<Promise<int>> chain(kLength);
    // The links come out flat: cell 1 links to cell 0, then chain[1] resolves to cell 0 before
    // taking over cell 2, so cell 2 links to cell 0 as well.
    for (int i = 0; i + 1 < kLength; ++i) chain[i].completeWith(chain[i + 1].future());
    auto head = chain.front().future();
    chain.back().trySuccess(17);
    EXPECT_EQ(head.await(), 17);
  }
  // Inner to outer: each link points one step further out.
  {
    std::vector<Promise<int>> chain(kLength);
    // This order builds the deep case: cell 99999 links to 99998, that one to 99997, and so on
    // down to cell 0. Completing the tail has to walk them all.
    for (int i = kLength - 1; i > 0; --i) chain[i - 1].completeWith(chain[i].future());
    auto head = chain.front().future();
    auto tail = chain.back();
    chain.clear();  // only the innermost is left holding the whole chain
    tail.trySuccess(18);
    EXPECT_EQ(head.await(), 18);
  }
}

TEST(Future, AJobTheExecutorRefusesFailsItsFuture) {
  Promise<int> source;
  std::vector<Future<int>> stages;
  {
    ThreadPool closed(1, "closed");
    closed.shutdown();
    // A long chain whose every job is refused fails stage after stage, without nesting.
    Future<int> f = source.future();
    for (int i = 0; i < 100000; ++i) {
      f = f.map(closed, [](int v) { return v + 1; });
      // Samples i = 0, 1000, ... 99000, which is 100 stages; the last stage is added after the
      // loop.
      if (i % 1000 == 0) stages.push_back(f);
    }
    stages.push_back(f);
    // Nothing is submitted until this completion. Each refused job is destroyed unrun and fails
    // its stage with JobDropped, which makes the next stage's reaction due; that one is queued on
    // the thread rather than nested.
    source.trySuccess(0);
  }
  for (const auto& f : stages) EXPECT_THROW(f.await(), JobDropped);
}

TEST(Future, SequenceKeepsInputOrderAndFailsFast) {
  ThreadPool pool(4, "seq");
  EXPECT_TRUE(sequence(pool, std::vector<Future<int>>{}).await().empty());

  Promise<int> first, second, third;
  auto all = sequence(pool, std::vector<Future<int>>{first.future(), second.future(), third.future()});
  // Completed in the order third, first, second. Each value goes into the slot of its input index,
  // and the completion of second brings the remaining count from 1 to 0 and delivers the result.
  third.trySuccess(3);
  first.trySuccess(1);
  second.trySuccess(2);
  EXPECT_EQ(all.await(), (std::vector<int>{1, 2, 3}));

  Promise<int> slow, failing;
  auto error = failure("unreachable host");
  auto failed = sequence(pool, std::vector<Future<int>>{slow.future(), Future<int>::successful(1), failing.future()});
  // The result fails here although slow is still pending. The failed input never lowers the
  // remaining count, so slow's later value takes it from 2 to 1 and completes nothing.
  failing.tryFailure(error);
  EXPECT_EQ(failed.awaitAttempt().error(), error);
  slow.trySuccess(0);

  // Inputs finished before: their values in order, or the first failure in input order; one
  // still pending among them is waited for.
  using F = Future<int>;
  EXPECT_EQ(sequence(pool, std::vector<F>{F::successful(1), F::successful(2)}).await(), (std::vector<int>{1, 2}));
  auto early = failure("first"), late = failure("second");
  // With no input pending, the outcomes are scanned by index, so the failure at index 1 wins over
  // the one at index 2.
  auto bothFailed = sequence(pool, std::vector<F>{F::successful(1), F::failed(early), F::failed(late)});
  EXPECT_EQ(bothFailed.awaitAttempt().error(), early);
  Promise<int> pending;
  // One pending input rules out the shortcut for finished inputs. The values 1 and 3 are filed
  // during the call, leaving a remaining count of 1 until pending completes.
  auto mixed = sequence(pool, std::vector<F>{F::successful(1), pending.future(), F::successful(3)});
  EXPECT_FALSE(mixed.isCompleted());
  pending.trySuccess(2);
  EXPECT_EQ(mixed.await(), (std::vector<int>{1, 2, 3}));
}

TEST(Future, OnCompleteSeesTheOutcomeOnItsExecutor) {
  std::atomic<int> seen{0};
  ThreadPool pool(1, "seen");  // after what its job uses, so that it ends the job first
  Future<int>::successful(6).onComplete(pool, [&](const Attempt<int>& o) {
    if (o && ThreadPool::current() == &pool) seen.store(*o);
  });
  // onComplete returns no future to await, so the test watches the value the reaction stores.
  EXPECT_TRUE(eventually([&] { return seen.load() == 6; }));
}

}  // namespace
}  // namespace pelorand::util
