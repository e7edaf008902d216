#include "pelorand/maven/maven_repository.h"

#include <utility>

#include "pelorand/maven/snapshot_timestamp.h"
#include "pelorand/os/never_destroyed.h"

namespace pelorand::maven {

using core::Artifact;
using core::Classifier;
using core::Extension;
using core::Module;
using core::Project;
using version::Version;

MavenRepositoryInternal::MavenRepositoryInternal(std::string root, std::optional<core::Authentication> authentication,
                                                 std::optional<bool> changing, bool checkModule, bool useSaxParser)
    : root_(std::move(root)),
      authentication_(std::move(authentication)),
      changing_(changing),
      checkModule_(checkModule),
      useSaxParser_(useSaxParser) {}

const Project::Configurations& MavenRepositoryInternal::defaultConfigurations() {
  static const os::NeverDestroyed<Project::Configurations> table({
      {core::Configuration::compile(), {}},
      {core::Configuration::runtime(), {core::Configuration::compile()}},
      {core::Configuration::default_(), {core::Configuration::runtime()}},
      {core::Configuration::test(), {core::Configuration::runtime()}},
  });
  return *table;
}

std::string MavenRepositoryInternal::toBaseVersion(const Version& version) {
  auto match = SnapshotTimestamp::match(version.repr());
  if (!match) return version.repr();
  if (!match->prefix) return "SNAPSHOT";
  return std::string(*match->prefix) + "SNAPSHOT";
}

bool MavenRepositoryInternal::isSnapshot(const Version& version) {
  return version.repr().ends_with("SNAPSHOT") || SnapshotTimestamp::match(version.repr()).has_value();
}

std::optional<Version> MavenRepositoryInternal::mavenVersioning(const core::SnapshotVersioning& versioning,
                                                                const Classifier& classifier,
                                                                const Extension& extension) {
  for (const auto& entry : versioning.snapshotVersions) {
    bool classifierMatches = entry.classifier.value() == "*" || entry.classifier == classifier;
    bool extensionMatches = entry.extension.value() == "*" || entry.extension == extension;
    if (!classifierMatches || !extensionMatches) continue;
    if (entry.value0.repr().empty()) return std::nullopt;
    return entry.value0;
  }
  return std::nullopt;
}

std::optional<std::string> MavenRepositoryInternal::refusedSegment(std::string_view segment) {
  bool bad = segment == "." || segment == "..";
  for (char c : segment) {
    auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == '?' || c == '#' || b < 0x20 || b == 0x7f) bad = true;
  }
  if (!bad) return std::nullopt;
  std::string shown;
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : segment) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      shown += "\\x";
      shown += kHex[b >> 4];
      shown += kHex[b & 0xF];
    } else {
      shown += c;
    }
  }
  return "Invalid path segment \"" + shown + "\": \".\", \"..\", \"/\", \"\\\", \"?\", \"#\" and control characters "
                                             "cannot name a repository path";
}

std::optional<std::string> MavenRepositoryInternal::refusedPath(const Segments& path) {
  for (const auto& segment : path) {
    if (auto refused = refusedSegment(segment)) return refused;
  }
  return std::nullopt;
}

std::string MavenRepositoryInternal::maskedUrl(const std::string& url) const { return Artifact::maskUserInfo(url); }

MavenRepositoryInternal::Segments MavenRepositoryInternal::modulePath(const Module& module) const {
  Segments out;
  const std::string& organization = module.organization().value();
  std::size_t start = 0;
  while (true) {
    std::size_t dot = organization.find('.', start);
    if (dot == std::string::npos) {
      out.push_back(organization.substr(start));
      break;
    }
    out.push_back(organization.substr(start, dot - start));
    start = dot + 1;
  }
  // A plain split drops the empty pieces at the end, but a text without any dot is one
  // piece, even when empty.
  if (out.size() > 1) {
    while (!out.empty() && out.back().empty()) out.pop_back();
  }
  out.push_back(module.name().value());
  return out;
}

MavenRepositoryInternal::Segments MavenRepositoryInternal::moduleVersionPath(const Module& module,
                                                                             const Version& version) const {
  Segments out = modulePath(module);
  out.push_back(toBaseVersion(version));
  return out;
}

