#include "vorn/launcher/pelorand_client.h"

#include <optional>
#include <stdexcept>

#include "pelorand/cache/archive/archive_cache.h"
#include "pelorand/cache/file/cache_defaults.h"
#include "pelorand/cache/file/file_cache.h"
#include "pelorand/cache/loggers/refresh_logger.h"
#include "pelorand/error/pelorand_error.h"
#include "pelorand/api/fetch.h"
#include "pelorand/internal/repositories/pelorand_env.h"
#include "pelorand/jvm/java_home.h"
#include "pelorand/jvm/jvm_cache.h"
#include "pelorand/jvm/jvm_channel.h"
#include "pelorand/jvm/jvm_error.h"
#include "pelorand/jvm/jvm_index.h"
#include "pelorand/api/resolve.h"
#include "pelorand/api/raised.h"
#include "pelorand/util/async/in_place_executor.h"
#include "vorn/client/build_info.h"
#include "vorn/client/versions.h"
#include "vorn/launcher/test_overrides_repo.h"

namespace vorn::launcher {
namespace {

// The artifact cache with the default settings.
pelorand::cache::FileCache defaultCache() {
  // The cache's defaults read the configuration store through the reader handed in here.
  pelorand::cache::CacheDefaults::readStoreWith(pelorand::internal::PelorandEnv::confFileCredentials);
  auto cache = pelorand::cache::FileCache::apply();
  if (!cache) throw std::runtime_error("Cannot set up the artifact cache: " + cache.error().message());
  return *cache;
}

}  // namespace

std::vector<std::string> PelorandClient::resolveVornDaemon() {
  // The calling thread runs the steps itself: what is cached needs no other thread, and what
  // must be downloaded goes to the cache's own download pool.
  auto& here = pelorand::util::InPlaceExecutor::instance();
  const pelorand::cache::FileCache withLogger =
      defaultCache().withLogger(pelorand::cache::loggers::RefreshLogger::create());

  // The resolver's default repositories with its mirrors applied.
  const auto configured = pelorand::Resolve::apply(withLogger).finalRepositories().unsafeRun(here);
  std::vector<pelorand::RepositoryPtr> repositories{TestOverridesRepo::instance()};
  repositories.insert(repositories.end(), configured.begin(), configured.end());

  const auto dependency = pelorand::core::Dependency::apply(
      pelorand::core::Module::apply(pelorand::core::Organization(daemonOrganization),
                                    pelorand::core::ModuleName(daemonModuleName)),
      pelorand::version::VersionConstraint(client::BuildInfo::vornVersion()));
  const auto fetch = pelorand::Fetch::apply(withLogger).withDependencies({dependency}).withRepositories(repositories);

  std::optional<pelorand::Fetch::Result> result;
  try {
    result.emplace(fetch.ioResult().unsafeRun(here));
  } catch (const pelorand::Raised& raised) {
    // The resolver's own errors become one message with their type names; anything else
    // (a malformed test override, an I/O failure) travels on unchanged.
    if (auto error = std::dynamic_pointer_cast<const pelorand::error::PelorandError>(raised.error()))
      throw std::runtime_error(error->toString());
    throw;
  }
  std::vector<std::string> files;
  for (const auto& [artifact, file] : result->artifacts()) files.push_back(file.string());
  return files;
}

std::filesystem::path PelorandClient::resolveJavaHome(std::string_view jvmId) {
  const pelorand::cache::FileCache cache = defaultCache().withLogger(pelorand::cache::loggers::RefreshLogger::create());
  auto archives = pelorand::cache::archive::ArchiveCache::apply();
  if (!archives) throw std::runtime_error("Cannot set up the archive cache: " + archives.error().message());
  const pelorand::cache::archive::ArchiveCache archiveCache = archives->withCache(cache);

  // The index module comes from the configured repositories as they stand, without mirrors,
  // and is read afresh on every call: nothing is fetched before the task runs.
  using pelorand::internal::PelorandEnv;
  using pelorand::jvm::JvmChannel;
  std::vector<pelorand::RepositoryPtr> repositories =
      PelorandEnv::defaultRepositories(PelorandEnv::repositories().read(), PelorandEnv::brondelConfig().readPath());
  const JvmChannel::Channel channel =
      JvmChannel::module(JvmChannel::centralModule(), client::Versions::pelorandJvmIndexVersion());
  const pelorand::jvm::JvmCache jvms = pelorand::jvm::JvmCache::apply(archiveCache)
                                           .withIndex(pelorand::jvm::JvmIndex::load(cache, std::move(repositories), channel));
  const pelorand::jvm::JavaHome finder = pelorand::jvm::JavaHome::apply().withCache(jvms).withUpdate(true);

  const auto task = cache.logger()->using_().apply(finder.get(std::string(jvmId)));
  auto home = task.unsafeRun(*cache.ec());
  if (!home) throw pelorand::jvm::JvmException(std::move(home.error()));
  return *home;
}

}  // namespace vorn::launcher
