#include "pelorand/fetch.h"
#include "pelorand/jvm/jvm_index.h"
#include "pelorand/util/error_text.h"

namespace pelorand::jvm {

ModuleFetcher JvmIndex::fetchThrough(const cache::FileCache& cache,
                                     std::vector<std::shared_ptr<const core::Repository>> repositories,
                                     util::Executor& executor) {
  return [cache, repositories = std::move(repositories), &executor](
             const core::Module& module,
             const version::VersionConstraint& constraint) -> std::expected<FetchedModule, IndexError> {
    const Fetch fetch = Fetch::apply(cache)
                            .withDependencies({core::Dependency::apply(module, constraint)})
                            .withRepositories(repositories);
    std::optional<Fetch::Result> result;
    try {
      result.emplace(fetch.ioResult().unsafeRun(executor));
    } catch (...) {
      IndexError error(util::errorText(std::current_exception()));
      error.fetchFailure = std::current_exception();
      return std::unexpected(std::move(error));
    }
    FetchedModule fetched{result->files(), std::nullopt};
    const auto& reconciled = result->resolution().reconciledVersions();
    if (auto it = reconciled.find(module); it != reconciled.end()) fetched.reconciledVersion = it->second.asString();
    return fetched;
  };
}

std::expected<JvmIndex, IndexError> JvmIndex::load(const cache::FileCache& cache,
                                                   std::vector<std::shared_ptr<const core::Repository>> repositories,
                                                   const JvmChannel::Channel& channel, util::Executor& executor,
                                                   std::optional<std::string> os, std::optional<std::string> arch) {
  return load(cache.loggerOpt(), fetchThrough(cache, std::move(repositories), executor), channel, std::move(os),
              std::move(arch));
}

}  // namespace pelorand::jvm
