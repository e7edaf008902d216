#include "pelorand/util/async/thread_pool.h"

#include "pelorand/util/async/future.h"
#include "pelorand/util/async/in_place_executor.h"
#include "testing/task_support.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelorand::util {
namespace {

using testing_support::eventually;
using testing_support::Flag;
using testing_support::Gate;

struct SeenThread {
  std::string poolName;
  std::string systemName;
  bool inPool = false;
};


TEST(ThreadPool, NamesItsThreadsAndStartsThemOnDemand) {
  Gate gate;
  std::mutex mutex;
  std::vector<SeenThread> seen;
  std::atomic<int> started{0};
  ThreadPool pool(3, "pelorand-pool-7");
  EXPECT_TRUE(pool.threadNames().empty());
  EXPECT_EQ(ThreadPool::current(), nullptr);
  EXPECT_EQ(ThreadPool::currentThreadName(), "");

  for (int i = 0; i < 3; ++i) {
    pool.execute([&] {
      SeenThread s;
      s.poolName = ThreadPool::currentThreadName();
      char buf[32] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      s.systemName = buf;
      s.inPool = ThreadPool::current() == &pool;
      {
        std::lock_guard lock(mutex);
        seen.push_back(s);
      }
      started.fetch_add(1);
      gate.wait();
    });
  }
  ASSERT_TRUE(eventually([&] { return started.load() == 3; }));
  auto names = pool.threadNames();
  EXPECT_EQ(names, (std::vector<std::string>{"pelorand-pool-7-thread-1", "pelorand-pool-7-thread-2",
                                             "pelorand-pool-7-thread-3"}));
  gate.open();
  std::set<std::string> poolNames;
  for (const auto& s : seen) {
    poolNames.insert(s.poolName);
    EXPECT_EQ(s.systemName, "pelorand-pool-7");  // the system keeps 15 characters
    EXPECT_TRUE(s.inPool);
  }
  EXPECT_EQ(poolNames, std::set<std::string>(names.begin(), names.end()));
}

TEST(ThreadPool, RunsAtMostItsSizeAtOnceAndQueuesTheRest) {
  Gate gate;
  std::atomic<int> running{0}, most{0}, finished{0};
  ThreadPool pool(3, "bounded");
  for (int i = 0; i < 10; ++i) {
    pool.execute([&] {
      int now = running.fetch_add(1) + 1;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      gate.wait();
      running.fetch_sub(1);
      finished.fetch_add(1);
    });
  }
  ASSERT_TRUE(eventually([&] { return running.load() == 3; }));
  EXPECT_EQ(pool.threadNames().size(), 3u);
  gate.open();
  ASSERT_TRUE(eventually([&] { return finished.load() == 10; }));
  EXPECT_EQ(most.load(), 3);
}

TEST(ThreadPool, AThrowingJobIsReportedAndItsThreadCarriesOn) {
  ThreadPool pool(1, "thrower");
  ::testing::internal::CaptureStderr();
  Promise<int> after;
  pool.execute([] { throw std::runtime_error("disk on fire"); });
  pool.execute([] { throw 42; });
  pool.execute([after, &pool]() mutable { after.trySuccess(ThreadPool::current() == &pool ? 1 : 0); });
  EXPECT_EQ(after.future().await(), 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Exception in thread \"thrower-thread-1\": disk on fire"), std::string::npos) << err;
  EXPECT_NE(err.find("Exception in thread \"thrower-thread-1\": unknown error"), std::string::npos) << err;
  EXPECT_EQ(pool.threadNames(), std::vector<std::string>{"thrower-thread-1"});
}

TEST(ThreadPool, ShutdownRefusesNewJobsAndStillRunsQueuedOnes) {
  std::atomic<int> ran{0};
  {
    Gate gate;
    ThreadPool pool(1, "closing");
    pool.execute([&] {
      gate.wait();
      ran.fetch_add(1);
    });
    pool.execute([&] { ran.fetch_add(1); });
    pool.shutdown();
    EXPECT_THROW(pool.execute([&] { ran.fetch_add(100); }), RejectedExecution);
    gate.open();
  }
  EXPECT_EQ(ran.load(), 2);

  // Jobs a pool job queued before the shutdown run too, also one whose own thread is busy
  // with another of them that waits for it.
  std::atomic<int> held{0};
  std::atomic<bool> waited{false};
  {
    ThreadPool pool(2, "closing-held");
    auto flag = std::make_shared<Flag>();
    Promise<bool> queued;
    pool.execute([&, flag, queued]() mutable {
      pool.execute([&, flag] {
        waited = flag->waitSet();
        held.fetch_add(1);
      });
      pool.execute([&, flag] {
        flag->set();
        held.fetch_add(1);
      });
      for (int i = 0; i < 3; ++i) pool.execute([&] { held.fetch_add(1); });
      queued.trySuccess(true);
    });
    EXPECT_TRUE(queued.future().await());
  }
  EXPECT_EQ(held.load(), 5);
  EXPECT_TRUE(waited.load());
}

