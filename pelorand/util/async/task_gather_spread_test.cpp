#include "pelorand/util/async/task_gather_spread.h"

#include "pelorand/util/async/thread_pool.h"
#include "testing/task_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace pelorand::util {
namespace {

using testing_support::eventually;
using testing_support::Flag;

std::exception_ptr failure(const std::string& text) { return std::make_exception_ptr(std::runtime_error(text)); }

class GatherSpreadTest : public ::testing::Test {
 protected:
  ThreadPool pool_{4, "run"};
};

// Runs `task` from inside a job of the pool, where a resolution's batches start.
template <class T>
T runFromPoolJob(ThreadPool& pool, const Task<T>& task) {
  return Task<int>::point(0).flatMap([task](int) { return task; }).unsafeRun(pool);
}

TEST_F(GatherSpreadTest, GivesTheValuesOfGatherInInputOrderOnEveryExecutor) {
  ThreadPool single(1, "single");
  struct Case {
    const char* name;
    Executor* executor;
    bool fromPoolJob;
  };
  const std::vector<Case> cases = {{"in place", &InPlaceExecutor::instance(), false},
                                   {"one thread", &single, true},
                                   {"four threads, from outside", &pool_, false},
                                   {"four threads, from a pool job", &pool_, true}};
  for (const auto& c : cases) {
    for (std::size_t n : {0u, 1u, 3u, 8u, 40u}) {
      std::vector<Task<int>> tasks;
      std::vector<int> expected;
      for (std::size_t i = 0; i < n; ++i) {
        const int v = static_cast<int>(i);
        // Finished, a job of its own, and a stage after one.
        if (i % 3 == 0) tasks.push_back(Task<int>::point(v));
        if (i % 3 == 1) tasks.push_back(Task<int>::delay([v] { return v; }));
        if (i % 3 == 2) tasks.push_back(Task<int>::delay([v] { return v - 1; }).map([](int x) { return x + 1; }));
        expected.push_back(v);
      }
      auto all = gatherSpread(tasks, 2);
      std::vector<int> got;
      if (c.fromPoolJob) {
        auto* pool = static_cast<ThreadPool*>(c.executor);
        got = runFromPoolJob(*pool, all);
      } else {
        got = all.unsafeRun(*c.executor);
      }
      EXPECT_EQ(got, expected) << c.name << ", " << n << " tasks";
    }
  }
}

TEST_F(GatherSpreadTest, FailsWithTheFailedTasksErrorObject) {
  auto error = failure("409 Conflict");
  std::vector<Task<int>> tasks;
  for (int i = 0; i < 12; ++i) {
    tasks.push_back(i == 7 ? Task<int>::delay([error]() -> int { std::rethrow_exception(error); })
                           : Task<int>::delay([i] { return i; }));
  }
  auto all = gatherSpread(tasks, 2);
  for (Executor* e : std::vector<Executor*>{&InPlaceExecutor::instance(), &pool_}) {
    auto outcome = all.future(*e).awaitAttempt();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), error);
  }
  auto fromJob = Task<int>::point(0).flatMap([all](int) { return all; }).future(pool_).awaitAttempt();
  ASSERT_FALSE(fromJob.has_value());
  EXPECT_EQ(fromJob.error(), error);
}

TEST_F(GatherSpreadTest, RunsTasksThatWaitForOneAnotherAllAtOnce) {
  // Each waits, as a future's wait does, until all have started: tasks run one after another
  // on one thread would never get through.
  constexpr int kTasks = 6;
  std::atomic<int> started{0};
  auto task = Task<int>::delay([&] {
    started.fetch_add(1);
    BlockingScope blocked;
    eventually([&] { return started.load() == kTasks; });
    return started.load();
  });
  std::vector<Task<int>> tasks(kTasks, task);
  EXPECT_EQ(runFromPoolJob(pool_, gatherSpread(tasks, 1)), std::vector<int>(kTasks, kTasks));
}

TEST_F(GatherSpreadTest, HandsTheRestToOtherThreadsOnceTasksProveLong) {
  // The first task works for a good while; the second then waits, by plain means, for the
  // third, which only another thread can run meanwhile.
  Flag thirdRan;
  std::mutex mutex;
  std::unordered_set<std::string> threads;
  auto note = [&] {
    std::lock_guard lock(mutex);
    threads.insert(ThreadPool::currentThreadName());
  };
  auto first = Task<int>::delay([&] {
    note();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (std::chrono::steady_clock::now() < until) {
    }
    return 1;
  });
  auto second = Task<int>::delay([&] {
    note();
    return thirdRan.waitSet() ? 2 : -2;
  });
  auto third = Task<int>::delay([&] {
    note();
    thirdRan.set();
    return 3;
  });
  auto fourth = Task<int>::delay([&] {
    note();
    return 4;
  });
  EXPECT_EQ(runFromPoolJob(pool_, gatherSpread<int>({first, second, third, fourth}, 1)),
            (std::vector<int>{1, 2, 3, 4}));
  EXPECT_GE(threads.size(), 2u);
}

TEST_F(GatherSpreadTest, HandsTasksOnFromTheStartAfterARunWhoseTasksProvedLong) {
  auto provedLong = std::make_shared<std::atomic<bool>>(false);
  auto busy = Task<int>::delay([] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < until) {
    }
    return 1;
  });
  EXPECT_EQ(runFromPoolJob(pool_, gatherSpread<int>({busy, busy, busy}, 1, provedLong)),
            (std::vector<int>{1, 1, 1}));
  EXPECT_TRUE(provedLong->load());
  // Handed on from the start: the first task waits, by plain means, for the second.
  Flag secondRan;
  auto first = Task<int>::delay([&] { return secondRan.waitSet() ? 1 : -1; });
  auto second = Task<int>::delay([&] {
    secondRan.set();
    return 2;
  });
  EXPECT_EQ(runFromPoolJob(pool_, gatherSpread<int>({first, second}, 1, provedLong)), (std::vector<int>{1, 2}));
}

// A pool seen through a plain executor of as many threads: it runs jobs there and counts
// them, but cannot place a job on a thread of its choice.
class PlainWideExecutor final : public Executor {
 public:
  explicit PlainWideExecutor(ThreadPool& pool) : pool_(pool) {}
  void execute(Job job) override {
    jobs_.fetch_add(1);
    pool_.execute(std::move(job));
  }
  std::size_t concurrency() const noexcept override { return pool_.concurrency(); }
  int jobs() const { return jobs_.load(); }

 private:
  ThreadPool& pool_;
  std::atomic<int> jobs_{0};
};

TEST_F(GatherSpreadTest, IsGatherOnAnExecutorThatCannotPlaceJobs) {
  PlainWideExecutor wide(pool_);
  EXPECT_EQ(placing(wide), nullptr);
  EXPECT_EQ(placing(InPlaceExecutor::instance()), nullptr);
  EXPECT_EQ(placing(pool_), &pool_);
  // Started on a pool thread, with room for four lanes: as with `gather`, each task's job
  // goes to the run's executor instead of running in place there.
  constexpr int kTasks = 8;
  std::vector<Task<int>> tasks;
  std::vector<int> expected;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back(Task<int>::delay([i] { return i; }));
    expected.push_back(i);
  }
  auto all = gatherSpread(tasks, 1);
  EXPECT_EQ(Task<int>::point(0).flatMap([all](int) { return all; }).unsafeRun(wide), expected);
  EXPECT_EQ(wide.jobs(), 1 + kTasks);  // the step that starts it, then one job a task
}

}  // namespace
}  // namespace pelorand::util
