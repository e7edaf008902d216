// DownloadDefaults: the process-wide settings of the download engine (pool size, retries,
// redirections, buffer size), each computed at its first read from the system properties of
// that moment and kept for the life of the process. The `…From` readers give the rule of each
// property over a given value. CacheDefaults forwards to them and computes its own values
// under the same lock (`defaults_detail`).
//
//   auto pool = DownloadDefaults::pool();   // 6 threads unless pelorand.parallel-download-count says
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "pelorand/util/async/thread_pool.h"

namespace pelorand::cache {

class DownloadDefaults {
 public:
  static constexpr std::int32_t bufferSize = 1048576;
  static constexpr std::chrono::milliseconds defaultRetryBackoffInitialDelay{10};
  static constexpr std::int32_t defaultMaxRedirections = 20;

  static std::int32_t concurrentDownloadCount();
  static std::shared_ptr<util::ThreadPool> pool();
  static std::int32_t retryCount();
  static std::chrono::nanoseconds retryBackoffInitialDelay();
  static double retryBackoffMultiplier();
  static std::optional<std::int32_t> maxRedirections();

  // The property rules, over given values (absent when the property is not set).
  static std::optional<std::int32_t> decimalInt(const std::optional<std::string>& value);
  static std::int32_t concurrentDownloadCountFrom(const std::optional<std::string>& value);
  static std::int32_t retryCountFrom(const std::optional<std::string>& value);
  static std::chrono::nanoseconds retryBackoffInitialDelayFrom(const std::optional<std::string>& value);
  static double retryBackoffMultiplierFrom(const std::optional<std::string>& value);
  static std::int32_t maxRedirectionsFrom(const std::optional<std::string>& own, const std::optional<std::string>& http);
};

namespace defaults_detail {

// One lock for every default of the cache and the engine: computing the pool reads the
// download count under it.
std::recursive_mutex& lock();

template <class T>
struct Cell {
  std::atomic<bool> computed{false};
  std::optional<T> value;
};

// The stored value, or the computation's own result when it is no success.
template <class T, class F>
auto once(Cell<T>& cell, F compute) {
  using R = std::invoke_result_t<F&>;
  if (cell.computed.load(std::memory_order_acquire)) return R(*cell.value);
  std::lock_guard guard(lock());
  if (cell.computed.load(std::memory_order_relaxed)) return R(*cell.value);
  R result = compute();
  if constexpr (requires { result.has_value(); result.error(); }) {
    if (!result) return result;
    cell.value = *result;
  } else {
    cell.value = result;
  }
  cell.computed.store(true, std::memory_order_release);
  return result;
}

}  // namespace defaults_detail

}  // namespace pelorand::cache
