// Small helpers for tests of tasks, futures and pools: a gate that jobs wait at, an executor
// that counts its jobs, and polling for a condition.
#pragma once

#include "pelorand/util/async/executor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace testing_support {

// A gate that jobs wait at until the test opens it. It may die as soon as it is open: its
// destructor opens it (so a test that stops early does not hang) and waits until every thread
// inside `wait()` has left, since a woken thread still takes the gate's mutex on its way out.
// A thread that has yet to call `wait()` must not outlive it.
class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() {
    std::unique_lock lock(mutex_);
    open_ = true;
    cv_.notify_all();
    left_.wait(lock, [&] { return inside_ == 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    ++inside_;
    cv_.wait(lock, [&] { return open_; });
    if (--inside_ == 0) left_.notify_all();
  }
  // Threads inside `wait()` now.
  int waiting() const {
    std::lock_guard lock(mutex_);
    return inside_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable left_;
  bool open_ = false;
  int inside_ = 0;
};

// A flag a job waits for by plain means (no future, so its pool is not told it blocks), with
// a generous guard so that a pool that never runs the setter fails the test instead of
// hanging it.
class Flag {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  bool waitSet() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// Forwards to a real executor and counts the jobs it is given.
class CountingExecutor final : public pelorand::util::Executor {
 public:
  explicit CountingExecutor(pelorand::util::Executor& target) : target_(target) {}
  void execute(Job job) override {
    jobs_.fetch_add(1);
    target_.execute(std::move(job));
  }
  void executeBlocking(Job job) override {
    jobs_.fetch_add(1);
    blockingJobs_.fetch_add(1);
    target_.executeBlocking(std::move(job));
  }
  int jobs() const { return jobs_.load(); }
  // Of them, those handed over as blocking work.
  int blockingJobs() const { return blockingJobs_.load(); }

 private:
  pelorand::util::Executor& target_;
  std::atomic<int> jobs_{0};
  std::atomic<int> blockingJobs_{0};
};

// Polls until `done` holds, every `poll`, for at most a generous minute (a loaded machine
// passes); true when it held.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace testing_support
