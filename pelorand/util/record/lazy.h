// A value computed at most once, on first use, by whichever thread asks first; concurrent
// first readers wait for that one computation, later readers take it without locking. A
// computation that fails stores nothing: a throw reaches the caller, an error value (with
// `tryGet`) is returned, and the next reader computes again.
//
//   mutable util::Lazy<std::string> text_;
//   const std::string& text() const { return text_.get([&] { return render(); }); }
//   bool rendered() const { return text_.ifComputed() != nullptr; }
#pragma once

#include <atomic>
#include <expected>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelorand::util {

template <class T>
class Lazy {
 public:
  Lazy() = default;
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;

  // The value, computed by `compute()` (returning T) when there is none yet.
  template <class F>
  const T& get(F&& compute) const {
    if (done_.load(std::memory_order_acquire)) return *value_;
    // A plain mutex rather than std::call_once: a throwing computation must leave the cell
    // usable, and call_once after a throw hangs under ThreadSanitizer.
    std::lock_guard lock(mutex_);
    if (!done_.load(std::memory_order_relaxed)) {
      value_.emplace(std::forward<F>(compute)());
      done_.store(true, std::memory_order_release);
    }
    return *value_;
  }

  // The value when it has been computed, else null; never computes.
  const T* ifComputed() const { return done_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  // The value, computed by `compute()` (returning std::expected<T, E>) when there is none
  // yet; an error is handed back and stores nothing.
  template <class F, class R = std::invoke_result_t<F&>>
  [[nodiscard]] std::expected<T, typename R::error_type> tryGet(F&& compute) const {
    if (done_.load(std::memory_order_acquire)) return *value_;
    std::lock_guard lock(mutex_);
    if (!done_.load(std::memory_order_relaxed)) {
      R computed = compute();
      if (!computed) return std::unexpected(std::move(computed).error());
      value_.emplace(std::move(*computed));
      done_.store(true, std::memory_order_release);
    }
    return *value_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::atomic<bool> done_{false};
  mutable std::optional<T> value_;
};

}  // namespace pelorand::util