std::string MavenRepositoryInternal::urlFor(const Segments& path, bool isDir) const {
  // Room for the whole URL first: one allocation rather than one per doubling.
  std::size_t size = root_.size() + 1;
  for (const auto& segment : path) size += segment.size() + 1;
  std::string url;
  url.reserve(size);
  url += root_;
  url += '/';
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (isDir) {
      url += path[i];
      url += '/';
    } else {
      if (i > 0) url += '/';
      url += path[i];
    }
  }
  return url;
}

Artifact MavenRepositoryInternal::artifactFor(const std::string& url, bool changing) const {
  return Artifact(url, {}, {}, changing, false, authentication_);
}

// ---- MavenRepository ----

MavenRepository::MavenRepository(std::string root, std::optional<core::Authentication> authentication,
                                 std::optional<bool> changing, bool versionsCheckHasModule, bool checkModule)
    : root_(std::move(root)),
      authentication_(std::move(authentication)),
      changing_(changing),
      versionsCheckHasModule_(versionsCheckHasModule),
      checkModule_(checkModule),
      internal_(root_, authentication_, changing_, checkModule_, true) {}

std::shared_ptr<const MavenRepository> MavenRepository::apply(std::string_view root) {
  std::string actualRoot(root);
  if (actualRoot.ends_with('/')) actualRoot.pop_back();
  return std::make_shared<const MavenRepository>(std::move(actualRoot), std::nullopt, std::nullopt, true, false);
}

bool MavenRepository::sameAs(const core::Repository& other) const { return util::record::sameAs(*this, other); }

std::int32_t MavenRepository::hashCode() const { return util::record::Derive<MavenRepository>::hashCode(); }

std::shared_ptr<const MavenRepository> MavenRepository::withRoot(std::string root) const {
  return std::make_shared<const MavenRepository>(std::move(root), authentication_, changing_, versionsCheckHasModule_,
                                                 checkModule_);
}

std::shared_ptr<const MavenRepository> MavenRepository::withAuthentication(
    std::optional<core::Authentication> authentication) const {
  return std::make_shared<const MavenRepository>(root_, std::move(authentication), changing_, versionsCheckHasModule_,
                                                 checkModule_);
}

std::shared_ptr<const MavenRepository> MavenRepository::withVersionsCheckHasModule(bool versionsCheckHasModule) const {
  return std::make_shared<const MavenRepository>(root_, authentication_, changing_, versionsCheckHasModule,
                                                 checkModule_);
}

std::shared_ptr<const MavenRepository> MavenRepository::withCheckModule(bool checkModule) const {
  return std::make_shared<const MavenRepository>(root_, authentication_, changing_, versionsCheckHasModule_,
                                                 checkModule);
}

core::ArtifactList MavenRepository::artifacts(const core::Dependency& dependency, const Project& project,
                                              const std::optional<std::vector<Classifier>>& classifiers) const {
  return internal_.artifacts(dependency, project, classifiers);
}

MavenRepository::Lookup<core::VersionListing> MavenRepository::fetchVersions(const Module& module,
                                                                             const Fetch& fetch) const {
  return internal_.fetchVersions(module, fetch);
}

MavenRepository::Lookup<core::VersionListing> MavenRepository::versions(const Module& module,
                                                                        const Fetch& fetch) const {
  return internal_.fetchVersions(module, fetch);
}

MavenRepository::Lookup<core::LookupResult> MavenRepository::find0(const Module& module, const Version& version,
                                                                   const Fetch& fetch) const {
  std::shared_ptr<const core::ArtifactSource> source = ArtifactSource::self();
  return MavenRepositoryInternal::mapInPlace(internal_.find(module, version, fetch), [source](const Project& project) {
    return core::LookupResult{source, project};
  });
}

MavenRepository::Lookup<core::LookupResult> MavenRepository::findFromVersionConstraint(
    const Module& module, const version::VersionConstraint& constraint, const Fetch& fetch) const {
  return Repository::findFromVersionConstraint(module, constraint, fetch);
}

std::vector<std::pair<core::VariantPublication, Artifact>> MavenRepository::moduleArtifacts(
    const core::Dependency& dependency, const Project& project,
    const std::optional<core::VariantSelector::AttributesBased>& overrides) const {
  return internal_.moduleArtifacts(dependency, project, overrides);
}

}  // namespace pelorand::maven
