// Artifacts: the request to download the artifacts of finished resolutions through the
// cache. Building its task (`ioResult`) selects the artifacts at once (types, classifiers,
// attribute selectors, callers' transformers and extras, de-duplication); running it fetches
// them in parallel, never two of one URL at the same time, inside the cache logger's
// bracket, and gives them back in request order. `eitherResult` runs it and blocks.
//
//   auto result = pelorand::Artifacts::apply(cache).withResolution(resolution).eitherResult(pool);
//   if (!result) std::cerr << result.error()->message();  // "Error fetching artifacts:\n…"
//   else for (const auto& [artifact, file] : result->artifacts()) use(file);
//
// A missing or forbidden optional artifact is listed without a file; any other artifact
// error fails the run with one `FetchError::DownloadingArtifacts` listing every failure in
// outcome order (first appearance inside each batch).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pelorand/cache/file/file_cache.h"
#include "pelorand/core/artifact.h"
#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/error/fetch_error.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/util/async/executor.h"
#include "pelorand/util/async/sync.h"
#include "pelorand/util/async/task.h"
#include "pelorand/util/record/record.h"

namespace pelorand {

using FetchErrorPtr = std::shared_ptr<const error::FetchError>;

class Artifacts {
 public:
  using AnyPublication = resolution::Resolution::AnyPublication;
  // (dependency, publication or variant publication, artifact), as the resolution lists it.
  using Entry = resolution::Resolution::DependencyArtifact;
  using PlainTriple = std::tuple<core::Dependency, core::Publication, core::Artifact>;
  using LocalFile = std::optional<std::filesystem::path>;
  using ArtifactFile = std::pair<core::Artifact, LocalFile>;
  // Callers' hooks; they compare by identity of the function object.
  using TransformPlain = std::shared_ptr<const std::function<std::vector<PlainTriple>(const std::vector<PlainTriple>&)>>;
  using TransformEntries = std::shared_ptr<const std::function<std::vector<Entry>(const std::vector<Entry>&)>>;
  using ExtraPlain = std::shared_ptr<const std::function<std::vector<core::Artifact>(const std::vector<PlainTriple>&)>>;
  using ExtraEntries = std::shared_ptr<const std::function<std::vector<core::Artifact>(const std::vector<Entry>&)>>;

  // The 13 fields in order (equality, text form).
  struct Fields {
    cache::FileCache cache;
    std::vector<resolution::Resolution> resolutions = {};
    std::set<core::Classifier> classifiers = {};
    std::optional<bool> mainArtifactsOpt = {};
    std::optional<std::set<core::Type>> artifactTypesOpt = {};
    std::vector<cache::FileCache> otherCaches = {};
    std::vector<ExtraPlain> extraArtifactsSeq = {};
    bool classpathOrder = true;
    std::vector<TransformPlain> transformArtifacts = {};
    std::vector<TransformEntries> transformArtifacts0 = {};
    std::vector<ExtraEntries> extraArtifactsSeq0 = {};
    std::vector<core::VariantSelector::AttributesBased> attributes = {};
    util::Sync sync = {};
  };

  class Result : public util::record::Derive<Result> {
   public:
    using Detailed = std::tuple<core::Dependency, AnyPublication, core::Artifact, LocalFile>;
    Result(std::vector<Detailed> detailed, std::vector<ArtifactFile> extra)
        : fullDetailedArtifacts0_(std::move(detailed)), fullExtraArtifacts_(std::move(extra)) {}
    const std::vector<Detailed>& fullDetailedArtifacts0() const noexcept { return fullDetailedArtifacts0_; }
    const std::vector<ArtifactFile>& fullExtraArtifacts() const noexcept { return fullExtraArtifacts_; }
    // Detailed pairs then extra ones, each pair once.
    std::vector<ArtifactFile> fullArtifacts() const;
    // The pairs of `fullArtifacts` that have a file.
    std::vector<std::pair<core::Artifact, std::filesystem::path>> artifacts() const;

    // The two lists as fields, read by `get`; the fetch result holds them as fields too.
    // Entries show as "(dependency,publication,artifact,file)" and "(artifact,file)".
    template <class Get>
    static constexpr auto detailedField(Get get) {
      return util::record::field("fullDetailedArtifacts0", get)
          .hash([](const std::vector<Detailed>& d) { return detailedHash(d); })
          .text([](const std::vector<Detailed>& d) { return detailedText(d); });
    }
    template <class Get>
    static constexpr auto extraField(Get get) {
      return util::record::field("fullExtraArtifacts", get)
          .hash([](const std::vector<ArtifactFile>& e) { return extraHash(e); })
          .text([](const std::vector<ArtifactFile>& e) { return extraText(e); });
    }
    static std::int32_t detailedHash(const std::vector<Detailed>& detailed);
    static std::string detailedText(const std::vector<Detailed>& detailed);
    static std::int32_t extraHash(const std::vector<ArtifactFile>& extra);
    static std::string extraText(const std::vector<ArtifactFile>& extra);

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      return util::record::shape("Result", detailedField(&Result::fullDetailedArtifacts0_),
                                 extraField(&Result::fullExtraArtifacts_));
    }
    std::vector<Detailed> fullDetailedArtifacts0_;
    std::vector<ArtifactFile> fullExtraArtifacts_;
  };

