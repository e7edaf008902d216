/*
 * Puts thread pools under load from several calling threads and checks that the results still come
 * out right. In the first case `chainFor` builds thousands of chains that hop between two pools,
 * `expectedSum` works out their total without tasks, and a second gather fails on purpose beside
 * them. The second case runs a recursive `EitherT` loop from four threads. Both count correct
 * results in an atomic and read it after joining the callers.
 */
#include "pelorand/util/async/either_t.h"
#include "pelorand/util/async/task.h"
#include "pelorand/util/async/thread_pool.h"
#include "testing/task_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelorand::util {
namespace {

constexpr long kTasks = 3000;

// Chains of every kind of stage, across two pools, some failing and recovering, some
// waiting inside a pool thread for further work.
Task<long> chainFor(long i, ThreadPool& io, ThreadPool& run) {
  return Task<long>::delay([i] {
           // A throw here skips the map and the io step, and handle turns it into 0: i = 97 ends
           // as 0, while i = 1 ends as (1 + 1) * 2 = 4.
           if (i % 97 == 0) throw std::runtime_error("flaky " + std::to_string(i));
           return i;
         })
      .map([](long v) { return v + 1; })
      .flatMap([&io](long v) { return Task<long>::schedule(io, [v] { return v * 2; }); })
      .handle([](const std::exception_ptr&) { return std::optional<long>(0); })
      .flatMap([i, &run](long v) {
        if (i % 251 != 0) return Task<long>::point(v);
        // For 12 of the 3000 chains a run thread blocks on work queued to its own pool, so the
        // pool must keep making progress while its threads wait.
        return Task<long>::delay([v, &run] { return Task<long>::point(v).map([](long w) { return w; }).unsafeRun(run); });
      });
}

long expectedSum() {
  long sum = 0;
  for (long i = 0; i < kTasks; ++i) sum += i % 97 == 0 ? 0 : (i + 1) * 2;
  return sum;
}

TEST(TaskStress, ManyChainsGatheredAndRunFromSeveralThreadsAtOnce) {
  ThreadPool run(4, "stress-run");
  ThreadPool io(3, "stress-io");
  std::vector<Task<long>> chains;
  for (long i = 0; i < kTasks; ++i) chains.push_back(chainFor(i, io, run));
  auto total = Task<long>::gather(chains).map([](const std::vector<long>& v) {
    return std::accumulate(v.begin(), v.end(), 0L);
  });
  // A failing gather leaves its other chains running, on both pools; they are counted as they
  // end, so that the test ends only once the pools have nothing of theirs left.
  std::atomic<int> leftRunning{0};
  auto counted = [&](const Task<long>& chain) {
    return chain.map([&](long v) {
      leftRunning.fetch_add(1);
      return v;
    });
  };
  auto failingGather =
      Task<long>::gather({counted(chains[1]), Task<long>::fail(std::runtime_error("broken")), counted(chains[2])});

  std::atomic<int> good{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 3; ++round) {
        if (total.unsafeRun(run) == expectedSum()) good.fetch_add(1);
        EXPECT_THROW(failingGather.unsafeRun(run), std::runtime_error);
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(good.load(), 12);
  // Twelve failing runs each start chains 1 and 2, which do not throw, hence 24. The counter is
  // captured by reference and must outlive the last increment.
  EXPECT_TRUE(testing_support::eventually([&] { return leftRunning.load() == 2 * 12; }));
}

TEST(TaskStress, EitherLoopsAcrossThreads) {
  ThreadPool run(4, "stress-either");
  using E = EitherT<std::string, long>;
  std::function<E(long, long)> loop = [&](long n, long acc) -> E {
    if (n == 0) return E::point(acc);
    // n and acc are copied because the stage can run after this call has returned; loop is
    // captured by reference and must outlive the runs.
    return E(Task<E::Either>::delay([n] { return E::Either(n); })).flatMap([&, n, acc](long v) {
      return loop(n - 1, acc + v);
    });
  };
  std::vector<std::thread> callers;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      if (loop(2000, 0).run().unsafeRun(run) == E::Either(2000L * 2001 / 2)) good.fetch_add(1);
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(good.load(), 4);
}

}  // namespace
}  // namespace pelorand::util