TEST(ThreadPool, AThreadWaitingForWorkOfItsOwnPoolIsReplaced) {
  ThreadPool pool(1, "single");
  // Each level waits, on the pool's only thread, for a job that needs that same pool.
  std::function<int(int)> nest = [&](int depth) -> int {
    if (depth == 0) return 0;
    Promise<int> inner;
    pool.execute([&nest, inner, depth]() mutable { inner.trySuccess(nest(depth - 1) + 1); });
    return inner.future().await();
  };
  Promise<int> outer;
  pool.execute([&nest, outer]() mutable { outer.trySuccess(nest(8)); });
  EXPECT_EQ(outer.future().await(), 8);
  // Once nobody waits any more, the pool goes back to its size.
  EXPECT_TRUE(eventually([&] { return pool.threadNames().size() == 1; }));
}

TEST(ThreadPool, AJobQueuedByAPoolThreadRunsThereNextUnlessMoreWait) {
  Gate gate;
  std::atomic<int> running{0};
  ThreadPool pool(4, "chain");  // after what its jobs use, so that it ends them first
  // One follow-up: the same thread takes it once its job ends, and no thread is started.
  Promise<std::pair<std::string, std::string>> one;
  pool.execute([&pool, one]() mutable {
    const std::string first = ThreadPool::currentThreadName();
    pool.execute([one, first]() mutable { one.trySuccess({first, ThreadPool::currentThreadName()}); });
  });
  const auto [first, second] = one.future().await();
  EXPECT_EQ(first, second);
  EXPECT_EQ(pool.threadNames(), std::vector<std::string>{"chain-thread-1"});

  // Follow-ups beyond the first are spread over the pool: all four run at once.
  pool.execute([&] {
    for (int i = 0; i < 4; ++i) {
      pool.execute([&] {
        running.fetch_add(1);
        gate.wait();
      });
    }
  });
  EXPECT_TRUE(eventually([&] { return running.load() == 4; }));
  gate.open();
}

TEST(ThreadPool, AJobQueuedForItsOwnThreadRunsElsewhereWhenThatThreadWaits) {
  ThreadPool pool(2, "handover");
  Promise<int> outer;
  pool.execute([&pool, outer]() mutable {
    Promise<int> inner;
    pool.execute([inner]() mutable { inner.trySuccess(7); });
    outer.trySuccess(inner.future().await() + 1);
  });
  EXPECT_EQ(outer.future().await(), 8);
}

// A job queued by a job of the same pool waits for that job's thread only until the job
// returns: the jobs it queued then still run side by side, and a job queued on another pool
// starts at once while the queuing job goes on.
TEST(ThreadPool, JobsQueuedFromAPoolJobStillRunSideBySide) {
  constexpr int kJobs = 4;
  ThreadPool pool(kJobs, "fan-out");
  // Held for the queuing thread or queued as blocking work, alike.
  for (bool blocking : {false, true}) {
    Gate gate;
    std::atomic<int> running{0};
    std::atomic<int> finished{0};
    std::mutex mutex;
    std::set<std::string> threads;
    Promise<bool> queued;
    pool.execute([&, queued]() mutable {
      for (int i = 0; i < kJobs; ++i) {
        auto job = [&] {
          {
            std::lock_guard lock(mutex);
            threads.insert(ThreadPool::currentThreadName());
          }
          running.fetch_add(1);
          gate.wait();  // needs all of them running at once
          finished.fetch_add(1);
        };
        if (blocking) {
          pool.executeBlocking(job);
        } else {
          pool.execute(job);
        }
      }
      queued.trySuccess(true);
    });
    EXPECT_TRUE(queued.future().await());
    ASSERT_TRUE(eventually([&] { return running.load() == kJobs; })) << blocking;
    gate.open();
    ASSERT_TRUE(eventually([&] { return finished.load() == kJobs; })) << blocking;
    std::lock_guard lock(mutex);
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(kJobs)) << blocking;
  }

  ThreadPool other(1, "other");
  Promise<bool> waited;
  pool.execute([&, waited]() mutable {
    Gate done;
    other.execute([&done] { done.open(); });
    done.wait();  // a plain wait, no future: the other pool's job must start by itself
    waited.trySuccess(true);
  });
  EXPECT_TRUE(waited.future().await());
}

