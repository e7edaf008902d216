/*
 * Checks what a task promises its callers: when its functions run, on which thread, how many jobs
 * that costs, and which error object comes out. Most cases build a task, start it with `future` or
 * `unsafeRun` on the fixture's pool or on the counting executor in front of it, and compare the
 * outcome with the job count. Where tasks must overlap or finish in a set order, gates and atomics
 * captured by reference steer them, so those tasks have to end before the test's locals go. The
 * last part feeds `Task<int>` to the shared record tests, with equality meaning the same
 * computation.
 */
#include "pelorand/util/async/task.h"

#include "pelorand/util/async/sync.h"
#include "testing/record_contract.h"
#include "testing/task_support.h"
#include "pelorand/util/async/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <condition_variable>
#include <chrono>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace pelorand::util {
namespace {

using testing_support::CountingExecutor;
using testing_support::eventually;
using testing_support::Gate;

// Comparing two exception_ptr values asks whether they hold the same exception object, not the
// same text. Tests keep one pointer from here and compare it with the outcome to show that the
// error was passed on and not rebuilt.
std::exception_ptr failure(const std::string& text) { return std::make_exception_ptr(std::runtime_error(text)); }

// The address of the object an error pointer holds, to check that it is the same object.
const void* objectOf(const std::exception_ptr& e) {
  // Catching by reference gives the address of the object being handled; a catch by value would
  // give that of a local copy. The address serves for comparison only, and an error not derived
  // from std::exception yields null.
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return &x;
  } catch (...) {
    return nullptr;
  }
}

// Gives each test a pool of four threads and a counting view of it. counted_ is built from pool_,
// and members are constructed in declaration order and destroyed in reverse, so pool_ has to stay
// declared first.
class TaskTest : public ::testing::Test {
 protected:
  ThreadPool pool_{4, "run"};
  CountingExecutor counted_{pool_};
};

// Equality of futures is identity here: a point holds one finished future and gives it to each
// run, so there is nothing to submit, even for unsafeRun.
TEST_F(TaskTest, PointReturnsOneFinishedFutureAndSubmitsNoJob) {
  auto t = Task<int>::point(3);
  auto first = t.future(counted_);
  auto second = t.future(counted_);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first.isCompleted());
  EXPECT_EQ(t.unsafeRun(counted_), 3);
  EXPECT_EQ(counted_.jobs(), 0);
}

TEST_F(TaskTest, FailAndFromEitherMakeANewFinishedFutureOnEveryRun) {
  auto error = failure("bad");
  // The third case is a success and still gets a new future on each run, so the difference from
  // `point` lies in how the task was made, not in whether it failed.
  auto cases = std::vector<Task<int>>{Task<int>::fail(error), Task<int>::fromEither(Attempt<int>(std::unexpect, error)),
                                      Task<int>::fromEither(Attempt<int>(5))};
  for (const auto& t : cases) {
    auto a = t.future(counted_);
    auto b = t.future(counted_);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.isCompleted());
    EXPECT_TRUE(b.isCompleted());
  }
  EXPECT_EQ(cases[0].future(counted_).awaitAttempt().error(), error);
  EXPECT_EQ(cases[1].future(counted_).awaitAttempt().error(), error);
  EXPECT_EQ(cases[2].unsafeRun(counted_), 5);
  EXPECT_EQ(counted_.jobs(), 0);
  // `fail` also takes an exception object directly and keeps its type: a logic_error is not a
  // runtime_error, so a conversion on the way would show.
  EXPECT_THROW(Task<int>::fail(std::logic_error("typed")).unsafeRun(pool_), std::logic_error);
}

TEST_F(TaskTest, DelayEvaluatesNothingUntilRunAndThenOnceARunOnThatRunsExecutor) {
  ThreadPool other(2, "other");
  std::atomic<int> evaluations{0};
  // The value is the pool that evaluated the function, so each run reports where it took place.
  auto t = Task<ThreadPool*>::delay([&] {
    evaluations.fetch_add(1);
    return ThreadPool::current();
  });
  EXPECT_EQ(evaluations.load(), 0);
  EXPECT_EQ(t.unsafeRun(counted_), &pool_);
  EXPECT_EQ(t.unsafeRun(other), &other);
  EXPECT_EQ(evaluations.load(), 2);
  // Two evaluations but one counted job: the second run went to `other`, which counted_ does not
  // see.
  EXPECT_EQ(counted_.jobs(), 1);
}

