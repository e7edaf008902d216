// DownloadDefaults: the process-wide settings of the download engine (pool size, retries,
// redirections, buffer size), each computed at its first read from the system properties of
// that moment and kept for the life of the process (CacheDefaults forwards to them). The
// `…From` readers give the rule of each property over a given value.
//
//   auto pool = DownloadDefaults::pool();   // 6 threads unless pelorand.parallel-download-count says
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

}  // namespace pelorand::cache
