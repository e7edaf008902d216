#include "pelorand/cache/file/cache_defaults.h"

#include <atomic>

#include "pelorand/util/record/lazy.h"

namespace pelorand::cache {
namespace fs = std::filesystem;

std::expected<fs::path, SettingError> CacheDefaults::location() {
  // Never destroyed: work still running on pool threads may read it while the process exits.
  static const util::Lazy<fs::path>& cell = *new util::Lazy<fs::path>();
  return cell.tryGet([] { return CacheEnv::defaultCacheLocation(CacheEnv::cache().readPath()); });
}

std::expected<fs::path, SettingError> CacheDefaults::archiveCacheLocation() {
  static const util::Lazy<fs::path>& cell = *new util::Lazy<fs::path>();
  return cell.tryGet([] { return CacheEnv::defaultArchiveCacheLocation(CacheEnv::archiveCache().readPath()); });
}

std::optional<Duration> CacheDefaults::ttl() {
  static const util::Lazy<std::optional<Duration>>& cell = *new util::Lazy<std::optional<Duration>>();
  return cell.get([] { return CacheEnv::defaultTtl(CacheEnv::ttl().read()); });
}

std::vector<CachePolicy> CacheDefaults::cachePolicies() {
  static const util::Lazy<std::vector<CachePolicy>>& cell = *new util::Lazy<std::vector<CachePolicy>>();
  return cell.get([] { return CacheEnv::defaultCachePolicies(CacheEnv::cachePolicy().read()); });
}

namespace {
std::atomic<CacheEnv::StoreCredentials>& storeReader() {
  static std::atomic<CacheEnv::StoreCredentials> reader{nullptr};
  return reader;
}
}  // namespace

void CacheDefaults::readStoreWith(CacheEnv::StoreCredentials store) { storeReader().store(store); }

std::expected<CredentialsList, SettingError> CacheDefaults::credentials() {
  static const util::Lazy<CredentialsList>& cell = *new util::Lazy<CredentialsList>();
  return cell.tryGet([] {
    return CacheEnv::defaultCredentials(CacheEnv::credentials().readPath(), CacheEnv::brondelConfig().readPath(),
                                        storeReader().load(), CacheEnv::configDir().readPath());
  });
}

const std::vector<std::optional<std::string>>& CacheDefaults::checksums() {
  static const std::vector<std::optional<std::string>>& list =
      *new std::vector<std::optional<std::string>>{std::string("SHA-1"), std::nullopt};
  return list;
}

}  // namespace pelorand::cache