  // What a run downloads: the selection, each artifact's (dependency, publication) pairs in
  // order of first appearance, and the distinct artifacts in selection order then extras.
  struct Prepared {
    std::vector<Entry> selection;
    std::unordered_map<core::Artifact, std::vector<std::pair<core::Dependency, AnyPublication>>> index;
    std::vector<core::Artifact> downloads;
  };

  explicit Artifacts(Fields fields) : f_(std::move(fields)) {}
  static Artifacts apply(cache::FileCache cache);

  const Fields& fields() const noexcept { return f_; }
  const cache::FileCache& cache() const noexcept { return f_.cache; }
  const std::vector<resolution::Resolution>& resolutions() const noexcept { return f_.resolutions; }

  Artifacts withCache(cache::FileCache cache) const;
  Artifacts withResolutions(std::vector<resolution::Resolution> resolutions) const;
  Artifacts withResolution(resolution::Resolution resolution) const { return withResolutions({std::move(resolution)}); }
  Artifacts withClassifiers(std::set<core::Classifier> classifiers) const;
  Artifacts withMainArtifactsOpt(std::optional<bool> main) const;
  Artifacts withArtifactTypesOpt(std::optional<std::set<core::Type>> types) const;
  Artifacts withOtherCaches(std::vector<cache::FileCache> caches) const;
  Artifacts withExtraArtifactsSeq(std::vector<ExtraPlain> extras) const;
  Artifacts withClasspathOrder(bool classpathOrder) const;
  Artifacts withTransformArtifacts(std::vector<TransformPlain> transforms) const;
  Artifacts withTransformArtifacts0(std::vector<TransformEntries> transforms) const;
  Artifacts withExtraArtifactsSeq0(std::vector<ExtraEntries> extras) const;
  Artifacts withAttributes(std::vector<core::VariantSelector::AttributesBased> attributes) const;

  // The selection of one resolution.
  static std::vector<Entry> artifacts0(const resolution::Resolution& resolution,
                                       const std::set<core::Classifier>& classifiers,
                                       const std::vector<core::VariantSelector::AttributesBased>& attributes,
                                       const std::optional<bool>& mainArtifactsOpt,
                                       const std::optional<std::set<core::Type>>& artifactTypesOpt,
                                       bool classpathOrder);
  // The types kept when no type set is given.
  static std::set<core::Type> defaultTypes(const std::set<core::Classifier>& classifiers,
                                           const std::optional<bool>& mainArtifactsOpt);
  std::vector<core::Artifact> extraArtifacts(const std::vector<Entry>& entries) const;
  // Selection, transformers, index and download list; callers' exceptions escape here.
  Prepared prepare() const;

  // Batch k holds the k-th artifact of every URL, URLs in order of first appearance.
  static std::vector<std::vector<core::Artifact>> groupArtifacts(const std::vector<core::Artifact>& artifacts);
  // Every artifact through `cache`, batches one after another, each in parallel; the pairs in
  // the order of `artifacts`. Fails with a `Raised` FetchError.
  static util::Task<std::vector<ArtifactFile>> fetchArtifacts(const std::vector<core::Artifact>& artifacts,
                                                              const cache::FileCache& cache,
                                                              const std::vector<cache::FileCache>& otherCaches,
                                                              const util::Sync& sync);

  // Prepares now (an exception of a caller's hook is thrown here); downloads when run.
  util::Task<Result> ioResult() const;
  // Runs `ioResult` on `executor` and waits: the result, or the FetchError. Every other
  // failure is thrown.
  [[nodiscard]] std::expected<Result, FetchErrorPtr> eitherResult(util::Executor& executor) const;

  // The record members, from the one field list in artifacts.cpp.
  friend bool operator==(const Artifacts& a, const Artifacts& b);
  std::int32_t hashCode() const;
  std::string toString() const;
  static int productArity() noexcept;
  // Throws util::record::IndexOutOfBounds outside 0..12.
  util::record::Element productElement(int i) const;
  std::string productPrefix() const;

 private:
  Fields f_;
};

}  // namespace pelorand