TEST_F(TaskTest, ScheduleRunsOnItsOwnPoolWhateverExecutorRunsTheTask) {
  ThreadPool downloads(2, "pelorand-pool-1");
  auto where = [] { return ThreadPool::currentThreadName(); };
  auto scheduled = Task<std::string>::schedule(downloads, where);
  auto companion = PlatformTaskCompanion::schedule(downloads, where);
  for (const auto& t : {scheduled, companion}) {
    // The map runs on pool_, but it only hands on the name that the scheduled step read on its own
    // thread, so the name still tells where that step ran.
    auto name = t.map([](const std::string& n) { return n; }).unsafeRun(pool_);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; the thread's number after the prefix is left open.
    EXPECT_EQ(name.rfind("pelorand-pool-1-thread-", 0), 0u) << name;
  }
  auto error = failure("connection reset");
  auto failing = Task<int>::schedule(downloads, [&]() -> int { std::rethrow_exception(error); });
  EXPECT_EQ(failing.future(pool_).awaitAttempt().error(), error);

  // Its job is handed over as blocking work, which a pool does not hold for the thread
  // that queued it.
  CountingExecutor entries(downloads);
  EXPECT_EQ(Task<int>::schedule(entries, [] { return 1; }).map([](int v) { return v + 1; }).unsafeRun(pool_), 2);
  EXPECT_EQ(entries.blockingJobs(), 1);
  // The map after the scheduled step goes to pool_, the run's executor, so `entries` receives a
  // single job, and that one is also counted as blocking.
  EXPECT_EQ(entries.jobs(), 1);
}

TEST_F(TaskTest, StagesRunAsJobsOnTheRunsExecutor) {
  auto onPool = [this](auto) { return ThreadPool::current() == &pool_; };
  EXPECT_TRUE(Task<int>::point(1).map(onPool).unsafeRun(pool_));
  // The check sits inside the flatMap function, since the point it returns is finished already and
  // would not show where the stage ran.
  EXPECT_TRUE(Task<int>::point(1).flatMap([&](int) { return Task<bool>::point(ThreadPool::current() == &pool_); })
                  .unsafeRun(pool_));
  EXPECT_TRUE(Task<int>::fail(failure("x"))
                  .handle([&](const std::exception_ptr&) { return std::optional<int>(ThreadPool::current() == &pool_); })
                  .unsafeRun(pool_));
  // Gives (1 + 1) * 10 = 20. Neither the starting point nor the one returned by flatMap needs a
  // job, which leaves the two stages.
  auto chain = Task<int>::point(1).map([](int v) { return v + 1; }).flatMap([](int v) { return Task<int>::point(v * 10); });
  EXPECT_EQ(chain.unsafeRun(counted_), 20);
  EXPECT_EQ(counted_.jobs(), 2);  // one each for map and flatMap
}

