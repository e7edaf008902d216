// Resolve: the request to resolve root dependencies against repositories. It is an
// immutable record (cache, roots, repositories, mirrors, parameters, hooks, BOM inputs);
// `io` builds the Task that fetches through the cache, runs the engine inside the cache
// logger's bracket and validates the outcome; `either` runs it and blocks until it ends.
//
//   auto request = pelorand::Resolve::apply(cache).withDependencies({dep}).withRepositories({repo});
//   std::expected<Resolution, ResolveErrorPtr> result = request.either(pool);
//   if (!result) std::cerr << result.error()->message();  // "Error downloading org:a:1.0\n  …"
//
// Failures other than a `ResolutionError` (an `UnsatisfiedRule` of a warned rule, a fetch
// that throws, a failing logger) are thrown by `either`; the front door's own errors are
// thrown as `Raised` (raised.h).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/cache/file/file_cache.h"
#include "pelorand/core/bom_dependency.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/repository.h"
#include "pelorand/error/conflict/rule.h"
#include "pelorand/error/resolution_error.h"
#include "pelorand/internal/repositories/mirror_conf_file.h"
#include "pelorand/params/mirror.h"
#include "pelorand/params/resolution_params.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "pelorand/util/async/executor.h"
#include "pelorand/util/async/sync.h"
#include "pelorand/util/async/task.h"
#include "pelorand/util/record/record.h"

namespace pelorand {

using RepositoryPtr = std::shared_ptr<const core::Repository>;
using ResolveErrorPtr = std::shared_ptr<const error::ResolutionError>;
using RuleViolation = std::shared_ptr<const error::conflict::UnsatisfiedRule>;

using MirrorPtr = std::shared_ptr<const params::Mirror>;

// The process-wide default repositories and mirrors of the resolver environment, each
// computed once; a computation that throws is tried again on the next call.
struct PlatformResolve {
  static std::vector<RepositoryPtr> defaultRepositories();
  static std::vector<MirrorPtr> defaultMirrors();
};

class Resolve {
 public:
  using Through = std::shared_ptr<const std::function<util::Task<resolution::Resolution>(
      const util::Task<resolution::Resolution>&)>>;
  using TransformFetcher =
      std::shared_ptr<const std::function<resolution::BatchFetch(const resolution::BatchFetch&)>>;
  using MapDependencies = resolution::Resolution::MapDependencies;
  using WithConflicts = std::pair<resolution::Resolution, std::vector<RuleViolation>>;

  // The 17 fields in order (equality, text form, field view). Function fields compare by
  // identity of the function object; Maven and Ivy repositories and mirrors by value.
  struct Fields {
    cache::FileCache cache;
    std::vector<core::Dependency> dependencies = {};
    std::vector<RepositoryPtr> repositories = {};
    std::vector<internal::MirrorConfFile> mirrorConfFiles = {};
    std::vector<MirrorPtr> mirrors = {};
    params::ResolutionParams resolutionParams = {};
    Through throughOpt = {};
    TransformFetcher transformFetcherOpt = {};
    std::optional<resolution::Resolution> initialResolution = {};
    std::vector<std::filesystem::path> confFiles = {};
    bool preferConfFileDefaultRepositories = true;
    MapDependencies mapDependenciesOpt = {};
    std::vector<core::Dependency> bomDependencies = {};
    std::vector<std::pair<core::Module, std::string>> bomModuleVersions = {};
    std::vector<core::BomDependency> boms = {};
    std::optional<bool> gradleModuleSupport = {};
    util::Sync sync = {};
  };

  explicit Resolve(Fields fields) : f_(std::move(fields)) {}

  // The default cache (throws std::runtime_error when the cache settings are unusable).
  static Resolve apply();
  // Default repositories first, default mirrors second.
  static Resolve apply(cache::FileCache cache);

  const Fields& fields() const noexcept { return f_; }
  const cache::FileCache& cache() const noexcept { return f_.cache; }
  const std::vector<core::Dependency>& dependencies() const noexcept { return f_.dependencies; }
  const std::vector<RepositoryPtr>& repositories() const noexcept { return f_.repositories; }
  const std::vector<MirrorPtr>& mirrors() const noexcept { return f_.mirrors; }
  const params::ResolutionParams& resolutionParams() const noexcept { return f_.resolutionParams; }