// A job that queues jobs on its own pool and then waits for them through a future frees
// them, on a pool of one thread as on a larger one.
TEST(ThreadPool, AJobWaitingForTheJobsItQueuedLetsThemRun) {
  for (std::size_t size : {1u, 3u}) {
    ThreadPool pool(size, "waits");
    Promise<int> outer;
    pool.execute([&pool, outer]() mutable {
      std::vector<Promise<int>> parts(3);
      for (int i = 0; i < 3; ++i) {
        pool.execute([p = parts[static_cast<std::size_t>(i)], i]() mutable { p.trySuccess(i + 1); });
      }
      int sum = 0;
      for (auto& p : parts) sum += p.future().await();
      outer.trySuccess(sum);
    });
    EXPECT_EQ(outer.future().await(), 6) << size;
  }
}

// A job held for its thread while that thread runs another one for long is taken by another
// thread in time: here the long one, held too or queued as blocking work before it, waits by
// plain means for the one behind it.
TEST(ThreadPool, AJobHeldForABusyThreadRunsElsewhere) {
  ThreadPool pool(2, "held");
  for (bool blocking : {false, true}) {
    Promise<std::pair<std::string, std::string>> done;
    pool.execute([&pool, done, blocking]() mutable {
      auto flag = std::make_shared<Flag>();
      auto setter = std::make_shared<std::string>();
      auto waiter = [flag, setter, done]() mutable {
        const bool set = flag->waitSet();
        done.trySuccess({set ? ThreadPool::currentThreadName() : "never set", *setter});
      };
      if (blocking) {
        pool.executeBlocking(std::move(waiter));
      } else {
        pool.execute(std::move(waiter));
      }
      pool.execute([flag, setter] {
        *setter = ThreadPool::currentThreadName();
        flag->set();
      });
    });
    const auto [waiter, setter] = done.future().await();
    EXPECT_NE(waiter, "never set") << blocking;
    EXPECT_NE(waiter, setter) << blocking;
  }
}

// Jobs run oldest first: a job queued from outside is not overtaken by a job that a pool job
// queued after it for its own thread.
TEST(ThreadPool, AJobFromOutsideRunsBeforeOneQueuedAfterItByAPoolJob) {
  std::mutex mutex;
  std::vector<std::string> ran;
  auto record = [&](const std::string& what) {
    std::lock_guard lock(mutex);
    ran.push_back(what);
  };
  Flag started;
  Flag outsideQueued;
  Promise<bool> last;
  ThreadPool pool(1, "order");  // after what its jobs use, so that it ends them first
  pool.execute([&, last]() mutable {
    started.set();
    if (!outsideQueued.waitSet()) {
      last.trySuccess(false);
      return;
    }
    pool.execute([&, last]() mutable {
      record("queued by the pool job");
      last.trySuccess(true);
    });
    record("pool job");
  });
  ASSERT_TRUE(started.waitSet());
  pool.execute([&] { record("from outside"); });
  outsideQueued.set();
  EXPECT_TRUE(last.future().await());
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran, (std::vector<std::string>{"pool job", "from outside", "queued by the pool job"}));
}

TEST(ThreadPool, TellsItsSizeAndNamesTheCallingThread) {
  ThreadPool pool(3, "named");
  EXPECT_EQ(pool.concurrency(), 3u);
  EXPECT_EQ(InPlaceExecutor::instance().concurrency(), 1u);
  EXPECT_EQ(pool.currentThread(), 0u);  // the test's thread is none of the pool's
  Promise<std::pair<std::uint64_t, std::string>> seen;
  pool.execute([&pool, seen]() mutable { seen.trySuccess({pool.currentThread(), ThreadPool::currentThreadName()}); });
  const auto [number, name] = seen.future().await();
  EXPECT_EQ(name, "named-thread-" + std::to_string(number));
  ThreadPool other(1, "other");
  Promise<std::uint64_t> elsewhere;
  other.execute([&pool, elsewhere]() mutable { elsewhere.trySuccess(pool.currentThread()); });
  EXPECT_EQ(elsewhere.future().await(), 0u);
}

// The numbers of a pool's two threads, both started.
std::pair<std::uint64_t, std::uint64_t> bothThreads(ThreadPool& pool) {
  Gate gate;
  std::atomic<int> running{0};
  std::vector<Promise<std::uint64_t>> numbers(2);
  for (auto& p : numbers) {
    pool.execute([&, p]() mutable {
      p.trySuccess(pool.currentThread());
      running.fetch_add(1);
      gate.wait();
    });
  }
  EXPECT_TRUE(eventually([&] { return running.load() == 2; }));
  gate.open();
  return {numbers[0].future().await(), numbers[1].future().await()};
}

