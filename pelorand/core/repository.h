// The contract every repository kind implements, and the values that cross it.
//
// A repository finds project descriptors for a module at a version or under a version
// constraint, and names the artifact source that later lists the project's artifacts. It
// reads nothing by itself: every file comes through the fetch function handed in with each
// lookup. Lookups are deferred (`EitherT` over `Task`): nothing runs until the task does.
//
// Repositories are immutable and shared; they must be owned by a `std::shared_ptr` (build
// them with `std::make_shared`), since a repository names itself as the source of the
// projects it finds (`self()`).
//
//   auto found = repo->findFromVersionConstraint(module, constraint, fetch);
//   auto either = found.run().unsafeRun(pool);  // left: error text, right: LookupResult
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/core/artifact.h"
#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
#include "pelorand/core/project.h"
#include "pelorand/core/publication.h"
#include "pelorand/core/variant.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/core/versions.h"
#include "pelorand/util/async/either_t.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::core {

// Reads one file: left is an error text, right the file's content as text.
using Fetch = std::function<util::EitherT<std::string, std::string>(const Artifact&)>;

// A module's published versions and where they were read from (the origin text).
struct VersionListing {
  Versions versions;
  std::string origin;

  friend bool operator==(const VersionListing&, const VersionListing&) = default;
  std::string toString() const;
};

// The artifacts of a dependency on a project, each with the publication it stands for.
using ArtifactList = std::vector<std::pair<Publication, Artifact>>;

class ArtifactSource : public std::enable_shared_from_this<ArtifactSource> {
 public:
  // A source that can also list the files of a module's Gradle variants. Independent of
  // ArtifactSource: a class offers both by deriving from both.
  class ModuleBased;

  virtual ~ArtifactSource() = default;

  // What a dependency on this project brings to download. `classifiers` none leaves the
  // choice to the source. No failure value: nothing to download is an empty list.
  virtual ArtifactList artifacts(const Dependency& dependency, const Project& project,
                                 const std::optional<std::vector<Classifier>>& classifiers) const = 0;

  // Text form inside a resolution's text form.
  virtual std::string toString() const;

  // This source as a shared handle; the source must be owned by a std::shared_ptr.
  std::shared_ptr<const ArtifactSource> self() const { return shared_from_this(); }
};

class ArtifactSource::ModuleBased {
 public:
  virtual ~ModuleBased() = default;
  // The published files of the variant that the dependency's attribute selector (combined
  // with the overrides) chooses; nothing for a configuration selector or a project without
  // variants.
  virtual std::vector<std::pair<VariantPublication, Artifact>> moduleArtifacts(
      const Dependency& dependency, const Project& project,
      const std::optional<VariantSelector::AttributesBased>& overrides) const = 0;
};

// A project found, with the source that will list its artifacts. Sources compare by
// identity: a repository is one shared value.
struct LookupResult {
  std::shared_ptr<const ArtifactSource> source;
  Project project;

  friend bool operator==(const LookupResult& a, const LookupResult& b) {
    return a.source == b.source && a.project == b.project;
  }
  std::string toString() const;
};

class Repository : public ArtifactSource {
 public:
  // Implemented by the kinds that read real version listings; adds nothing of its own.
  class VersionApi;
  // The checksum and signature companions that repositories attach to their artifacts.
  struct ArtifactExtensions {
    // "MD5", "SHA-1" and "SHA-256" at the URL + ".md5", ".sha1", ".sha256", replacing any
    // entries of those names; other entries stay.
    [[nodiscard]] static Artifact withDefaultChecksums(const Artifact& artifact);
    // Extra "sig": the URL + ".asc", optional, changing as the artifact, with its
    // credentials and its own checksum companions; the artifact's checksums untouched.
    [[nodiscard]] static Artifact withDefaultSignature(const Artifact& artifact);
    // withDefaultChecksums then withDefaultSignature, each when asked, with one copy of the
    // artifact instead of one a step.
    [[nodiscard]] static Artifact withDefaults(const Artifact& artifact, bool checksums, bool signature);
  };

  using Fetch = core::Fetch;
  template <class R>
  using Lookup = util::EitherT<std::string, R>;

  // The published versions. Default: at once the empty listing with the empty origin.
  [[nodiscard]] virtual Lookup<VersionListing> fetchVersions(const Module& module, const Fetch& fetch) const;
  // The listing used for version picking. Default: `fetchVersions`.
  [[nodiscard]] virtual Lookup<VersionListing> versions(const Module& module, const Fetch& fetch) const;
  // The descriptor of one exact version. Default: `find` with the version's text.
  [[nodiscard]] virtual Lookup<LookupResult> find0(const Module& module, const version::Version& version,
                                                   const Fetch& fetch) const;
  // The lookup by version text, for kinds that keep the default `find0`. Default: a left
  // saying that this repository has no such lookup.
  [[nodiscard]] virtual Lookup<LookupResult> find(const Module& module, const std::string& version,
                                                  const Fetch& fetch) const;
  // Picks a version the constraint admits and finds its descriptor: a `latest.*` kind
  // through the listing's latest candidate, a preferred version directly, an interval by
  // trying its candidates best first.
  [[nodiscard]] virtual Lookup<LookupResult> findFromVersionConstraint(const Module& module,
                                                                       const version::VersionConstraint& constraint,
                                                                       const Fetch& fetch) const;

  // Whether `other` is this repository: by value for the kinds that are records, by
  // identity for every other kind.
  virtual bool sameAs(const Repository& other) const { return this == &other; }
  // The hash that goes with `sameAs`: the record's for the kinds that are records, the
  // address's for every other kind.
  virtual std::int32_t hashCode() const { return static_cast<std::int32_t>(std::hash<const void*>{}(this)); }

  // This repository as a shared handle (see the top of this file).
  std::shared_ptr<const Repository> selfRepository() const {
    return std::static_pointer_cast<const Repository>(self());
  }
};

class Repository::VersionApi : public Repository {};

}  // namespace pelorand::core
