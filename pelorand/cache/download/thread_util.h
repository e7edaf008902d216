// The cache's thread pools: daemon-style pools of named threads ("pelorand-pool-N-thread-M"
// when no prefix is given) that end after a minute without work, so an idle process holds
// no threads; and a scheduled pool for periodic work such as redrawing progress.
//
//   auto pool = ThreadUtil::fixedThreadPool(6, "");   // pelorand-pool-1-thread-1 ...
//   auto ticks = ThreadUtil::fixedScheduledThreadPool(1, "pelorand-progress-bars");
#pragma once

#include "pelorand/util/async/executor.h"
#include "pelorand/util/async/thread_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace pelorand::cache {

// Names threads prefix + "-thread-" + a number counted from 1 per factory.
class ThreadFactory {
 public:
  explicit ThreadFactory(std::string prefix) : prefix_(std::move(prefix)) {}
  const std::string& prefix() const noexcept { return prefix_; }
  // The next thread's full name; the counter is atomic.
  std::string nextThreadName();
  // A started thread running `task` under the next name (the system keeps 15 characters).
  std::thread newThread(std::function<void()> task);

 private:
  std::string prefix_;
  std::atomic<std::int32_t> counter_{1};
};

class ScheduledThreadPool;

struct ThreadUtil {
  // An empty prefix takes "pelorand-pool-" + the process-wide pool counter (then counted on).
  static ThreadFactory daemonThreadFactory(const std::string& prefix);
  // At most `size` threads, each ending after `keepAlive` without work; an unbounded FIFO
  // queue; jobs after shutdown are refused.
  static std::shared_ptr<util::ThreadPool> fixedThreadPool(std::size_t size, const std::string& prefix,
                                                           std::chrono::nanoseconds keepAlive = std::chrono::minutes(1));
  static std::shared_ptr<ScheduledThreadPool> fixedScheduledThreadPool(
      std::size_t size, const std::string& prefix, std::chrono::nanoseconds keepAlive = std::chrono::minutes(1));
};

// Runs jobs now, after a delay, or at a fixed rate, on at most `size` named threads that end
// after the keep-alive without anything queued.
class ScheduledThreadPool final : public util::Executor {
 public:
  // Cancels a scheduled job; a running run finishes.
  class Handle {
   public:
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

   private:
    std::atomic<bool> cancelled_{false};
  };

  ScheduledThreadPool(std::size_t size, std::string namePrefix, std::chrono::nanoseconds keepAlive);
  // Shuts down, drops what is still scheduled and waits for running jobs.
  ~ScheduledThreadPool() override;
  ScheduledThreadPool(const ScheduledThreadPool&) = delete;
  ScheduledThreadPool& operator=(const ScheduledThreadPool&) = delete;

  void execute(Job job) override;
  std::shared_ptr<Handle> schedule(Job job, std::chrono::nanoseconds delay);
  // First run after `initialDelay`, then every `period` measured from the previous start.
  std::shared_ptr<Handle> scheduleAtFixedRate(std::function<void()> job, std::chrono::nanoseconds initialDelay,
                                              std::chrono::nanoseconds period);
  // Refuses new jobs and drops the scheduled ones; does not wait.
  void shutdown();
  std::vector<std::string> threadNames() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point due;
    std::uint64_t seq = 0;
    std::shared_ptr<Job> job;
    std::shared_ptr<std::function<void()>> periodic;
    std::chrono::nanoseconds period{0};
    std::shared_ptr<Handle> handle;
    bool operator>(const Entry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };
  struct Worker {
    std::string name;
    std::thread thread;
  };

  std::shared_ptr<Handle> push(Entry entry);
  void workerLoop(Worker* worker);

  const std::size_t size_;
  const std::chrono::nanoseconds keepAlive_;
  ThreadFactory names_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable allExited_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  std::list<Worker> workers_;
  std::vector<std::thread> retired_;
  std::size_t idle_ = 0;
  std::uint64_t nextSeq_ = 0;
  bool stopping_ = false;
};

}  // namespace pelorand::cache
