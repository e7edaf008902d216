// `MavenRepository`: a repository laid out the Maven 2 way (one folder per organization
// piece, module and base version) under a root URL, and its worker
// `MavenRepositoryInternal`, which maps modules, versions and files onto URLs, lists
// versions, resolves SNAPSHOT file names, reads projects and lists a dependency's files.
// Nothing here opens a file or a connection: every file comes through the fetch function
// handed to each operation.
//
//   auto repo = MavenRepository::apply("file:///usr/share/maven-repo");
//   auto found = repo->find0(module, version::Version("3.8.7"), fetch).run().unsafeRun(pool);
//
// Path segments go into URLs unescaped; a segment that could change the path a URL names
// ("." or "..", or one holding "/", "\", "?", "#" or a control character) is refused before
// anything is fetched.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pelorand/core/artifact.h"
#include "pelorand/core/authentication.h"
#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
#include "pelorand/core/project.h"
#include "pelorand/core/repository.h"
#include "pelorand/core/variant.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/core/versions.h"
#include "pelorand/util/async/either_t.h"
#include "pelorand/util/record/record.h"
#include "pelorand/version/version.h"

namespace pelorand::maven {

class MavenRepositoryInternal {
 public:
  using Version = version::Version;
  using Fetch = core::Fetch;
  template <class R>
  using Lookup = util::EitherT<std::string, R>;
  using Segments = std::vector<std::string>;
  using VariantArtifacts = std::vector<std::pair<core::VariantPublication, core::Artifact>>;

  MavenRepositoryInternal(std::string root, std::optional<core::Authentication> authentication,
                          std::optional<bool> changing, bool checkModule, bool useSaxParser = true);

  const std::string& root() const noexcept { return root_; }
  const std::optional<core::Authentication>& authentication() const noexcept { return authentication_; }
  const std::optional<bool>& changing() const noexcept { return changing_; }
  bool checkModule() const noexcept { return checkModule_; }
  bool useSaxParser() const noexcept { return useSaxParser_; }

  // `lookup.map(f)` with f applied where the value arrives, without a job of its own: for
  // steps as small as a copy. An error passes unchanged; one f throws fails the lookup.
  template <class R, class F>
  static auto mapInPlace(const Lookup<R>& lookup, F f) {
    using R2 = std::decay_t<std::invoke_result_t<const F&, const R&>>;
    using In = std::expected<R, std::string>;
    using Out = std::expected<R2, std::string>;
    return Lookup<R2>(lookup.run().mapOr(
        [f = std::move(f)](const In& e) -> std::optional<Out> {
          if (!e) return Out(std::unexpect, e.error());
          return Out(std::in_place, f(*e));
        },
        [](const In&) -> Out { throw std::logic_error("every value is mapped in place"); }));
  }

  // ---- SNAPSHOT rules and shared tables ----

  // "compile"; "runtime" extends "compile"; "default" and "test" extend "runtime".
  static const core::Project::Configurations& defaultConfigurations();
  // "SNAPSHOT" after the prefix of a timestamped version, else the text unchanged.
  static std::string toBaseVersion(const Version& version);
  // Ends with "SNAPSHOT" (case-sensitive) or is timestamped.
  static bool isSnapshot(const Version& version);
  // The value of the first entry whose classifier and extension match (or are "*"); none
  // when there is no such entry or its value is empty.
  static std::optional<Version> mavenVersioning(const core::SnapshotVersioning& versioning,
                                                const core::Classifier& classifier,
                                                const core::Extension& extension);
  // The refusal text for a segment that must not go into a URL, none for a fine one.
  static std::optional<std::string> refusedSegment(std::string_view segment);

  // ---- Layout ----

  Segments modulePath(const core::Module& module) const;
  Segments moduleVersionPath(const core::Module& module, const Version& version) const;
  std::string urlFor(const Segments& path, bool isDir = false) const;

  // ---- Version listing ----

  core::Artifact artifactFor(const std::string& url, bool changing) const;
  core::Artifact versionsArtifact(const core::Module& module) const;
  [[nodiscard]] Lookup<core::VersionListing> versionsFromListing(const core::Module& module, const Fetch& fetch) const;
  [[nodiscard]] Lookup<core::VersionListing> viaMetadata(const core::Module& module, const Fetch& fetch) const;
  [[nodiscard]] Lookup<core::VersionListing> fetchVersions(const core::Module& module, const Fetch& fetch) const;

  // ---- SNAPSHOT resolution ----

  core::Artifact actualSnapshotVersioningArtifact(const core::Module& module, const Version& version) const;
  [[nodiscard]] Lookup<core::SnapshotVersioning> snapshotVersioning(const core::Module& module, const Version& version,
                                                                    const Fetch& fetch) const;
  [[nodiscard]] Lookup<core::Project> findVersioning(const core::Module& module, const Version& version,
                                                     const std::optional<Version>& versioningValue,
                                                     const Fetch& fetch) const;

  // ---- Project lookup ----