TEST(ThreadPool, AJobHandedToAThreadRunsThere) {
  ThreadPool pool(2, "home");
  const auto [one, two] = bothThreads(pool);
  // The handing thread waits until the job has run, by plain means: it could not take it.
  Promise<std::pair<std::string, std::string>> names;
  pool.execute([&, one, two, names]() mutable {
    const std::uint64_t other = pool.currentThread() == one ? two : one;
    Flag ran;
    auto where = std::make_shared<std::string>();
    pool.executeOn(other, [&ran, where] {
      *where = ThreadPool::currentThreadName();
      ran.set();
    });
    const bool done = ran.waitSet();
    names.trySuccess({"home-thread-" + std::to_string(other), done ? *where : std::string()});
  });
  const auto [asked, ranOn] = names.future().await();
  EXPECT_EQ(ranOn, asked);
}

TEST(ThreadPool, AJobHandedToAThreadRunsElsewhereWhenThatThreadIsBusyWaitsOrIsNone) {
  ThreadPool pool(2, "away");
  for (bool waitsForAFuture : {false, true}) {
    // The thread asked for waits until the job it was handed has run: only another one can.
    Flag ran;
    Promise<std::uint64_t> busy;
    Promise<bool> outcome;
    pool.execute([&, busy, outcome]() mutable {
      busy.trySuccess(pool.currentThread());
      if (waitsForAFuture) {
        BlockingScope blocked;
        outcome.trySuccess(ran.waitSet());
      } else {
        outcome.trySuccess(ran.waitSet());
      }
    });
    pool.executeOn(busy.future().await(), [&ran] { ran.set(); });
    EXPECT_TRUE(outcome.future().await()) << waitsForAFuture;
  }
  for (std::uint64_t none : {std::uint64_t{0}, std::uint64_t{99}}) {
    Promise<bool> ran;
    pool.executeOn(none, [ran]() mutable { ran.trySuccess(ThreadPool::current() != nullptr); });
    EXPECT_TRUE(ran.future().await()) << none;
  }
  pool.shutdown();
  EXPECT_THROW(pool.executeOn(1, [] {}), RejectedExecution);
}

TEST(ThreadPool, AJobQueuedAsideRunsOnAnotherThreadWhileItsQueuingJobGoesOn) {
  ThreadPool pool(2, "aside");
  Flag ran;
  Promise<std::pair<std::string, std::string>> threads;
  pool.execute([&, threads]() mutable {
    auto other = std::make_shared<std::string>();
    pool.executeAside([&ran, other] {
      *other = ThreadPool::currentThreadName();
      ran.set();
    });
    // Held for this thread, as `execute` would, it would wait for this job's end.
    const bool done = ran.waitSet();
    threads.trySuccess({ThreadPool::currentThreadName(), done ? *other : std::string()});
  });
  const auto [queuing, aside] = threads.future().await();
  EXPECT_FALSE(aside.empty());
  EXPECT_NE(queuing, aside);
}

TEST(ThreadPool, TheDefaultPoolIsSharedAndNamed) {
  ThreadPool& pool = ThreadPool::defaultPool();
  EXPECT_EQ(&pool, &ThreadPool::defaultPool());
  Promise<std::string> name;
  pool.execute([name]() mutable { name.trySuccess(ThreadPool::currentThreadName()); });
  EXPECT_EQ(name.future().await().rfind("pelorand-default-thread-", 0), 0u);
}

TEST(ThreadPool, RejectsAnEmptySize) { EXPECT_THROW(ThreadPool(0, "none"), std::invalid_argument); }

TEST(ThreadPool, IdleThreadsEndAfterTheKeepAliveAndLaterJobsStartNewOnes) {
  Gate gate;
  std::atomic<int> ran{0};
  ThreadPool pool(2, "idle", std::chrono::milliseconds(5));  // after what its jobs use
  for (int i = 0; i < 2; ++i) {
    pool.execute([&] {
      gate.wait();
      ran.fetch_add(1);
    });
  }
  ASSERT_TRUE(eventually([&] { return pool.threadNames().size() == 2; }));
  gate.open();
  // Both threads go once they have had nothing to do for the keep-alive.
  EXPECT_TRUE(eventually([&] { return ran.load() == 2 && pool.threadNames().empty(); }));
  Promise<std::string> name;
  pool.execute([name]() mutable { name.trySuccess(ThreadPool::currentThreadName()); });
  EXPECT_EQ(name.future().await(), "idle-thread-3");
}

TEST(ThreadPool, AThreadWithAKeepAliveStillTakesEveryQueuedJob) {
  // Jobs arrive just as the lone thread's wait runs out: none may be left behind.
  ThreadPool pool(1, "edge", std::chrono::microseconds(50));
  for (int round = 0; round < 200; ++round) {
    Promise<int> done;
    pool.execute([done, round]() mutable { done.trySuccess(round); });
    EXPECT_EQ(done.future().await(), round);
    std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 10));
  }
}

TEST(ThreadPool, RejectsANegativeKeepAlive) {
  EXPECT_THROW(ThreadPool(1, "neg", std::chrono::milliseconds(-1)), std::invalid_argument);
}

}  // namespace
}  // namespace pelorand::util
