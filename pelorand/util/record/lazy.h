// A value computed at most once, on first use, by whichever thread asks first; concurrent
// first readers wait for that one computation, later readers take it without locking. A
// computation that fails stores nothing: a throw reaches the caller, an error value (with
// `tryGet`) is returned, and the next reader computes again. A computation that asks for its
// own cell's value, directly or through other cells, would wait for itself forever: it throws
// std::logic_error naming the cell's type instead, and the cell stays uncomputed.
//
//   mutable util::Lazy<std::string> text_;
//   const std::string& text() const { return text_.get([&] { return render(); }); }
//   bool rendered() const { return text_.ifComputed() != nullptr; }
#pragma once

#include "pelorand/util/record/type_name.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace pelorand::util {
namespace detail {

// The cells the calling thread is computing or waiting for now, innermost first, each entry
// on the stack of its `get`. Nesting is a few deep, so a walk finds a re-entered cell at
// little cost on the slow path only, and a cell needs no field for its computing thread.
struct LazyEntry {
  const void* cell;
  const LazyEntry* outer;
};
inline thread_local const LazyEntry* tLazyEntries = nullptr;

[[noreturn, gnu::cold, gnu::noinline]] inline void throwLazyReentered(const std::type_info& type) {
  throw std::logic_error("Lazy<" + typeName(type) + "> was asked for its value by its own computation");
}

// Enters `cell` on the calling thread's list for its scope; throws when the thread is in it
// already.
class LazyScope {
 public:
  LazyScope(const void* cell, const std::type_info& type) : entry_{cell, tLazyEntries} {
    for (const LazyEntry* e = entry_.outer; e != nullptr; e = e->outer) {
      if (e->cell == cell) throwLazyReentered(type);
    }
    tLazyEntries = &entry_;
  }
  ~LazyScope() { tLazyEntries = entry_.outer; }
  LazyScope(const LazyScope&) = delete;
  LazyScope& operator=(const LazyScope&) = delete;

 private:
  LazyEntry entry_;
};

}  // namespace detail

template <class T>
class Lazy {
 public:
  Lazy() = default;
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;

  // The value, computed by `compute()` (returning T) when there is none yet.
  template <class F>
  const T& get(F&& compute) const {
    if (state_.load(std::memory_order_acquire) == kDone) return *value_;
    return computeFirst<std::decay_t<F>>(std::forward<F>(compute));
  }

  // The value when it has been computed, else null; never computes.
  const T* ifComputed() const { return state_.load(std::memory_order_acquire) == kDone ? &*value_ : nullptr; }

  // The value, computed by `compute()` (returning std::expected<T, E>) when there is none
  // yet; an error is handed back and stores nothing.
  template <class F, class R = std::invoke_result_t<F&>>
  [[nodiscard]] std::expected<T, typename R::error_type> tryGet(F&& compute) const {
    if (state_.load(std::memory_order_acquire) == kDone) return *value_;
    return tryFirst<R, std::decay_t<F>>(std::forward<F>(compute));
  }

 private:
  // The first computation, out of line, so that a look at a value already there stays a few
  // instructions wherever a cell is read. The computation comes by value (a lambda's few
  // captures, moved): handed by reference, the caller would build it on its stack before
  // that look.
  template <class F>
  [[gnu::noinline]] const T& computeFirst(F compute) const {
    detail::LazyScope scope(this, typeid(T));
    if (!claim()) return *value_;
    try {
      value_.emplace(std::move(compute)());
    } catch (...) {
      release(kEmpty);
      throw;
    }
    release(kDone);
    return *value_;
  }

  template <class R, class F>
  [[gnu::noinline]] std::expected<T, typename R::error_type> tryFirst(F compute) const {
    detail::LazyScope scope(this, typeid(T));
    if (!claim()) return *value_;
    try {
      R computed = compute();
      if (!computed) {
        release(kEmpty);
        return std::unexpected(std::move(computed).error());
      }
      value_.emplace(std::move(*computed));
    } catch (...) {
      release(kEmpty);
      throw;
    }
    release(kDone);
    return *value_;
  }

  // One state byte rather than a mutex: cells sit in every version, dependency and
  // resolution state, and a mutex would make each of them 40 bytes larger. A claim rather
  // than std::call_once: a throwing computation must leave the cell usable, and call_once
  // after a throw hangs under ThreadSanitizer.
  static constexpr std::uint8_t kEmpty = 0;
  static constexpr std::uint8_t kBusy = 1;
  static constexpr std::uint8_t kDone = 2;

  // True when the caller is now the one to compute; false when the value is there. Waits
  // while another thread computes, and takes over when that computation fails.
  bool claim() const {
    std::uint8_t seen = state_.load(std::memory_order_acquire);
    for (;;) {
      if (seen == kDone) return false;
      if (seen == kEmpty) {
        if (state_.compare_exchange_weak(seen, kBusy, std::memory_order_acquire, std::memory_order_acquire)) {
          return true;
        }
        continue;
      }
      state_.wait(kBusy, std::memory_order_acquire);
      seen = state_.load(std::memory_order_acquire);
    }
  }

  void release(std::uint8_t to) const {
    state_.store(to, std::memory_order_release);
    state_.notify_all();
  }

  mutable std::atomic<std::uint8_t> state_{kEmpty};
  mutable std::optional<T> value_;
};

}  // namespace pelorand::util
