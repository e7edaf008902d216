/*
 * Applies the CacheEnv rules to the process's own settings and keeps each result in a
 * function-local Lazy cell. Rules that can fail go through tryGet and hand their error to the
 * caller; the others go through get. The store reader is the one value that can be replaced, and
 * it is looked at while the credentials are being computed.
 */
#include "pelorand/cache/file/cache_defaults.h"

#include <atomic>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::cache {
namespace fs = std::filesystem;

std::expected<fs::path, SettingError> CacheDefaults::location() {
  static const os::NeverDestroyed<util::Lazy<fs::path>> cell;
  return cell->tryGet([] { return CacheEnv::defaultCacheLocation(CacheEnv::cache().readPath()); });
}

std::expected<fs::path, SettingError> CacheDefaults::archiveCacheLocation() {
  static const os::NeverDestroyed<util::Lazy<fs::path>> cell;
  return cell->tryGet([] { return CacheEnv::defaultArchiveCacheLocation(CacheEnv::archiveCache().readPath()); });
}

std::optional<Duration> CacheDefaults::ttl() {
  static const os::NeverDestroyed<util::Lazy<std::optional<Duration>>> cell;
  // Uses read, not readPath: an empty value reaches the rule, which passes over it because it is
  // no duration.
  return cell->get([] { return CacheEnv::defaultTtl(CacheEnv::ttl().read()); });
}

std::vector<CachePolicy> CacheDefaults::cachePolicies() {
  static const os::NeverDestroyed<util::Lazy<std::vector<CachePolicy>>> cell;
  return cell->get([] { return CacheEnv::defaultCachePolicies(CacheEnv::cachePolicy().read()); });
}

namespace {
std::atomic<CacheEnv::StoreCredentials>& storeReader() {
  // Null until readStoreWith is called; defaultCredentials then skips the store.
  static std::atomic<CacheEnv::StoreCredentials> reader{nullptr};
  return reader;
}
}  // namespace

// Has no effect on credentials() once that has succeeded, since its list is kept.
void CacheDefaults::readStoreWith(CacheEnv::StoreCredentials store) { storeReader().store(store); }

std::expected<CredentialsList, SettingError> CacheDefaults::credentials() {
  static const os::NeverDestroyed<util::Lazy<CredentialsList>> cell;
  return cell->tryGet([] {
    return CacheEnv::defaultCredentials(CacheEnv::credentials().readPath(), CacheEnv::brondelConfig().readPath(),
                                        storeReader().load(), CacheEnv::configDir().readPath());
  });
}

const std::vector<std::optional<std::string>>& CacheDefaults::checksums() {
  // The absent second entry stands for "no checksum", so order matters: SHA-1 is named first.
  static const os::NeverDestroyed<std::vector<std::optional<std::string>>> list({std::string("SHA-1"), std::nullopt});
  return *list;
}

}  // namespace pelorand::cache