TEST_F(TaskTest, AFailurePassesLaterStagesAsTheSameErrorObject) {
  auto error = failure("404 Not Found");
  std::atomic<int> calls{0};
  // The stages change the value type from int to string, so the error has to cross futures of
  // different types. Each function counts its call and then returns, by way of the comma operator,
  // so a stage that ran by mistake would show in `calls`.
  auto t = Task<int>::fail(error)
               .map([&](int v) { return ++calls, v; })
               .flatMap([&](int v) {
                 ++calls;
                 return Task<int>::point(v);
               })
               .map([&](int v) { return ++calls, std::to_string(v); });
  try {
    t.unsafeRun(pool_);
    FAIL() << "unsafeRun returned";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(static_cast<const void*>(&e), objectOf(error));
  }
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(TaskTest, ErrorsThrownByStageFunctionsFailTheRunUnchanged) {
  struct Case {
    const char* name;
    Task<int> task;
  };
  // Each entry throws from a different place. In "starting the next task" the flatMap function
  // returns normally and the task it returned throws while being started, a separate path. In
  // "handle" the new error replaces the failure "x" that was being handled.
  std::vector<Case> cases = {
      {"delay", Task<int>::delay([]() -> int { throw std::out_of_range("delay"); })},
      {"map", Task<int>::point(1).map([](int) -> int { throw std::out_of_range("map"); })},
      {"flatMap", Task<int>::point(1).flatMap([](int) -> Task<int> { throw std::out_of_range("flatMap"); })},
      {"starting the next task",
       Task<int>::point(1).flatMap([](int) { return Task<int>([](Executor&) -> Future<int> { throw std::out_of_range("start"); }); })},
      {"handle", Task<int>::fail(failure("x")).handle([](const std::exception_ptr&) -> std::optional<int> {
         throw std::out_of_range("handle");
       })},
  };
  for (const auto& c : cases) {
    auto outcome = c.task.future(pool_).awaitAttempt();
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_THROW(std::rethrow_exception(outcome.error()), std::out_of_range) << c.name;
  }
}

TEST_F(TaskTest, HandleRecoversOnlyWhereItsPartialFunctionIsDefined) {
  struct Missing : std::runtime_error {
    Missing() : std::runtime_error("missing") {}
  };
  // An empty optional means that the function is not defined for this error, and the stage then
  // passes the original on as the same object, as the check with `other` shows.
  auto onlyMissing = [](const std::exception_ptr& e) -> std::optional<int> {
    try {
      std::rethrow_exception(e);
    } catch (const Missing&) {
      return -1;
    } catch (...) {
      return std::nullopt;
    }
  };
  EXPECT_EQ(Task<int>::fail(Missing()).handle(onlyMissing).unsafeRun(pool_), -1);
  auto other = failure("other");
  EXPECT_EQ(Task<int>::fail(other).handle(onlyMissing).future(pool_).awaitAttempt().error(), other);
  EXPECT_EQ(Task<int>::point(4).handle(onlyMissing).unsafeRun(pool_), 4);
}

TEST_F(TaskTest, AttemptTurnsEveryOutcomeIntoAValue) {
  auto error = failure("timeout");
  // The run itself succeeds, so unsafeRun returns the failure as a value instead of throwing it.
  auto failed = Task<int>::fail(error).attempt().unsafeRun(pool_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), error);
  auto succeeded = Task<int>::point(8).attempt().unsafeRun(pool_);
  ASSERT_TRUE(succeeded.has_value());
  EXPECT_EQ(*succeeded, 8);
}

TEST_F(TaskTest, GatherOfNothingIsAnEmptyList) {
  // With no tasks there is no last one to complete the result, so the empty gather has to finish
  // by itself or this call would wait forever.
  EXPECT_TRUE(Task<int>::gather({}).unsafeRun(pool_).empty());
}

TEST_F(TaskTest, GatherKeepsInputOrderWhateverTheOrderOfCompletion) {
  // The gates force the completion order third, first, second. Two tasks blocked on them still
  // leave two of the pool's four threads free for the third.
  Gate firstGo, secondGo;
  std::atomic<int> done{0};
  auto first = Task<int>::delay([&] {
    firstGo.wait();
    done.fetch_add(1);
    return 1;
  });
  auto second = Task<int>::delay([&] {
    secondGo.wait();
    done.fetch_add(1);
    return 2;
  });
  auto third = Task<int>::delay([&] {
    done.fetch_add(1);
    return 3;
  });
  auto all = Task<int>::gather({first, second, third}).future(pool_);
  ASSERT_TRUE(eventually([&] { return done.load() == 1; }));  // third
  firstGo.open();
  ASSERT_TRUE(eventually([&] { return done.load() == 2; }));
  // `second` is still held at its gate, so the result must be open even though two of the three
  // tasks have done their work.
  EXPECT_FALSE(all.isCompleted());
  secondGo.open();
  EXPECT_EQ(all.await(), (std::vector<int>{1, 2, 3}));
}

