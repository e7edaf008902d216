// A value computed at most once, on first use, by whichever thread asks first; concurrent
// first readers wait for that one computation, later readers take it without locking. A
// computation that throws stores nothing: the error reaches the caller and the next reader
// computes again.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace pelorand::core {

template <class T>
class Lazy {
 public:
  Lazy() = default;
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;

  template <class F>
  const T& get(F&& compute) const {
    if (done_.load(std::memory_order_acquire)) return *value_;
    // A plain mutex rather than std::call_once: a throwing computation must leave the slot
    // usable, which call_once does not guarantee under every threading runtime.
    std::lock_guard lock(mutex_);
    if (!done_.load(std::memory_order_relaxed)) {
      value_.emplace(std::forward<F>(compute)());
      done_.store(true, std::memory_order_release);
    }
    return *value_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::atomic<bool> done_{false};
  mutable std::optional<T> value_;
};

}  // namespace pelorand::core
