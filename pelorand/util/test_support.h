// Small helpers shared by the task machinery's tests.
#pragma once

#include "pelorand/util/executor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pelorand::util::test {

// A gate that jobs wait at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Forwards to a real executor and counts the jobs it is given.
class CountingExecutor final : public Executor {
 public:
  explicit CountingExecutor(Executor& target) : target_(target) {}
  void execute(Job job) override {
    jobs_.fetch_add(1);
    target_.execute(std::move(job));
  }
  int jobs() const { return jobs_.load(); }

 private:
  Executor& target_;
  std::atomic<int> jobs_{0};
};

// Polls until `done` holds, for at most a generous minute; true when it held.
inline bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace pelorand::util::test
