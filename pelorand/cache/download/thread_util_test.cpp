/*
 * Checks naming, thread limits, idle exit, job order and shutdown of the pools against real
 * threads. Jobs report through atomics, gates and promises, and the tests wait for a condition
 * rather than for a fixed time, since thread timing varies. One test counts the threads of the
 * process itself, because it has given up the pool it watches and can no longer ask it.
 */
#include "pelorand/cache/download/thread_util.h"

#include "pelorand/util/async/future.h"
#include "testing/task_support.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace pelorand::cache {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::Gate;

int poolNumber(const std::string& prefix) { return std::stoi(prefix.substr(std::string("pelorand-pool-").size())); }

TEST(ThreadUtil, EmptyPrefixesTakeConsecutivePoolNumbersOthersDoNot) {
  auto a = ThreadUtil::daemonThreadFactory("");
  auto named = ThreadUtil::daemonThreadFactory("pelorand-progress-bars");
  auto b = ThreadUtil::daemonThreadFactory("");
  EXPECT_EQ(a.prefix().rfind("pelorand-pool-", 0), 0u);
  // The counter is shared by the whole process, so only the step between two factories is fixed;
  // the named one made in between takes no number.
  EXPECT_EQ(poolNumber(b.prefix()), poolNumber(a.prefix()) + 1);
  EXPECT_EQ(named.prefix(), "pelorand-progress-bars");
  EXPECT_EQ(named.nextThreadName(), "pelorand-progress-bars-thread-1");
  EXPECT_EQ(named.nextThreadName(), "pelorand-progress-bars-thread-2");
  EXPECT_EQ(a.nextThreadName(), a.prefix() + "-thread-1");

  std::string systemName;
  auto t = named.newThread([&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    systemName = buf;
  });
  t.join();
  EXPECT_EQ(systemName, "pelorand-progre");  // the system keeps 15 characters
}

TEST(ThreadUtil, AFixedPoolOfSixRunsSixAtOnceAndQueuesTheRest) {
  Gate gate;
  std::atomic<int> running{0}, most{0}, done{0};
  // Declared after what its jobs use, so that it ends them first.
  auto pool = ThreadUtil::fixedThreadPool(6, "");
  // Each job stops at the gate, so six hold all the threads and the other four stay queued.
  for (int i = 0; i < 10; ++i) {
    pool->execute([&] {
      int now = running.fetch_add(1) + 1;
      int seen = most.load();
      // Raises most to now unless it is already as high. A failed exchange reloads seen: with now
      // 4 and another job having stored 5, seen becomes 5 and the loop ends.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      gate.wait();
      running.fetch_sub(1);
      done.fetch_add(1);
    });
  }
  ASSERT_TRUE(eventually([&] { return running.load() == 6; }));
  EXPECT_EQ(pool->threadNames().size(), 6u);
  EXPECT_EQ(pool->threadNames().front(), pool->namePrefix() + "-thread-1");
  gate.open();
  ASSERT_TRUE(eventually([&] { return done.load() == 10; }));
  // Seeing six at one moment does not rule out a seventh later; the peak over all ten jobs does.
  EXPECT_EQ(most.load(), 6);
  EXPECT_EQ(pool->keepAlive(), std::optional<std::chrono::nanoseconds>(std::chrono::minutes(1)));
}

TEST(ThreadUtil, IdleThreadsOfBothPoolsEnd) {
  auto pool = ThreadUtil::fixedThreadPool(2, "short", 5ms);
  util::Promise<int> p;
  pool->execute([p]() mutable { p.trySuccess(1); });
  // The result proves that a thread ran, so an empty list afterwards means that it ended, not that
  // none was started.
  EXPECT_EQ(p.future().await(), 1);
  EXPECT_TRUE(eventually([&] { return pool->threadNames().empty(); }));

  auto scheduled = ThreadUtil::fixedScheduledThreadPool(1, "ticks", 5ms);
  util::Promise<std::string> name;
  scheduled->execute([name]() mutable {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name.trySuccess(buf);
  });
  // At 14 characters the name fits the system's limit and comes back whole.
  EXPECT_EQ(name.future().await(), "ticks-thread-1");
  EXPECT_TRUE(eventually([&] { return scheduled->threadNames().empty(); }));
}

TEST(ThreadUtil, TheScheduledPoolRunsDelayedAndPeriodicJobsInOrderUntilCancelled) {
  std::mutex m;
  std::vector<std::string> order;
  auto record = [&](std::string s) {
    std::lock_guard l(m);
    order.push_back(std::move(s));
  };
  Gate later;
  std::atomic<int> ticks{0};
  // Declared after what its jobs use: a tick may still run as the test ends.
  auto pool = ThreadUtil::fixedScheduledThreadPool(1, "sched");
  // Queued first but due after the job below, so the order checked later comes from the due times.
  pool->schedule([&] { record("later"); later.open(); }, 30ms);
  pool->execute([&] { record("now"); });
  auto handle = pool->scheduleAtFixedRate([&] { ticks.fetch_add(1); }, 0ms, 1ms);
  later.wait();
  ASSERT_TRUE(eventually([&] { return ticks.load() >= 3; }));
  handle->cancel();
  {
    std::lock_guard l(m);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "later"}));
  }
  pool->shutdown();
  EXPECT_THROW(pool->execute([] {}), util::RejectedExecution);
  EXPECT_THROW(pool->scheduleAtFixedRate([] {}, 0ms, 1ms), util::RejectedExecution);
  // The period is checked before the shutdown state, hence the other exception type.
  EXPECT_THROW(pool->scheduleAtFixedRate([] {}, 0ms, 0ms), std::invalid_argument);
}

// Threads of this process whose name starts with `prefix`.
int threadsNamed(const std::string& prefix) {
  // Linux lists each thread as a directory here, with its name in comm. Names are cut to 15
  // characters, so a longer prefix would match nothing.
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

// A cache's pool may lose its last owner inside one of its own jobs (a job holding a copy
// of the cache): the pool still ends and its threads go.
TEST(ThreadUtil, APoolWhoseLastOwnerIsOneOfItsJobsStillEnds) {
  auto lastOwnerLetsGoInAJob = [](auto pool, const std::string& prefix) {
    Gate release;
    pool->execute([owner = pool, &release] { release.wait(); });
    // The job's copy is now the last owner, so the pool is let go of on its own worker thread,
    // once the job is destroyed there.
    pool.reset();
    ASSERT_TRUE(eventually([&] { return release.waiting() == 1; }));
    release.open();
    EXPECT_TRUE(eventually([&] { return threadsNamed(prefix) == 0; })) << prefix;
  };
  lastOwnerLetsGoInAJob(ThreadUtil::fixedThreadPool(2, "self-owned"), "self-owned");
  lastOwnerLetsGoInAJob(ThreadUtil::fixedScheduledThreadPool(1, "self-sched"), "self-sched");
}

TEST(ThreadUtil, AShutDownFixedPoolRefusesJobs) {
  auto pool = ThreadUtil::fixedThreadPool(1, "closed");
  pool->shutdown();
  EXPECT_THROW(pool->execute([] {}), util::RejectedExecution);
}

}  // namespace
}  // namespace pelorand::cache