TEST_F(TaskTest, GatherFailsFastWithTheFailureAndLeavesTheOthersRunning) {
  Gate slowGo;
  std::atomic<bool> slowStarted{false}, slowFinished{false};
  auto error = failure("401 Unauthorized");
  auto slow = Task<int>::delay([&] {
    slowStarted = true;
    slowGo.wait();
    slowFinished = true;
    return 1;
  });
  auto quick = Task<int>::delay([] { return 2; });
  auto failing = Task<int>::delay([&]() -> int { std::rethrow_exception(error); });
  // `slow` comes first in the list and its gate opens only after this wait, so a gather that
  // waited for its tasks in input order would hang here.
  auto outcome = Task<int>::gather({slow, quick, failing}).future(pool_).awaitAttempt();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), error);
  EXPECT_FALSE(slowFinished.load());
  slowGo.open();
  // The slow task uses this test's locals by reference, so the test waits for its end before they
  // are destroyed.
  EXPECT_TRUE(eventually([&] { return slowFinished.load(); }));
  // Checked last because the failure may arrive before the slow task has begun at all; only its
  // end proves that it started.
  EXPECT_TRUE(slowStarted.load());
}

TEST_F(TaskTest, GatherStartsEveryTaskBeforeAnyResultIsAwaited) {
  // Four tasks that each wait for all four to have started: a gather that started them one
  // after another would never finish.
  std::atomic<int> started{0};
  // Four is also the number of threads in pool_: each task occupies one while it waits, so all of
  // them can be under way together.
  auto task = Task<int>::delay([&] {
    started.fetch_add(1);
    eventually([&] { return started.load() == 4; });
    return started.load();
  });
  EXPECT_EQ(Task<int>::gather({task, task, task, task}).unsafeRun(pool_), (std::vector<int>{4, 4, 4, 4}));
}

TEST_F(TaskTest, WrapTurnsLinkageErrorsIntoWrappedExceptionsAtItsTwoPlaces) {
  auto cause = std::make_exception_ptr(LinkageError("libnative.so: cannot open shared object file"));
  auto throwCause = [cause]() -> int { std::rethrow_exception(cause); };
  struct Case {
    const char* name;
    Task<int> task;
    bool wrapped;
  };
  // The two wrapped places are the function of a delay and the function of a flatMap. In the
  // flatMap case the throw happens while the argument of `point` is evaluated, still inside that
  // function. From map and schedule the linkage error arrives as the original object.
  std::vector<Case> cases = {
      {"delay", Task<int>::delay(throwCause), true},
      {"flatMap", Task<int>::point(1).flatMap([&](int) -> Task<int> { return Task<int>::point(throwCause()); }), true},
      {"map", Task<int>::point(1).map([&](int) { return throwCause(); }), false},
      {"schedule", Task<int>::schedule(pool_, throwCause), false},
  };
  for (const auto& c : cases) {
    auto outcome = c.task.future(pool_).awaitAttempt();
    ASSERT_FALSE(outcome.has_value()) << c.name;
    if (!c.wrapped) {
      EXPECT_EQ(outcome.error(), cause) << c.name;
      continue;
    }
    // WrappedException is not a LinkageError, so an error left unwrapped falls through to the last
    // handler and is reported by case name.
    try {
      std::rethrow_exception(outcome.error());
    } catch (const Task<int>::WrappedException& w) {
      EXPECT_EQ(w.cause(), cause) << c.name;
      EXPECT_STREQ(w.what(), "libnative.so: cannot open shared object file") << c.name;
    } catch (...) {
      ADD_FAILURE() << c.name << ": not wrapped";
    }
  }
  // The wrapper reaches the caller of unsafeRun as it is.
  EXPECT_THROW(cases[0].task.unsafeRun(pool_), WrappedException);
  // Called directly, `wrap` runs the function at once and returns its plain value, without a task
  // or an executor. Only the linkage error changes type; the out_of_range below comes out as it
  // went in.
  EXPECT_THROW(Task<int>::wrap(throwCause), WrappedException);
  EXPECT_THROW(Task<int>::wrap([]() -> int { throw std::out_of_range("plain"); }), std::out_of_range);
  EXPECT_EQ(Task<int>::wrap([] { return 5; }), 5);
}

