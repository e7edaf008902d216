#include "vorn/launcher/pelorand_client.h"

#include <optional>
#include <stdexcept>

#include "pelorand/cache/file_cache.h"
#include "pelorand/cache/loggers/refresh_logger.h"
#include "pelorand/error/pelorand_error.h"
#include "pelorand/fetch.h"
#include "pelorand/resolve.h"
#include "pelorand/raised.h"
#include "pelorand/util/thread_pool.h"
#include "vorn/client/build_info.h"
#include "vorn/launcher/test_overrides_repo.h"

namespace vorn::launcher {
namespace {

std::string daemonModule() {
  return std::string(PelorandClient::daemonOrganization) + ":" + std::string(PelorandClient::daemonModuleName);
}

}  // namespace

std::vector<std::string> PelorandClient::resolveVornDaemon() {
  auto& pool = pelorand::util::ThreadPool::defaultPool();
  auto cache = pelorand::cache::FileCache::apply();
  if (!cache) throw std::runtime_error("Cannot set up the artifact cache: " + cache.error().message());
  const pelorand::cache::FileCache withLogger = cache->withLogger(pelorand::cache::loggers::RefreshLogger::create());

  // The resolver's default repositories with its mirrors applied.
  const auto configured = pelorand::Resolve::apply(withLogger).finalRepositories().unsafeRun(pool);
  std::vector<pelorand::RepositoryPtr> repositories{TestOverridesRepo::instance()};
  repositories.insert(repositories.end(), configured.begin(), configured.end());

  const auto dependency = pelorand::core::Dependency::apply(
      pelorand::core::Module::apply(pelorand::core::Organization(daemonOrganization),
                                    pelorand::core::ModuleName(daemonModuleName)),
      pelorand::version::VersionConstraint(client::BuildInfo::vornVersion()));
  const auto fetch = pelorand::Fetch::apply(withLogger).withDependencies({dependency}).withRepositories(repositories);

  std::optional<pelorand::Fetch::Result> result;
  try {
    result.emplace(fetch.ioResult().unsafeRun(pool));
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
  throw std::runtime_error("Cannot resolve the Java home of JVM " + std::string(jvmId) + " for the daemon module " +
                           daemonModule() + " of vorn launcher " + client::BuildInfo::vornVersion() +
                           ": this launcher build has no JVM cache");
}

}  // namespace vorn::launcher
