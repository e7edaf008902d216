// Version listings, SNAPSHOT file names and project lookup of the Maven worker.
#include <set>
#include <string_view>
#include <utility>

#include "pelorand/maven/gradle_module.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/maven/pom.h"
#include "pelorand/maven/pom_parser.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/html/web_page.h"
#include "pelorand/util/xml/xml_parse.h"

namespace pelorand::maven {

using core::Artifact;
using core::Module;
using core::Project;
using core::Repository;
using version::Version;

namespace {

template <class R>
using Lookup = util::EitherT<std::string, R>;

template <class R>
Lookup<R> left(std::string text) {
  return Lookup<R>::FromEither::apply(std::unexpected(std::move(text)));
}

template <class R>
Lookup<R> fromEither(std::expected<R, std::string> either) {
  return Lookup<R>::FromEither::apply(std::move(either));
}

Artifact withChecksumsAndSignature(const Artifact& artifact) {
  return Repository::ArtifactExtensions::withDefaults(artifact, true, true);
}

// Parses a maven-metadata.xml text and hands its "metadata" root to `read`.
template <class R, class Read>
[[nodiscard]] std::expected<R, std::string> readMetadata(const std::string& text, Read read) {
  auto root = util::compatibility::xmlParseDom(text);
  if (!root) return std::unexpected(root.error());
  if ((*root)->label() != "metadata") return std::unexpected(std::string("Metadata not found"));
  return read(**root);
}

bool holdsPreReleaseWord(const Version& version) {
  for (const auto& item : version.items()) {
    if (item.isPreRelease()) return true;
  }
  return false;
}

}  // namespace

// ---- Version listing ----

Artifact MavenRepositoryInternal::versionsArtifact(const Module& module) const {
  Segments path = modulePath(module);
  path.push_back("maven-metadata.xml");
  Artifact bare(urlFor(path), {}, {{"cache-errors", Artifact::apply("")}}, true, false, authentication_);
  return withChecksumsAndSignature(bare);
}

MavenRepositoryInternal::Lookup<core::VersionListing> MavenRepositoryInternal::versionsFromListing(
    const Module& module, const Fetch& fetch) const {
  const Segments path = modulePath(module);
  if (auto refused = refusedPath(path)) return left<core::VersionListing>(*refused);
  const std::string listingUrl = urlFor(path) + "/";
  const std::string masked = maskedUrl(listingUrl);
  return fetch(artifactFor(listingUrl, true)).flatMap([listingUrl, masked](const std::string& page) {
    auto files = util::WebPage::listFiles(listingUrl, page);
    if (!files) return left<core::VersionListing>(files.error());
    for (const auto& f : *files) {
      if (f == "maven-metadata.xml") {
        return left<core::VersionListing>("maven-metadata.xml found, not listing version from directory listing");
      }
    }
    auto folders = util::WebPage::listDirectories(listingUrl, page);
    if (!folders) return left<core::VersionListing>(folders.error());
    if (folders->empty()) return left<core::VersionListing>("No versions found at " + masked);
    std::vector<Version> versions;
    versions.reserve(folders->size());
    for (const auto& name : *folders) versions.emplace_back(name);
    const Version* latest = nullptr;
    const Version* release = nullptr;
    for (const auto& v : versions) {
      if (latest == nullptr || v.compare(*latest) > 0) latest = &v;
      if (!holdsPreReleaseWord(v) && (release == nullptr || v.compare(*release) > 0)) release = &v;
    }
    Version latest0 = *latest;
    Version release0 = release != nullptr ? *release : latest0;
    return Lookup<core::VersionListing>::point(
        core::VersionListing{core::Versions(latest0, release0, std::move(versions), std::nullopt), listingUrl});
  });
}

MavenRepositoryInternal::Lookup<core::VersionListing> MavenRepositoryInternal::viaMetadata(const Module& module,
                                                                                           const Fetch& fetch) const {
  const Segments path = modulePath(module);
  if (auto refused = refusedPath(path)) return left<core::VersionListing>(*refused);
  const Artifact artifact = versionsArtifact(module);
  const std::string url = artifact.url();
  return fetch(artifact).flatMap([url](const std::string& text) {
    return fromEither(readMetadata<core::VersionListing>(text, [&](const util::Xml::Node& root) {
      auto versions = Pom::versions(root);
      if (!versions) return std::expected<core::VersionListing, std::string>(std::unexpect, versions.error());
      return std::expected<core::VersionListing, std::string>(core::VersionListing{std::move(*versions), url});
    }));
  });
}

MavenRepositoryInternal::Lookup<core::VersionListing> MavenRepositoryInternal::fetchVersions(const Module& module,
                                                                                             const Fetch& fetch) const {
  if (changing_ == true) return viaMetadata(module, fetch);
  MavenRepositoryInternal self = *this;
  return versionsFromListing(module, fetch).orElse([self, module, fetch] { return self.viaMetadata(module, fetch); });
}

// ---- SNAPSHOT resolution ----

Artifact MavenRepositoryInternal::actualSnapshotVersioningArtifact(const Module& module, const Version& version) const {
  Segments path = moduleVersionPath(module, version);
  path.push_back("maven-metadata.xml");
  return withChecksumsAndSignature(Artifact(urlFor(path), {}, {}, true, false, authentication_));
}

MavenRepositoryInternal::Lookup<core::SnapshotVersioning> MavenRepositoryInternal::snapshotVersioning(
    const Module& module, const Version& version, const Fetch& fetch) const {
  if (auto refused = refusedPath(moduleVersionPath(module, version))) return left<core::SnapshotVersioning>(*refused);
  return fetch(actualSnapshotVersioningArtifact(module, version)).flatMap([](const std::string& text) {
    return fromEither(readMetadata<core::SnapshotVersioning>(
        text, [](const util::Xml::Node& root) { return Pom::snapshotVersioning(root); }));
  });
}

MavenRepositoryInternal::Lookup<Project> MavenRepositoryInternal::findVersioning(
    const Module& module, const Version& version, const std::optional<Version>& versioningValue,
    const Fetch& fetch) const {
  return mapInPlace(fetchArtifactForModuleName(module, module.name().value(), version, versioningValue, fetch),
                    [version](const Project& project) {
                      if (project.version0() == version) return project;
                      return project.withActualVersionOpt0(version);
                    });
}

// ---- Project lookup ----

MavenRepositoryInternal::Lookup<Project> MavenRepositoryInternal::find(const Module& module, const Version& version,
                                                                       const Fetch& fetch) const {
  Lookup<Project> first = findVersioning(module, version, std::nullopt, fetch);
  if (!isSnapshot(version)) return first;
  MavenRepositoryInternal self = *this;
  auto retry = [self, module, version, fetch]() -> Lookup<Project> {
    return self.snapshotVersioning(module, version, fetch).flatMap([self, module, version, fetch](
                                                                       const core::SnapshotVersioning& versioning) {
      const core::Classifier& none = core::Classifier::empty();
      std::optional<Version> value = mavenVersioning(versioning, none, core::Extension::jar());
      if (!value) value = mavenVersioning(versioning, none, core::Extension::pom());
      if (!value) value = mavenVersioning(versioning, none, core::Extension::empty());
      if (!value) return left<Project>("No snapshot versioning value found");
      return self.findVersioning(module, version, value, fetch).map([versioning](const Project& project) {
        return project.withSnapshotVersioning(versioning);
      });
    });
  };
  // A failed retry keeps the first attempt's error.
  return first.leftFlatMap([retry](const std::string& firstError) {
    return retry().leftMap([firstError](const std::string&) { return firstError; });
  });
}

Artifact MavenRepositoryInternal::projectArtifact(const Segments& versionPath, const Version& version) const {
  bool changing = changing_.value_or(isSnapshot(version));
  return withChecksumsAndSignature(Artifact(urlFor(versionPath), {}, {}, changing, false, authentication_));
}

MavenRepositoryInternal::Lookup<Project> MavenRepositoryInternal::fetchArtifactForModuleName(
    const Module& module, const std::string& moduleName, const Version& version,
    const std::optional<Version>& versioningValue, const Fetch& fetch) const {
  const Segments versionPath = moduleVersionPath(module, version);
  const std::string fileVersion = versioningValue ? versioningValue->repr() : version.repr();
  auto pathFor = [&](const char* extension) {
    Segments path = versionPath;
    const std::string_view ext(extension);
    std::string file;
    file.reserve(moduleName.size() + fileVersion.size() + ext.size() + 2);
    file.append(moduleName).append(1, '-').append(fileVersion).append(1, '.').append(ext);
    path.push_back(std::move(file));
    return path;
  };
  const Segments pomPath = pathFor("pom");
  if (auto refused = refusedPath(pomPath)) return left<Project>(*refused);
  const Artifact basePom = projectArtifact(pomPath, version);
  // Read where the text arrives: no copy of it and no further job.
  auto pomProjectTask = [sax = useSaxParser_, module, version](const Artifact& pom, const Fetch& fetchPom) {
    return fetchPom(pom).flatMap([sax, module, version, url = pom.url()](const std::string& content) {
      try {
        return fromEither(readPom(content, sax));
      } catch (const util::XmlParseError& e) {
        // Still the parser's failure, which fails the task, but naming the POM it met.
        throw e.reading(module.repr() + ":" + version.repr() + " from " + Artifact::maskUserInfo(url));
      }
    });
  };
  // The module file's artifact is built only where it is looked for.
  if (!checkModule_) return pomProjectTask(basePom, fetch);
  const Artifact baseModule = projectArtifact(pathFor("module"), version);
  const Artifact pomArtifact = basePom.withExtra({{"check", baseModule}});
  auto pomTask = [pomProjectTask, pomArtifact, fetch]() { return pomProjectTask(pomArtifact, fetch); };
  const Artifact moduleArtifact = baseModule.withExtra({{"cache-errors", Artifact::apply("")}});
  const std::string moduleUrl = moduleArtifact.url();
  const std::string versionText = version.repr();
  return Lookup<Project>(fetch(moduleArtifact).run().flatMap(
      [module, versionText, moduleUrl, pomTask](const std::expected<std::string, std::string>& fetched) {
        if (fetched) return parseModule(module, versionText, *fetched, moduleUrl).run();
        std::string moduleError = fetched.error();
        return pomTask()
            .leftMap([moduleError](const std::string& pomError) { return moduleError + "\n" + pomError; })
            .run();
      }));
}

MavenRepositoryInternal::Lookup<Project> MavenRepositoryInternal::parseModule(const Module& module,
                                                                              const std::string& version,
                                                                              const std::string& content,
                                                                              const std::string& url) {
  using Either = std::expected<Project, std::string>;
  // Deferred so that a version shape or coordinate the conversion refuses fails this task.
  return Lookup<Project>(util::Task<Either>::delay([module, version, content, url]() -> Either {
    auto decoded = GradleModule::codec().decode(content);
    if (!decoded) return std::unexpected("Error reading " + Artifact::maskUserInfo(url) + ": " + decoded.error().message());
    Project project = decoded->project(GradleModule::Component(module.organization().value(), module.name().value(), version));
    return project.module() == module ? project : project.withModule(module);
  }));
}

MavenRepositoryInternal::Lookup<Project> MavenRepositoryInternal::parsePom(const std::string& content) const {
  using Either = std::expected<Project, std::string>;
  const bool sax = useSaxParser_;
  // Deferred so that a malformed document fails this task rather than its caller.
  return Lookup<Project>(util::Task<Either>::delay([content, sax]() -> Either { return readPom(content, sax); }));
}

std::expected<Project, std::string> MavenRepositoryInternal::readPom(const std::string& content, bool sax) {
  if (sax) {
    PomParser parser;
    util::compatibility::xmlParseSax(content, parser);
    auto fields = parser.takeFields();
    if (!fields) return std::unexpected(std::move(fields.error()));
    postProcessFields(*fields);
    return Project(std::move(*fields));
  }
  auto root = util::compatibility::xmlParseDom(content);
  if (!root) return std::unexpected(root.error());
  if ((*root)->label() != "project") return std::unexpected(std::string("Project definition not found"));
  auto project = Pom::project(**root);
  if (!project) return project;
  return postProcessProject(*project);
}

void MavenRepositoryInternal::postProcessFields(Project::Fields& fields) {
  static const os::NeverDestroyed<std::set<core::Configuration>> optionalFrom(
      {core::Configuration::empty(), core::Configuration::default_()});
  // The configurations are the same for every POM: the optional one is added to them once.
  static const os::NeverDestroyed<Project::Configurations> configurations([] {
    Project::Configurations c = defaultConfigurations();
    Pom::addOptionalConfiguration(c, *optionalFrom, core::Configuration::optional());
    return c;
  }());
  fields.configurations = *configurations;
  Pom::addOptionalDependencyCopies(fields, *optionalFrom, core::Configuration::optional());
}

std::expected<Project, std::string> MavenRepositoryInternal::postProcessProject(const Project& project) {
  // One copy of the parsed fields takes both changes.
  Project::Fields fields = project.fields();
  postProcessFields(fields);
  return Project(std::move(fields));
}

}  // namespace pelorand::maven