TEST_F(TaskTest, UnsafeRunRethrowsTheErrorObjectThatFailedTheTask) {
  auto error = failure("Can't open lock file");
  try {
    Task<int>::delay([&]() -> int { std::rethrow_exception(error); }).unsafeRun(pool_);
    FAIL() << "unsafeRun returned";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(static_cast<const void*>(&e), objectOf(error));
  }
}

TEST_F(TaskTest, UnsafeRunInsideAPoolThreadDoesNotStarveThePool) {
  ThreadPool single(1, "single");
  auto inner = Task<int>::delay([] { return 41; });
  // This step holds the only thread of `single` while it waits for `inner`, which needs that same
  // pool. The run ends only if a waiting pool thread does not stop the pool's other work.
  auto outer = Task<int>::delay([&] { return inner.unsafeRun(single) + 1; });
  EXPECT_EQ(outer.unsafeRun(single), 42);
  // Also when the waiting work sits behind a gather on the same pool.
  auto nested = Task<int>::gather({outer, outer, outer}).map([](const std::vector<int>& v) { return v.size(); });
  // Three levels of waiting on one thread: this step waits for the gather, and each gathered task
  // waits for its own `inner`. The result is the number of gathered values.
  EXPECT_EQ(Task<std::size_t>::delay([&] { return nested.unsafeRun(single); }).unsafeRun(single), 3u);
}

// The resolver's loop: each iteration continues through flatMap into the next one.
Task<long> countDown(long n, long total) {
  // The next iteration is the whole result of the flatMap, with no work left after it. The total
  // travels as an argument: from (2, 0) through (1, 1) to (0, 2), which gives 2.
  return Task<long>::point(n).flatMap([total](long left) {
    if (left == 0) return Task<long>::point(total);
    return countDown(left - 1, total + 1);
  });
}

Task<long> countDownDelayed(long n) {
  // Here work remains after the inner task: each level adds 1 once the level below has finished.
  // For n = 2 that is 0 + 1 + 1 = 2, and for n = 20000 as many maps are pending when the bottom is
  // reached.
  return Task<long>::delay([n] { return n; }).flatMap([](long left) {
    if (left == 0) return Task<long>::point(0);
    return countDownDelayed(left - 1).map([](long v) { return v + 1; });
  });
}

TEST_F(TaskTest, LongFlatMapChainsDoNotGrowTheStack) {
  EXPECT_EQ(countDown(100000, 0).unsafeRun(pool_), 100000);
  EXPECT_EQ(countDownDelayed(20000).unsafeRun(pool_), 20000);

  // Built step by step: a chain of 100000 stages starts, completes and frees in loops.
  auto chain = Task<long>::point(0);
  // Each round wraps the chain built so far in two more stages, and each stage adds 1, so 50000
  // rounds give both 100000 nested stages and the value 100000.
  for (int i = 0; i < 50000; ++i) {
    chain = chain.flatMap([](long v) { return Task<long>::point(v + 1); }).map([](long v) { return v + 1; });
  }
  EXPECT_EQ(chain.unsafeRun(pool_), 100000);
}

// In place: the steps run on the thread that starts the run, none on its executor; a
// `schedule` step still runs on its pool, and what follows it on that pool's thread.
TEST_F(TaskTest, InPlaceRunsItsOwnStepsWhereTheyBecomeDue) {
  const auto caller = std::this_thread::get_id();
  auto here = [caller] { return std::this_thread::get_id() == caller; };
  // Each step combines its own thread check with the result so far, so a single step on another
  // thread turns the final value false.
  auto steps = Task<bool>::delay(here)
                   .map([here](bool a) { return a && here(); })
                   .flatMap([here](bool a) { return Task<bool>::delay([a, here] { return a && here(); }); })
                   .handle([](const std::exception_ptr&) { return std::optional<bool>(false); });
  auto run = steps.inPlace().future(counted_);
  // Complete before any wait: all the steps ran inside the call to `future`.
  ASSERT_TRUE(run.isCompleted());
  EXPECT_TRUE(run.await());
  EXPECT_EQ(counted_.jobs(), 0);
  EXPECT_EQ(Task<bool>::gather({steps, steps}).inPlace().unsafeRun(counted_), std::vector<bool>({true, true}));
  EXPECT_EQ(counted_.jobs(), 0);

  // What follows a step on another pool runs where that step finishes, or on the thread
  // that reaches it when it has finished already: never as a job of the run's executor.
  ThreadPool downloads(1, "downloads");
  // With one thread in the pool the name is fixed, and the map would add " then run" if it ran on
  // pool_. The plain name therefore proves both where the step ran and that its follower stayed
  // off the run's pool.
  auto afterPool = Task<std::string>::schedule(downloads, [] { return ThreadPool::currentThreadName(); })
                       .map([this](const std::string& where) { return where + (ThreadPool::current() == &pool_ ? " then run" : ""); });
  EXPECT_EQ(afterPool.inPlace().unsafeRun(counted_), "downloads-thread-1");
  EXPECT_EQ(counted_.jobs(), 0);

  // Errors travel as they do on any executor.
  auto error = failure("no such file");
  EXPECT_EQ(Task<int>::delay([error]() -> int { std::rethrow_exception(error); }).inPlace().future(pool_).awaitAttempt().error(),
            error);
}

