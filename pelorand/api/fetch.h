// Fetch: resolve root dependencies and download the artifacts of that resolution in one
// task. It holds a `Resolve` and an `Artifacts` request for the same cache; its
// resolution-side setters forward to the inner `Resolve`.
//
//   auto task = pelorand::Fetch::apply(cache).withDependencies({dep}).withRepositories({repo}).ioResult();
//   for (const auto& file : task.unsafeRun(pool).files()) use(file);
//
// A failed resolution fails the task with its `Raised` ResolutionError before anything is
// downloaded; a failed download with a `Raised` FetchError.
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/api/artifacts.h"
#include "pelorand/api/resolve.h"
#include "pelorand/util/record/record.h"

namespace pelorand {

class Fetch : public util::record::Derive<Fetch> {
 public:
  // The resolution and the download result's two lists.
  class Result : public util::record::Derive<Result> {
   public:
    Result(resolution::Resolution resolution, std::vector<Artifacts::Result::Detailed> detailed,
           std::vector<Artifacts::ArtifactFile> extra)
        : resolution_(std::move(resolution)), artifacts_(std::move(detailed), std::move(extra)) {}
    const resolution::Resolution& resolution() const noexcept { return resolution_; }
    const std::vector<Artifacts::Result::Detailed>& fullDetailedArtifacts0() const noexcept {
      return artifacts_.fullDetailedArtifacts0();
    }
    const std::vector<Artifacts::ArtifactFile>& fullExtraArtifacts() const noexcept {
      return artifacts_.fullExtraArtifacts();
    }
    std::vector<Artifacts::ArtifactFile> fullArtifacts() const { return artifacts_.fullArtifacts(); }
    std::vector<std::pair<core::Artifact, std::filesystem::path>> artifacts() const { return artifacts_.artifacts(); }
    // The files of `artifacts`, each once, in order.
    std::vector<std::filesystem::path> files() const;

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      return util::record::shape("Result", util::record::field("resolution", &Result::resolution_),
                                 Artifacts::Result::detailedField(&Result::fullDetailedArtifacts0),
                                 Artifacts::Result::extraField(&Result::fullExtraArtifacts));
    }
    resolution::Resolution resolution_;
    Artifacts::Result artifacts_;
  };

  Fetch(Resolve resolve, Artifacts artifacts, std::optional<std::string> fetchCacheOpt = std::nullopt)
      : resolve_(std::move(resolve)), artifacts_(std::move(artifacts)), fetchCacheOpt_(std::move(fetchCacheOpt)) {}

  // The cache's `Resolve` (default repositories and mirrors) and `Artifacts`.
  static Fetch apply(const cache::FileCache& cache);

  const Resolve& resolve() const noexcept { return resolve_; }
  const Artifacts& artifacts() const noexcept { return artifacts_; }
  // Carried, compared and printed only.
  const std::optional<std::string>& fetchCacheOpt() const noexcept { return fetchCacheOpt_; }

  Fetch withResolve(Resolve resolve) const { return Fetch(std::move(resolve), artifacts_, fetchCacheOpt_); }
  Fetch withArtifacts(Artifacts artifacts) const { return Fetch(resolve_, std::move(artifacts), fetchCacheOpt_); }
  Fetch withDependencies(std::vector<core::Dependency> dependencies) const {
    return withResolve(resolve_.withDependencies(std::move(dependencies)));
  }
  Fetch withRepositories(std::vector<RepositoryPtr> repositories) const {
    return withResolve(resolve_.withRepositories(std::move(repositories)));
  }

  // The resolution, then the artifacts of exactly that resolution.
  util::Task<Result> ioResult() const;

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape("Fetch", field("resolve", &Fetch::resolve_), field("artifacts", &Fetch::artifacts_),
                               field("fetchCacheOpt", &Fetch::fetchCacheOpt_));
  }
  Resolve resolve_;
  Artifacts artifacts_;
  std::optional<std::string> fetchCacheOpt_;
};

}  // namespace pelorand
