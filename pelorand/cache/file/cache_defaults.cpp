#include "pelorand/cache/file/cache_defaults.h"

#include <atomic>
#include <mutex>

namespace pelorand::cache {
namespace fs = std::filesystem;
using defaults_detail::Cell;
using defaults_detail::once;

std::expected<fs::path, SettingError> CacheDefaults::location() {
  // Never destroyed: work still running on pool threads may read it while the process exits.
  static Cell<fs::path>& cell = *new Cell<fs::path>();
  return once(cell, [] { return CacheEnv::defaultCacheLocation(CacheEnv::cache().read()); });
}

std::expected<fs::path, SettingError> CacheDefaults::archiveCacheLocation() {
  static Cell<fs::path>& cell = *new Cell<fs::path>();
  return once(cell, [] { return CacheEnv::defaultArchiveCacheLocation(CacheEnv::archiveCache().read()); });
}

std::optional<Duration> CacheDefaults::ttl() {
  static Cell<std::optional<Duration>>& cell = *new Cell<std::optional<Duration>>();
  return once(cell, [] { return CacheEnv::defaultTtl(CacheEnv::ttl().read()); });
}

std::vector<CachePolicy> CacheDefaults::cachePolicies() {
  static Cell<std::vector<CachePolicy>>& cell = *new Cell<std::vector<CachePolicy>>();
  return once(cell, [] { return CacheEnv::defaultCachePolicies(CacheEnv::cachePolicy().read()); });
}

std::expected<CredentialsList, SettingError> CacheDefaults::credentials() {
  static Cell<CredentialsList>& cell = *new Cell<CredentialsList>();
  return once(cell, [] {
    return CacheEnv::defaultCredentials(CacheEnv::credentials().read(), CacheEnv::brondelConfig().read(),
                                        CacheEnv::configDir().read());
  });
}

const std::vector<std::optional<std::string>>& CacheDefaults::checksums() {
  static const std::vector<std::optional<std::string>>& list =
      *new std::vector<std::optional<std::string>>{std::string("SHA-1"), std::nullopt};
  return list;
}

}  // namespace pelorand::cache
