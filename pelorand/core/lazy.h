// A value computed at most once, on first use, by whichever thread asks first; concurrent
// first readers wait for that one computation, later readers take it without locking.
#pragma once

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
    std::call_once(once_, [&] { value_.emplace(std::forward<F>(compute)()); });
    return *value_;
  }

 private:
  mutable std::once_flag once_;
  mutable std::optional<T> value_;
};

}  // namespace pelorand::core