// A step run in place that waits for another in-place step queued behind it still gets it.
TEST_F(TaskTest, AWaitInsideAnInPlaceStepRunsWhatIsQueuedOnItsThread) {
  auto inner = Task<int>::delay([] { return 41; }).inPlace();
  // The inner step becomes due on the thread that is busy with this one and waits for it. Nobody
  // else would run it, so the wait itself has to, giving 41 + 1 = 42.
  auto outer = Task<int>::delay([inner] { return inner.unsafeRun(InPlaceExecutor::instance()) + 1; });
  EXPECT_EQ(outer.inPlace().unsafeRun(counted_), 42);
  // Long chains run in a loop on the caller's thread, not in nested calls.
  EXPECT_EQ(countDownDelayed(20000).inPlace().unsafeRun(counted_), 20000);
  EXPECT_EQ(counted_.jobs(), 0);
}

// mapOr and flatMapOr: a value that passes (and a failure) goes on without a job and without
// the function; any other value gets the function as a job on the run's executor.
TEST_F(TaskTest, APassingValueGoesOnInPlace) {
  std::atomic<int> calls{0};
  // A value means that the input passes and is the stage's result; an empty optional sends the
  // input to the function. So -3 passes, while 4 goes on to `doubled` and becomes 8.
  auto passNegative = [](int v) { return v < 0 ? std::optional<int>(v) : std::nullopt; };
  auto doubled = [&](int v) { return ++calls, 2 * v; };
  auto later = [&](int v) {
    ++calls;
    return Task<int>::point(v + 1);
  };
  EXPECT_EQ(Task<int>::point(-3).mapOr(passNegative, doubled).unsafeRun(counted_), -3);
  EXPECT_EQ(Task<int>::point(-3).flatMapOr(passNegative, later).unsafeRun(counted_), -3);
  auto error = failure("gone");
  EXPECT_EQ(Task<int>::fail(error).mapOr(passNegative, doubled).future(counted_).awaitAttempt().error(), error);
  EXPECT_EQ(Task<int>::fail(error).flatMapOr(passNegative, later).future(counted_).awaitAttempt().error(), error);
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(counted_.jobs(), 0);

  auto onPool = [this](int) { return Task<bool>::point(ThreadPool::current() == &pool_); };
  EXPECT_EQ(Task<int>::point(4).mapOr(passNegative, doubled).unsafeRun(counted_), 8);
  // The passing function yields the result type, bool, and not the input type. It is empty here,
  // so onPool gets the value and reports its thread.
  EXPECT_TRUE(Task<int>::point(4).flatMapOr([](int) { return std::optional<bool>(); }, onPool).unsafeRun(counted_));
  // One job for each function that had to run; the finished point returned by onPool adds none.
  EXPECT_EQ(counted_.jobs(), 2);
  // A value that passes later, on the thread that finishes the step before.
  Gate gate;
  // The gate is still closed when the run starts, so the passing stage is attached before its
  // input exists, unlike the finished points above.
  auto pending = Task<int>::delay([&] { return gate.wait(), -1; }).mapOr(passNegative, doubled).future(counted_);
  gate.open();
  EXPECT_EQ(pending.await(), -1);
  EXPECT_EQ(counted_.jobs(), 3);  // the delay's own job
  // Only `doubled(4)` has counted a call; onPool does not touch the counter, and -1 passed without
  // a function.
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(TaskTest, TasksAreEqualWhenTheyShareOneComputation) {
  auto a = Task<int>::point(1);
  auto copy = a;
  auto b = Task<int>::point(1);
  EXPECT_EQ(a, copy);
  EXPECT_NE(a, b);
  EXPECT_EQ(std::hash<Task<int>>()(a), std::hash<Task<int>>()(copy));
  // `b` would give the same value as `a` but is a separate computation, so the set keeps two
  // entries: one for a and its copy, one for b.
  std::unordered_set<Task<int>> set{a, copy, b};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(a.toString(), copy.toString());
  // The text shows the address of the computation, which is why copies print alike and separately
  // built tasks do not.
  EXPECT_TRUE(std::regex_match(a.toString(), std::regex(R"(Task\(computation@0x[0-9a-f]+\))"))) << a.toString();
  EXPECT_NE(a.toString(), b.toString());
}

TEST_F(TaskTest, ARawComputationRunsThroughValue) {
  std::atomic<int> runs{0};
  Task<int> raw([&](Executor&) {
    runs.fetch_add(1);
    return Future<int>::successful(9);
  });
  EXPECT_EQ(raw.value()(pool_).await(), 9);
  EXPECT_EQ(raw.map([](int v) { return v + 1; }).unsafeRun(pool_), 10);
  // One run through `value` and one through the mapped task: the function is called anew on each
  // run and its result is not kept between runs.
  EXPECT_EQ(runs.load(), 2);
}

TEST_F(TaskTest, SyncForwardsToTask) {
  Sync sync;
  // Gives 20 + 1 = 21, which the map doubles to 42. The task is run again inside the gather below
  // and gives 21 there too.
  auto t = sync.bind(sync.delay([] { return 20; }), [&](int v) { return sync.point(v + 1); });
  EXPECT_EQ(sync.map(t, [](int v) { return v * 2; }).unsafeRun(pool_), 42);
  EXPECT_EQ(sync.gather(std::vector<Task<int>>{sync.point(1), t}).unsafeRun(pool_), (std::vector<int>{1, 21}));
  auto error = failure("left");
  EXPECT_EQ(sync.attempt(sync.fromAttempt(Attempt<int>(std::unexpect, error))).unsafeRun(pool_).error(), error);
  EXPECT_EQ(sync.handle(sync.fromAttempt(Attempt<int>(std::unexpect, error)),
                        [](const std::exception_ptr&) { return std::optional<int>(3); })
                .unsafeRun(pool_),
            3);
  EXPECT_EQ(sync.schedule(pool_, [] { return ThreadPool::current() != nullptr; }).unsafeRun(ThreadPool::defaultPool()),
            true);
  // Separate Sync objects are equal, so one can stand for another.
  EXPECT_EQ(sync, Sync{});
}

}  // namespace
}  // namespace pelorand::util

// Task as a record: copies share the computation, so base() hands out copies of one Task,
// while the same value built again is another computation.
namespace testing_support {
// A specialisation has to be declared in its template's own namespace, which is why this part sits
// outside pelorand::util.
template <>
struct RecordSamples<pelorand::util::Task<int>> {
  // The static keeps one computation for all calls. Building the point anew on each call would
  // give tasks that are unequal to one another.
  static pelorand::util::Task<int> base() {
    static const pelorand::util::Task<int> one = pelorand::util::Task<int>::point(1);
    return one;
  }
  // Both samples would also yield 1 when run; they differ from the base because each is a
  // computation of its own.
  static std::vector<pelorand::util::Task<int>> changed() {
    return {pelorand::util::Task<int>::point(1), pelorand::util::Task<int>::delay([] { return 1; })};
  }
  static constexpr bool ownHash = true;  // the computation's identity
};
using TaskRecords = ::testing::Types<pelorand::util::Task<int>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Task, RecordContract, TaskRecords);
}  // namespace testing_support
