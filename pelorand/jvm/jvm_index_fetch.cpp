/*
 * Connects JVM index loading to the artifact cache: one fetcher resolves a module and downloads
 * its files, the other gets a single document by URL. Both return deferred tasks whose expected
 * failures arrive as IndexError values, so the loader can branch on a result. The `load` overload
 * that takes a cache builds these fetchers and hands them to the overload that takes fetchers.
 */
#include "pelorand/api/fetch.h"
#include "pelorand/jvm/jvm_index.h"
#include "pelorand/util/async/error_text.h"

namespace pelorand::jvm {

IndexFetchers JvmIndex::fetchThrough(const cache::FileCache& cache,
                                     std::vector<std::shared_ptr<const core::Repository>> repositories) {
  using ModuleOutcome = std::expected<FetchedModule, IndexError>;
  using UrlOutcome = std::expected<std::filesystem::path, IndexError>;
  IndexFetchers fetchers;
  // Captures its own copies of the cache and the repositories, since the fetcher outlives this
  // call and is called again on each run of a load task.
  fetchers.module = [cache, repositories = std::move(repositories)](const core::Module& module,
                                                                    const version::VersionConstraint& constraint) {
    const Fetch fetch = Fetch::apply(cache)
                            .withDependencies({core::Dependency::apply(module, constraint)})
                            .withRepositories(repositories);
    // Built inside the task, so that a failure while setting the fetch up is one of its
    // failures too.
    return util::Task<bool>::point(true)
        .flatMap([fetch](bool) { return fetch.ioResult(); })
        .attempt()
        .map([module](const util::Attempt<Fetch::Result>& result) -> ModuleOutcome {
          if (!result) {
            // The failure itself is kept beside its text, so that a caller can still recover its
            // type.
            IndexError error(util::errorText(result.error()));
            error.fetchFailure = result.error();
            return std::unexpected(std::move(error));
          }
          FetchedModule fetched{result->files(), std::nullopt};
          const auto& reconciled = result->resolution().reconciledVersions();
          // A module with no reconciled version leaves the field empty, and the loader then logs
          // "[unknown]".
          if (auto it = reconciled.find(module); it != reconciled.end()) fetched.reconciledVersion = it->second.asString();
          return fetched;
        });
  };
  fetchers.url = [cache](const std::string& url) {
    return cache.file(core::Artifact::apply(url)).run().map(
        [url](const std::expected<std::filesystem::path, cache::ArtifactError>& file) -> UrlOutcome {
          if (!file) {
            return std::unexpected(
                IndexError("Error while getting " + core::Artifact::maskUserInfo(url) + ": " + file.error().message()));
          }
          return *file;
        });
  };
  // May be null; the loader tests it before use.
  fetchers.logger = cache.loggerOpt();
  return fetchers;
}

JvmIndex::LoadTask JvmIndex::load(const cache::FileCache& cache,
                                  std::vector<std::shared_ptr<const core::Repository>> repositories,
                                  const JvmChannel::Channel& channel, std::optional<std::string> os,
                                  std::optional<std::string> arch) {
  return load(fetchThrough(cache, std::move(repositories)), channel, std::move(os), std::move(arch));
}

}  // namespace pelorand::jvm
