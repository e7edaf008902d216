// The files of a resolved dependency: the POM-described artifacts named by the type tables,
// and the published files of a selected Gradle variant.
#include <algorithm>
#include <map>
#include <utility>

#include "pelorand/core/variant_error.h"
#include "pelorand/maven/maven_attributes.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/util/text/ascii.h"
#include "pelorand/util/uri/uri_reference.h"

namespace pelorand::maven {

using core::Artifact;
using core::Classifier;
using core::Extension;
using core::Project;
using core::Publication;
using core::Repository;
using core::Type;

namespace {

using PackagingMap = std::map<std::pair<Classifier, Extension>, Type>;

// Pairs a publication with whether its file is optional. The flag stays apart from the publication
// so that duplicates can be found by publication alone and their flags combined.
struct Flagged {
  Publication publication;
  bool optional;
};

// Whether a URL path holds a "." or ".." segment.
bool holdsDotSegment(std::string_view path) {
  // Compares whole segments: "/../a" splits into "", ".." and "a" and returns true, while "/..a"
  // returns false. The last segment ends at the end of the path, and start then moves past the
  // size, which ends the loop, also for an empty path.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Lists the files of a dependency that the POM describes. For a selector by attributes it shares
// the work with moduleArtifacts: a project with variants gives nothing here, and one without
// variants gives nothing there, so no file is listed by both.
core::ArtifactList MavenRepositoryInternal::artifacts(
    const core::Dependency& dependency, const Project& project,
    const std::optional<std::vector<Classifier>>& overrideClassifiers) const {
  // A relocated project stands for another module, so no files are listed under these coordinates.
  if (project.relocated()) return {};
  const core::VariantSelector& selector = dependency.variantSelector();
  if (const auto* byConfiguration = selector.configurationBased()) {
    return artifacts0(dependency, project, byConfiguration->configuration() == core::Configuration::test(),
                      overrideClassifiers);
  }
  if (!project.variants().empty()) return {};
  // Reached when the selector is not by configuration, and relies on it then being by attributes,
  // as the pointer is used unchecked. Attributes equivalent to the test configuration ask for test
  // files just as the configuration itself does.
  auto equivalent = selector.attributesBased()->equivalentConfiguration();
  return artifacts0(dependency, project, equivalent && *equivalent == core::Configuration::test(), overrideClassifiers);
}

// Works in two steps: it first chooses publications, either the defaults or those for the
// overriding classifiers, and then turns each into an artifact through artifactOf.
core::ArtifactList MavenRepositoryInternal::artifacts0(
    const core::Dependency& dependency, const Project& project, bool test,
    const std::optional<std::vector<Classifier>>& overrideClassifiers) const {
  // Holds at most one entry, from the classifier and extension of the project's packaging to that
  // packaging. If a packaging p has no default classifier and the extension jar, the plain jar is
  // then given type p instead of jar.
  PackagingMap packaging;
  if (project.packagingOpt()) {
    const Type& p = *project.packagingOpt();
    packaging.emplace(std::pair{MavenAttributes::typeDefaultClassifier(p), MavenAttributes::typeExtension(p)}, p);
  }
  // A setting on the repository wins; without one, just snapshot versions count as changing.
  const bool changing = changing_.value_or(isSnapshot(project.actualVersion0()));

  // The file of a publication. A segment that must not go into a URL fails the dependency
  // rather than leaving the file out, so that a fetch never succeeds without it.
  auto artifactOf = [&](const Publication& publication) -> Artifact {
    std::optional<version::Version> versioning;
    if (project.snapshotVersioning()) {
      versioning = mavenVersioning(*project.snapshotVersioning(), publication.classifier(),
                                   MavenAttributes::typeExtension(publication.type()));
    }
    // The folder keeps the project's actual version, while the file name takes the snapshot's own
    // version when one is found for this classifier and extension. For lib at 1.0 with classifier
    // sources and extension jar the name is lib-1.0-sources.jar.
    Segments path = moduleVersionPath(dependency.module(), project.actualVersion0());
    std::string file = project.module().name().value() + "-" +
                       (versioning ? versioning->repr() : project.actualVersion0().repr());
    if (!publication.classifier().value().empty()) file += "-" + publication.classifier().value();
    file += "." + publication.ext().value();
    path.push_back(std::move(file));
    if (auto refused = refusedPath(path)) {
      throw core::DependencyError("Cannot list the files of " + dependency.module().repr() + ":" +
                                  project.actualVersion0().repr() + ": " + *refused);
    }
    Artifact bare(urlFor(path), {}, {}, changing, true, authentication_);
    return Repository::ArtifactExtensions::withDefaults(bare, true, true);
  };

  // Built once, before any publication is chosen, and attached to each artifact below. A path that
  // is refused therefore throws even when the list of publications would be empty.
  const Artifact pom =
      artifactOf(Publication::apply(dependency.module().name().value(), Type("pom"), Extension("pom"), Classifier::empty()));

  const Publication& own = dependency.publication();
  // Filled on the first call of defaultPublications and reused after that, since an override list
  // may never need the defaults or may need them more than once.
  std::optional<std::vector<Flagged>> defaults;
  auto defaultPublications = [&]() -> const std::vector<Flagged>& {
    if (defaults) return *defaults;
    const std::string name = own.name().empty() ? dependency.module().name().value() : own.name();
    // Two degrees of emptiness matter. Without a type or classifier the packaging's own file is
    // added as required; when name and extension are empty too, nothing specific was asked for and
    // the jar guesses become optional.
    const bool attributesEmpty = own.type().value().empty() && own.classifier().value().empty();
    const bool wholeEmpty = attributesEmpty && own.name().empty() && own.ext().value().empty();
    std::vector<Flagged> entries;
    if (attributesEmpty && project.packagingOpt()) {
      const Type& p = *project.packagingOpt();
      entries.push_back({Publication::apply(name, p, MavenAttributes::typeExtension(p),
                                            MavenAttributes::typeDefaultClassifier(p)),
                         false});
    }
    // A requested type is the sole candidate. Otherwise jar is tried, and test-jar as well for the
    // test configuration.
    std::vector<std::pair<Type, Extension>> candidates;
    const bool hasType = !own.type().value().empty();
    if (hasType) {
      candidates.emplace_back(own.type(), own.ext());
    } else {
      candidates.emplace_back(Type("jar"), Extension::empty());
      if (test) candidates.emplace_back(Type("test-jar"), Extension::empty());
    }
    for (const auto& [t, e] : candidates) {
      Extension extension = e.value().empty() ? MavenAttributes::typeExtension(t) : e;
      Classifier classifier =
          own.classifier().value().empty() ? MavenAttributes::typeDefaultClassifier(t) : own.classifier();
      Type type = t;
      // A type that was not requested is worked out from classifier and extension: the packaging
      // first, then the default tables, and last the extension's own text.
      if (!hasType) {
        auto fromPackaging = packaging.find({classifier, extension});
        if (fromPackaging != packaging.end()) {
          type = fromPackaging->second;
        } else if (auto byDefault = MavenAttributes::classifierExtensionDefaultTypeOpt(classifier, extension)) {
          type = *byDefault;
        } else {
          type = Type(extension.value());
        }
      }
      entries.push_back({Publication::apply(name, type, extension, classifier), wholeEmpty});
    }
    // One publication, optional only when every entry of it is.
    std::vector<Flagged> distinct;
    // With packaging jar and nothing specific asked for, the jar appears twice, required from the
    // packaging and optional from the guess. The two merge into one entry, and false && true
    // leaves it required. The order of first appearance is kept.
    for (const auto& entry : entries) {
      auto same = std::find_if(distinct.begin(), distinct.end(),
                               [&](const Flagged& f) { return f.publication == entry.publication; });
      if (same == distinct.end()) {
        distinct.push_back(entry);
      } else {
        same->optional = same->optional && entry.optional;
      }
    }
    defaults = std::move(distinct);
    return *defaults;
  };

  std::vector<Flagged> publications;
  if (!overrideClassifiers) {
    publications = defaultPublications();
  } else {
    // The dependency's own classifier brings the default publications. Another one brings a jar
    // with that classifier, marked optional because nothing here shows that the module has such a
    // file. With an empty own classifier, the list "", "sources" gives the defaults followed by an
    // optional sources jar.
    for (const auto& c : *overrideClassifiers) {
      if (c == own.classifier()) {
        const auto& all = defaultPublications();
        publications.insert(publications.end(), all.begin(), all.end());
        continue;
      }
      Type type("jar");
      auto fromPackaging = packaging.find({c, Extension::jar()});
      if (fromPackaging != packaging.end()) {
        type = fromPackaging->second;
      } else if (auto byDefault = MavenAttributes::classifierExtensionDefaultTypeOpt(c, Extension::jar())) {
        type = *byDefault;
      }
      publications.push_back({Publication::apply(dependency.module().name().value(), type, Extension::jar(), c), true});
    }
  }

  core::ArtifactList out;
  out.reserve(publications.size());
  for (const auto& [publication, optional] : publications) {
    Artifact artifact = artifactOf(publication);
    Artifact::Extra extra = artifact.extra();
    // The POM travels with each file under the key "metadata", replacing an entry of that name if
    // there is one.
    extra.insert_or_assign("metadata", pom);
    out.emplace_back(publication, artifact.withExtra(std::move(extra)).withOptional(optional));
  }
  return out;
}

// Lists the files published by the variant that best answers the requested attributes. Selectors
// by configuration and projects without variants give an empty list, as artifacts() deals with
// those.
MavenRepositoryInternal::VariantArtifacts MavenRepositoryInternal::moduleArtifacts(
    const core::Dependency& dependency, const Project& project,
    const std::optional<core::VariantSelector::AttributesBased>& overrides) const {
  const auto* byAttributes = dependency.variantSelector().attributesBased();
  if (byAttributes == nullptr) return {};
  const core::VariantSelector::AttributesBased requested =
      *byAttributes + (overrides ? *overrides : core::VariantSelector::AttributesBased::empty());
  if (project.variants().empty()) return {};
  auto selected = project.variantFor(requested);
  // Without overrides, a dependency that matches no variant is an error. With overrides the caller
  // asks for something extra that a module may lack, so a miss just gives no files.
  if (!selected) {
    if (!overrides) throw selected.error();
    return {};
  }
  auto publications = project.variantPublications().find(core::Variant(*selected));
  if (publications == project.variantPublications().end()) return {};

  // Publication URLs are resolved against the version's folder. A relative reference replaces what
  // follows the base's last slash, so the base has to end with one for "lib-1.0.jar" to land
  // inside that folder.
  const std::string baseText = urlFor(moduleVersionPath(dependency.module(), project.actualVersion0()), true);
  const std::string where = " of " + dependency.module().repr() + ":" + project.actualVersion0().repr();
  auto base = util::UriReference::parse(baseText);
  if (!base) {
    throw core::DependencyError("Invalid repository URL " + maskedUrl(baseText) + where + ": " + base.error());
  }
  // Compared without regard to case, as URL schemes are. It decides below whether an absolute
  // file: URL is acceptable.
  const bool fileRepository = util::ascii::toLower(root_.substr(0, 5)) == "file:";
  // One artifact per publication, in the variant's order. A single publication that is refused
  // throws, so no partial list is returned.
  VariantArtifacts out;
  for (const auto& publication : publications->second) {
    auto reference = util::UriReference::parse(publication.url());
    if (!reference) {
      throw core::DependencyError("Invalid publication URL " + maskedUrl(publication.url()) + where + ": " +
                                  reference.error());
    }
    // A reference without a scheme takes it from the repository's URL during resolution, so just
    // those that bring their own are checked here.
    if (reference->scheme()) {
      // Files published by a downloaded module file may only point where the cache fetches
      // from: the web, or this folder tree for a file repository.
      const std::string scheme = util::ascii::toLower(*reference->scheme());
      if (scheme != "http" && scheme != "https" && !(scheme == "file" && fileRepository)) {
        throw core::DependencyError("Unsupported URL scheme " + scheme + " in publication URL " +
                                    maskedUrl(publication.url()) + where);
      }
    }
    // With a folder ending in a/b/lib/1.0/, the reference "../2/b.jar" becomes a/b/lib/2/b.jar.
    // The segment check below needs this resolved path, since a ".." that resolution removes is
    // legitimate.
    const util::UriReference resolved = reference->resolvedAgainst(*base);
    const std::string url = resolved.toAsciiString();
    // A "../" that climbs above the host's root survives resolution; no cache path maps it.
    if (holdsDotSegment(resolved.path())) {
      throw core::DependencyError("Publication URL " + maskedUrl(publication.url()) + where + " leads to " +
                                  maskedUrl(url) + ", a path with a \".\" or \"..\" segment");
    }
    out.emplace_back(publication, Artifact(url, {}, {}, false, false, std::nullopt));
  }
  return out;
}

}  // namespace pelorand::maven
