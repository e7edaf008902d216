// The cache settings a user sets from outside, each a pair of an environment variable and a
// system property, and the readers that turn the values of a pair into a setting: cache
// roots, time-to-live, cache policies (the mode), credentials and the configuration-store
// file. The readers are plain functions of the values handed in; `CacheDefaults` reads the
// process's own values once, the roots, credentials, store and configuration folder through
// `readPath`, so that an empty value of those leaves the default in force.
//
//   auto ttl = CacheEnv::defaultTtl(CacheEnv::ttl().read());         // 24 hours unless set
//   auto policies = CacheEnv::defaultCachePolicies(CacheEnv::cachePolicy().read());
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/cache/base/cache_policy.h"
#include "pelorand/cache/base/duration.h"
#include "pelorand/credentials/credentials.h"
#include "pelorand/credentials/direct_credentials.h"
#include "pelorand/util/props/env_entry.h"

namespace pelorand::cache {

// A setting that cannot be computed: a folder that cannot be made, an unreadable
// configuration store, an unresolvable password option, a bad "file:" URI.
struct SettingError {
  std::string text;
  const std::string& message() const { return text; }
};

using CredentialsList = std::vector<std::shared_ptr<const credentials::Credentials>>;
// Where warnings go; standard error unless a caller says otherwise.
using WarningSink = std::function<void(const std::string& line)>;
WarningSink standardErrorSink();

class CacheEnv {
 public:
  static const util::EnvEntry& cache();
  static const util::EnvEntry& archiveCache();
  static const util::EnvEntry& credentials();
  static const util::EnvEntry& brondelConfig();
  static const util::EnvEntry& ttl();
  static const util::EnvEntry& cachePolicy();
  static const util::EnvEntry& configDir();

  static const std::vector<CachePolicy>& noEnvCachePolicies();

  [[nodiscard]] static std::expected<std::filesystem::path, SettingError> defaultCacheLocation(const util::EnvValues& v);
  [[nodiscard]] static std::expected<std::filesystem::path, SettingError> defaultArchiveCacheLocation(
      const util::EnvValues& v);

  // Always present: the first accepted value, else 24 hours.
  static std::optional<Duration> defaultTtl(const util::EnvValues& v);
  [[nodiscard]] static std::expected<Duration, DurationError> parseDuration(std::string_view text) {
    return cache::parseDuration(text);
  }

  // Never empty; a value that gives no policy or does not parse is warned about and skipped.
  static std::vector<CachePolicy> defaultCachePolicies(const util::EnvValues& v,
                                                       const WarningSink& warn = standardErrorSink());

  // The repository credentials of the configuration store `file`. The store sits above the
  // cache, so the cache never reads it itself: the caller hands its reader in.
  using StoreCredentials = std::expected<std::vector<credentials::DirectCredentials>, SettingError> (*)(
      const std::filesystem::path& file);

  // The configuration-store entries first (read through `store`; none without one), then the
  // file or inline credentials of the setting, or the credential files of the configuration
  // folders.
  [[nodiscard]] static std::expected<CredentialsList, SettingError> defaultCredentials(
      const util::EnvValues& credentials, const util::EnvValues& brondelConfig, StoreCredentials store,
      const util::EnvValues& configDir, const WarningSink& warn = standardErrorSink());

  // Exactly one file.
  [[nodiscard]] static std::expected<std::vector<std::filesystem::path>, SettingError> defaultConfFiles(
      const util::EnvValues& v);

  static bool isPropFile(std::string_view text) { return text.starts_with("/") || text.starts_with("file:"); }
};

}  // namespace pelorand::cache
