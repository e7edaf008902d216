// CacheDefaults: the process-wide defaults of the cache and the download engine, each
// computed at its first read from the environment and system properties of that moment and
// kept for the life of the process. A computation that fails stores nothing, so the next
// read tries again. The `…From` readers give the rule of each property over a given value.
// The configuration store sits above the cache: its credentials come through the reader that
// the caller above both hands in (readStoreWith).
//
//   auto root = CacheDefaults::location();        // PELORAND_CACHE, pelorand.cache, or ~/.cache/pelorand/v1
//   auto pool = CacheDefaults::pool();            // 6 threads unless pelorand.parallel-download-count says
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelorand/cache/file/cache_env.h"
#include "pelorand/cache/base/cache_policy.h"
#include "pelorand/cache/base/duration.h"
#include "pelorand/cache/download/download_defaults.h"
#include "pelorand/util/async/thread_pool.h"

namespace pelorand::cache {

class CacheDefaults {
 public:
  static constexpr std::int32_t bufferSize = DownloadDefaults::bufferSize;
  static constexpr std::chrono::milliseconds defaultRetryBackoffInitialDelay = DownloadDefaults::defaultRetryBackoffInitialDelay;
  static constexpr std::int32_t defaultMaxRedirections = DownloadDefaults::defaultMaxRedirections;

  [[nodiscard]] static std::expected<std::filesystem::path, SettingError> location();
  [[nodiscard]] static std::expected<std::filesystem::path, SettingError> archiveCacheLocation();
  static std::optional<Duration> ttl();
  static std::vector<CachePolicy> cachePolicies();
  // The configuration store's entries come first, read through the reader handed in with
  // readStoreWith; without one the store adds nothing.
  [[nodiscard]] static std::expected<CredentialsList, SettingError> credentials();
  // The store sits above the cache: the caller that links both hands its reader in before the
  // first credentials() (the front door's Resolve::apply() and the launcher do).
  static void readStoreWith(CacheEnv::StoreCredentials store);
  // "SHA-1", then no checksum: a file without a SHA-1 checksum is accepted unverified.
  static const std::vector<std::optional<std::string>>& checksums();
  // The download engine's settings, kept in DownloadDefaults.
  static std::int32_t concurrentDownloadCount() { return DownloadDefaults::concurrentDownloadCount(); }
  static std::shared_ptr<util::ThreadPool> pool() { return DownloadDefaults::pool(); }
  static std::int32_t retryCount() { return DownloadDefaults::retryCount(); }
  static std::chrono::nanoseconds retryBackoffInitialDelay() { return DownloadDefaults::retryBackoffInitialDelay(); }
  static double retryBackoffMultiplier() { return DownloadDefaults::retryBackoffMultiplier(); }
  static std::optional<std::int32_t> maxRedirections() { return DownloadDefaults::maxRedirections(); }

  [[nodiscard]] static std::expected<Duration, DurationError> parseDuration(std::string_view text) {
    return cache::parseDuration(text);
  }

  // The property rules, over given values (absent when the property is not set).
  static std::optional<std::int32_t> decimalInt(const std::optional<std::string>& value) { return DownloadDefaults::decimalInt(value); }
  static std::int32_t concurrentDownloadCountFrom(const std::optional<std::string>& value) { return DownloadDefaults::concurrentDownloadCountFrom(value); }
  static std::int32_t retryCountFrom(const std::optional<std::string>& value) { return DownloadDefaults::retryCountFrom(value); }
  static std::chrono::nanoseconds retryBackoffInitialDelayFrom(const std::optional<std::string>& value) { return DownloadDefaults::retryBackoffInitialDelayFrom(value); }
  static double retryBackoffMultiplierFrom(const std::optional<std::string>& value) { return DownloadDefaults::retryBackoffMultiplierFrom(value); }
  static std::int32_t maxRedirectionsFrom(const std::optional<std::string>& own, const std::optional<std::string>& http) { return DownloadDefaults::maxRedirectionsFrom(own, http); }
};

}  // namespace pelorand::cache