  // The project of `version` as its own files give it; a relocation stays in the project
  // for the resolution to follow.
  [[nodiscard]] Lookup<core::Project> find(const core::Module& module, const Version& version,
                                           const Fetch& fetch) const;
  // A POM that does not parse fails the task with the parser's error, told as met while
  // reading `module` at `version` from the POM's URL.
  [[nodiscard]] Lookup<core::Project> fetchArtifactForModuleName(const core::Module& module,
                                                                 const std::string& moduleName,
                                                                 const Version& version,
                                                                 const std::optional<Version>& versioningValue,
                                                                 const Fetch& fetch) const;
  core::Artifact projectArtifact(const Segments& versionPath, const Version& version) const;
  // A module file's project under the requested module and version; an unreadable file gives
  // "Error reading " + url + ": " and the reader's error, a refused version shape or
  // coordinate fails the task.
  [[nodiscard]] static Lookup<core::Project> parseModule(const core::Module& module, const std::string& version,
                                                         const std::string& content, const std::string& url);
  // Completed at once; a malformed document fails the task with the XML parser's error.
  [[nodiscard]] Lookup<core::Project> parsePom(const std::string& content) const;
  [[nodiscard]] static std::expected<core::Project, std::string> postProcessProject(const core::Project& project);
  // The POM text read into its project now; a malformed document throws the XML parser's
  // error.
  [[nodiscard]] static std::expected<core::Project, std::string> readPom(const std::string& content, bool sax);
  // What every read POM gets: the default configurations and its optional configuration.
  static void postProcessFields(core::Project::Fields& fields);

  // ---- Artifact listing ----

  // Throw a `core::DependencyError` naming the module, the version and the refused segment
  // when a listed file's path holds a segment that must not go into a URL.
  core::ArtifactList artifacts(const core::Dependency& dependency, const core::Project& project,
                               const std::optional<std::vector<core::Classifier>>& overrideClassifiers) const;
  core::ArtifactList artifacts0(const core::Dependency& dependency, const core::Project& project, bool test,
                                const std::optional<std::vector<core::Classifier>>& overrideClassifiers) const;
  // Throws the selection's `core::VariantError` when no override attributes are given, and
  // a `core::DependencyError` naming the URL for a publication URL that does not parse,
  // whose scheme this repository does not accept, or that leads to a path with a "." or ".."
  // segment (a "../" climbing above the host's root).
  VariantArtifacts moduleArtifacts(const core::Dependency& dependency, const core::Project& project,
                                   const std::optional<core::VariantSelector::AttributesBased>& overrides) const;

 private:
  // The refusal of the first bad segment of a path, or none.
  static std::optional<std::string> refusedPath(const Segments& path);
  std::string maskedUrl(const std::string& url) const;

  std::string root_;
  std::optional<core::Authentication> authentication_;
  std::optional<bool> changing_;
  bool checkModule_;
  bool useSaxParser_;
};

class MavenRepository final : public core::Repository::VersionApi,
                              public core::ArtifactSource::ModuleBased,
                              public util::record::Derive<MavenRepository> {
 public:
  using Version = version::Version;

  MavenRepository(std::string root, std::optional<core::Authentication> authentication, std::optional<bool> changing,
                  bool versionsCheckHasModule, bool checkModule);

  // The root with one trailing "/" removed, no credentials, `changing` unset,
  // `versionsCheckHasModule` true, `checkModule` false.
  static std::shared_ptr<const MavenRepository> apply(std::string_view root);

  const std::string& root() const noexcept { return root_; }
  const std::optional<core::Authentication>& authentication() const noexcept { return authentication_; }
  const std::optional<bool>& changing() const noexcept { return changing_; }
  bool versionsCheckHasModule() const noexcept { return versionsCheckHasModule_; }
  bool checkModule() const noexcept { return checkModule_; }
  const MavenRepositoryInternal& internal() const noexcept { return internal_; }

  std::shared_ptr<const MavenRepository> withRoot(std::string root) const;
  std::shared_ptr<const MavenRepository> withAuthentication(std::optional<core::Authentication> authentication) const;
  std::shared_ptr<const MavenRepository> withVersionsCheckHasModule(bool versionsCheckHasModule) const;
  std::shared_ptr<const MavenRepository> withCheckModule(bool checkModule) const;

  core::ArtifactList artifacts(const core::Dependency& dependency, const core::Project& project,
                               const std::optional<std::vector<core::Classifier>>& classifiers) const override;
  [[nodiscard]] Lookup<core::VersionListing> fetchVersions(const core::Module& module, const Fetch& fetch) const override;
  [[nodiscard]] Lookup<core::LookupResult> find0(const core::Module& module, const Version& version,
                                                 const Fetch& fetch) const override;
  [[nodiscard]] Lookup<core::LookupResult> findFromVersionConstraint(const core::Module& module,
                                                                     const version::VersionConstraint& constraint,
                                                                     const Fetch& fetch) const override;
  [[nodiscard]] Lookup<core::VersionListing> versions(const core::Module& module, const Fetch& fetch) const override;
  std::vector<std::pair<core::VariantPublication, core::Artifact>> moduleArtifacts(
      const core::Dependency& dependency, const core::Project& project,
      const std::optional<core::VariantSelector::AttributesBased>& overrides) const override;

  // Equal to another Maven repository of the same five fields.
  bool sameAs(const core::Repository& other) const override;

  std::string toString() const override { return util::record::Derive<MavenRepository>::toString(); }
  std::int32_t hashCode() const override;

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    namespace r = util::record;
    return r::shape("MavenRepository", r::field("root", &MavenRepository::root_),
                    r::field("authentication", &MavenRepository::authentication_),
                    r::field("changing", &MavenRepository::changing_),
                    r::field("versionsCheckHasModule", &MavenRepository::versionsCheckHasModule_),
                    r::field("checkModule", &MavenRepository::checkModule_));
  }

  std::string root_;
  std::optional<core::Authentication> authentication_;
  std::optional<bool> changing_;
  bool versionsCheckHasModule_;
  bool checkModule_;
  MavenRepositoryInternal internal_;
};

}  // namespace pelorand::maven

PELORAND_RECORD_STD_HASH(pelorand::maven::MavenRepository)