  Resolve withCache(cache::FileCache cache) const;
  Resolve withDependencies(std::vector<core::Dependency> dependencies) const;
  Resolve withRepositories(std::vector<RepositoryPtr> repositories) const;
  Resolve withMirrorConfFiles(std::vector<internal::MirrorConfFile> files) const;
  Resolve withMirrors(std::vector<MirrorPtr> mirrors) const;
  Resolve withResolutionParams(params::ResolutionParams params) const;
  Resolve withThroughOpt(Through through) const;
  Resolve withTransformFetcherOpt(TransformFetcher transform) const;
  Resolve withInitialResolution(std::optional<resolution::Resolution> start) const;
  Resolve withMapDependenciesOpt(MapDependencies map) const;
  Resolve withBomDependencies(std::vector<core::Dependency> boms) const;
  Resolve withBomModuleVersions(std::vector<std::pair<core::Module, std::string>> boms) const;
  Resolve withBoms(std::vector<core::BomDependency> boms) const;
  Resolve withGradleModuleSupport(std::optional<bool> support) const;

  // Mirror files' mirrors, then `mirrors`, then the configuration files' mirrors; read now.
  std::vector<MirrorPtr> allMirrors0() const;
  // The repositories after mirrors, equal rewrites collapsed into the first; mirror files
  // and store files are read each time the task runs, and a failure to read them fails it.
  util::Task<std::vector<RepositoryPtr>> finalRepositories() const;
  // The engine's fetch function over the final repositories and the cache's text readers.
  util::Task<resolution::BatchFetch> fetchVia() const;
  // The roots the global exclusions allow, each also excluding what they exclude.
  std::vector<core::Dependency> finalDependencies() const;
  Through through() const;
  TransformFetcher transformFetcher() const;
  // `bomDependencies`, then `bomModuleVersions`, then `boms`.
  std::vector<core::BomDependency> bomList() const;

  // The starting state of a run: `start` (or a new state) with these roots, an empty
  // dependency set, no conflicts, the BOMs, the fields the parameters translate to
  // (initial_resolution.h) and those they hold as they are.
  static resolution::Resolution initialResolution(const std::vector<core::Dependency>& roots,
                                                  const params::ResolutionParams& params,
                                                  const std::optional<resolution::Resolution>& start,
                                                  const MapDependencies& mapDependencies,
                                                  const std::vector<core::BomDependency>& boms);
  // The engine from `start` to its end or the iteration limit, inside the logger's bracket.
  static util::Task<resolution::Resolution> runProcess(const resolution::Resolution& start,
                                                       const resolution::BatchFetch& fetch, std::int32_t maxIterations,
                                                       const std::shared_ptr<cache::CacheLogger>& logger);
  // The defects of a finished resolution, in order: iteration limit, failed lookups,
  // conflicts, relocation cycles. Empty when it is valid.
  static std::vector<ResolveErrorPtr> validate(const resolution::Resolution& resolution);

  util::Task<resolution::Resolution> io() const;
  util::Task<WithConflicts> ioWithConflicts() const;
  util::Task<WithConflicts> ioWithConflicts0(const resolution::BatchFetch& fetch) const;

  // Runs `io` on `executor` and waits: the resolution, or its `ResolutionError`. Every other
  // failure is thrown.
  [[nodiscard]] std::expected<resolution::Resolution, ResolveErrorPtr> either(util::Executor& executor) const;

  // The record members, from the one field list in resolve.cpp.
  friend bool operator==(const Resolve& a, const Resolve& b);
  std::int32_t hashCode() const;
  std::string toString() const;
  static int productArity() noexcept;
  // Throws util::record::IndexOutOfBounds outside 0..16.
  util::record::Element productElement(int i) const;
  std::string productPrefix() const;

 private:
  util::Task<resolution::Resolution> run(const resolution::Resolution& start, const resolution::BatchFetch& fetch) const;
  util::Task<WithConflicts> recurseOnRules(const resolution::Resolution& resolution, std::size_t index,
                                           const resolution::BatchFetch& fetch) const;

  Fields f_;
};

}  // namespace pelorand
