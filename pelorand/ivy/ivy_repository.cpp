/*
 * Turns module coordinates into URLs through patterns, and runs descriptor reads, version listings
 * and artifact lists on those URLs. Coordinates become a list of variables, locateWith fills a
 * pattern with them or reports why it can't, and artifactFor wraps the URL for the caller's fetch
 * function, whose text becomes versions or a project. find0 stamps the project with the requested
 * version, and artifacts builds file URLs from that stamp. The fields don't change after
 * construction: the with methods build new records, which lets the listing pattern be cached.
 */
#include "pelorand/ivy/ivy_repository.h"

#include <algorithm>
#include <cstdio>

#include "pelorand/core/validation.h"
#include "pelorand/core/variant_error.h"
#include "pelorand/ivy/properties_pattern.h"
#include "pelorand/ivy/ivy_xml.h"
#include "pelorand/util/xml/xml_parse.h"
#include "pelorand/version/version_parse.h"

namespace pelorand::ivy {
namespace {

using core::Artifact;
using version::Version;

// Makes an already failed lookup, so that errors found before fetching have the same type as the
// fetch chain. R can't be deduced from the text, so callers name it.
template <class R>
util::EitherT<std::string, R> left(std::string text) {
  return util::EitherT<std::string, R>::FromEither::apply(std::unexpected(std::move(text)));
}

std::string invalid(std::string_view name, std::string_view value, std::string_view what) {
  return std::string(name) + " " + core::Validation::printable(value) + " contains invalid '" + std::string(what) + "'";
}

// Gives a printable form of the first refused character, or nothing when the value has none. An
// empty value passes.
std::optional<std::string> badCharacter(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' || c == '?' || c == '#') return std::string(1, c);
    // A nonzero n is the length in bytes of a control character starting at i, and its last byte
    // is the one escaped: value[i] when n is 1, value[i + 1] when n is 2.
    if (std::size_t n = core::Validation::controlAt(value, i)) return core::Validation::escapeCode(static_cast<unsigned char>(value[i + n - 1]));
  }
  return std::nullopt;
}

// The segment with "%2e" read as ".", when that makes "." or "..".
std::optional<std::string> dotSegment(std::string_view segment) {
  std::string decoded;
  for (std::size_t i = 0; i < segment.size();) {
    // The bound makes sure that all three characters exist, so a "%2" at the end of a segment is
    // copied as plain text.
    if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' &&
        (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
      decoded += '.';
      i += 3;
    } else {
      decoded += segment[i++];
    }
    // More than two characters can't equal "." or "..", so long segments stop early. ".%2E"
    // decodes to ".." and is reported; "%2e%2e%2e" reaches three dots and is not.
    if (decoded.size() > 2) return std::nullopt;
  }
  if (decoded == "." || decoded == "..") return decoded;
  return std::nullopt;
}

// Artifact types whose files end in ".jar".
std::string typeExtension(const std::string& type) {
  static constexpr std::string_view jarTypes[] = {"eclipse-plugin", "maven-plugin", "hk2-jar", "orbit",
                                                  "scala-jar",      "jar",          "bundle",  "doc",
                                                  "src",            "test-jar",     "ejb",     "ejb-client"};
  for (auto t : jarTypes) {
    if (t == type) return "jar";
  }
  // A type outside the table serves as its own extension: "zip" gives "zip", while "bundle" gives
  // "jar".
  return type;
}

// Lines that start with the prefix and end with "/", without the "/".
std::vector<std::string> split0(std::string_view text, char separator, std::string_view prefix) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The last piece needs no separator: at becomes text.size(), start becomes one more, and the
  // loop ends. With an empty prefix, "1.0/\n1.1/\nnotes.txt" gives "1.0" and "1.1", since the last
  // piece has no closing "/".
  while (start <= text.size()) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) at = text.size();
    auto piece = text.substr(start, at - start);
    if (!piece.empty() && piece.starts_with(prefix) && piece.ends_with('/')) {
      out.emplace_back(piece.substr(0, piece.size() - 1));
    }
    start = at + 1;
  }
  return out;
}

// The variables of a module's location (no revision without a version), as views with no map
// built: what one location needs. Stays where it is made, since the list points into it.
class ModuleVariables {
 public:
  ModuleVariables(const core::Module& module, const Version* version, std::string_view type,
                  std::string_view artifact, std::string_view ext, const std::optional<core::Classifier>& classifier)
      : orgPath_(module.organization().value()) {
    // Done before the list takes its view of orgPath_: "org.typelevel" becomes "org/typelevel",
    // one directory for each part.
    std::replace(orgPath_.begin(), orgPath_.end(), '.', '/');
    const std::string& organization = module.organization().value();
    list_.add("organization", organization);
    list_.add("organisation", organization);
    list_.add("orgPath", orgPath_);
    list_.add("module", module.name().value());
    list_.add("type", type);
    list_.add("artifact", artifact);
    list_.add("ext", ext);
    // Attributes come after the fixed names but before classifier and revision. In the map built
    // by variables, an attribute called "module" therefore replaces the module's name, while one
    // called "revision" gives way to the version when there is one.
    for (const auto& [name, value] : module.attributes()) list_.add(name, value);
    if (classifier) list_.add("classifier", classifier->value());
    if (version) list_.add("revision", version->repr());
  }
  // A copied list would still point into the orgPath_ of the object it was copied from, so copying
  // is ruled out.
  ModuleVariables(const ModuleVariables&) = delete;
  ModuleVariables& operator=(const ModuleVariables&) = delete;

  const Pattern::VariableList& list() const noexcept { return list_; }

 private:
  std::string orgPath_;
  Pattern::VariableList list_;
};

// `IvyRepository::locate` over a map of variables or a list of them.
template <class Variables>
std::expected<std::string, IvyRepository::LocationError> locateWith(const Pattern& pattern, const Variables& variables) {
  using LocationError = IvyRepository::LocationError;
  // Views into the variables, cleared on every use: kept by the thread to spare an allocation.
  thread_local std::vector<Pattern::Filled> filled;
  auto expanded = pattern.substituteVariables(variables, filled);
  // The refused flag stays false here. artifacts relies on the difference: it skips a file whose
  // pattern can't be filled, but throws for a refused value.
  if (!expanded) return std::unexpected(LocationError{std::move(expanded.error())});
  // Only substituted values are tested, so the pattern's own text may hold these characters.
  for (const auto& f : filled) {
    if (auto bad = badCharacter(f.value)) return std::unexpected(LocationError{invalid(f.name, f.value, *bad), true});
  }
  const std::string_view text = *expanded;
  // Segments are checked only after the pattern's constant start, so dots written there are left
  // alone. The minimum keeps the offset within the text.
  std::size_t start = std::min(pattern.constStart().size(), text.size());
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    // The expanded text is tested, not each value alone, because a value "." next to a constant
    // "." also makes "..".
    if (auto dots = dotSegment(text.substr(start, end - start))) {
      for (const auto& f : filled) {
        const std::size_t from = f.offset, to = f.offset + f.value.size();
        // An error is given only if a value overlaps the segment, so a dot segment written wholly
        // in the pattern passes. With the constant start "file:/repo/" (11 characters) and an
        // organization "..", the segment and the value both cover 11 to 13, and the value is
        // refused.
        if (from < end && to > start) return std::unexpected(LocationError{invalid(f.name, f.value, *dots), true});
      }
    }
    start = end + 1;
  }
  return std::move(*expanded);
}

// Rebuilds the module without the attributes whose names begin with "info.": "info.homepage" goes,
// "information" stays.
core::Module withoutInfoAttributes(const core::Module& module) {
  core::Module::AttributeMap kept;
  for (const auto& [name, value] : module.attributes()) {
    if (!name.starts_with("info.")) kept.emplace(name, value);
  }
  return core::Module::apply(module.organization(), module.name(), std::move(kept));
}

}  // namespace

// Equality, hash and text go through util::record, over the fields that recordShape lists in the
// header. The cached listing pattern isn't among them, so having computed it makes no difference
// to equality.
bool operator==(const IvyRepository& a, const IvyRepository& b) { return util::record::equal(a, b); }
bool IvyRepository::sameAs(const core::Repository& other) const { return util::record::sameAs(*this, other); }
std::int32_t IvyRepository::hashCode() const { return util::record::hash(*this); }
std::string IvyRepository::toString() const { return util::record::text(*this); }

std::shared_ptr<const IvyRepository> IvyRepository::apply(Pattern pattern, std::optional<Pattern> metadataPatternOpt,
                                                          std::optional<bool> changingOpt, bool withChecksums,
                                                          bool withSignatures, bool withArtifacts,
                                                          bool dropInfoAttributes,
                                                          std::optional<core::Authentication> authentication) {
  // versionsCheckHasModule is not a parameter, so a record made here has it true; another value
  // has to come through the Fields constructor.
  return std::make_shared<const IvyRepository>(Fields{
      .pattern = std::move(pattern),
      .metadataPatternOpt = std::move(metadataPatternOpt),
      .changingOpt = changingOpt,
      .withChecksums = withChecksums,
      .withSignatures = withSignatures,
      .withArtifacts = withArtifacts,
      .dropInfoAttributes = dropInfoAttributes,
      .authentication = std::move(authentication),
      .versionsCheckHasModule = true,
  });
}

std::shared_ptr<const IvyRepository> IvyRepository::fromPattern(Pattern pattern) {
  // There is no separate descriptor pattern, so metadataPattern falls back to this one, and
  // whether a file is changing is decided by its version.
  return apply(std::move(pattern), std::nullopt, std::nullopt, true, true, true, false, std::nullopt);
}

std::expected<std::shared_ptr<const IvyRepository>, std::string> IvyRepository::parse(std::string_view patternText,
                                                                                      const ParseOptions& options) {
  auto parsed = PropertiesPattern::parse(patternText);
  if (!parsed) return std::unexpected(parsed.error());
  // Both texts are parsed before any property is filled in, so a syntax error in the descriptor
  // pattern is reported ahead of a failed substitution in the main one.
  std::optional<PropertiesPattern> parsedMetadata;
  if (options.metadataPattern) {
    auto m = PropertiesPattern::parse(*options.metadataPattern);
    if (!m) return std::unexpected(m.error());
    parsedMetadata = std::move(*m);
  }
  auto pattern = parsed->substituteProperties(options.properties);
  if (!pattern) return std::unexpected(pattern.error());
  std::optional<Pattern> metadata;
  if (parsedMetadata) {
    auto m = parsedMetadata->substituteProperties(options.properties);
    if (!m) return std::unexpected(m.error());
    metadata = std::move(*m);
  }
  // Defaults come after the properties, and are applied to both patterns so that they stay in
  // step.
  if (options.substituteDefault) {
    pattern = pattern->substituteDefault();
    if (metadata) metadata = metadata->substituteDefault();
  }
  return apply(std::move(*pattern), std::move(metadata), options.changing, options.withChecksums,
               options.withSignatures, options.withArtifacts, options.dropInfoAttributes, options.authentication);
}

std::shared_ptr<const IvyRepository> IvyRepository::withPattern(Pattern pattern) const {
  // Copies the fields, not the record: the new record starts with an empty listing cache and
  // derives it from its own patterns. Carrying the cache over could list the old pattern's
  // directory.
  Fields f = f_;
  f.pattern = std::move(pattern);
  return std::make_shared<const IvyRepository>(std::move(f));
}
std::shared_ptr<const IvyRepository> IvyRepository::withMetadataPatternOpt(std::optional<Pattern> metadataPatternOpt) const {
  Fields f = f_;
  f.metadataPatternOpt = std::move(metadataPatternOpt);
  return std::make_shared<const IvyRepository>(std::move(f));
}
std::shared_ptr<const IvyRepository> IvyRepository::withAuthentication(
    std::optional<core::Authentication> authentication) const {
  Fields f = f_;
  f.authentication = std::move(authentication);
  return std::make_shared<const IvyRepository>(std::move(f));
}

std::optional<Pattern> IvyRepository::patternUpTo(const Pattern::Chunk& chunk) const {
  const auto& chunks = metadataPattern().chunks();
  // Only top-level chunks are compared, so a variable inside an optional group isn't found and the
  // result is empty. For "file:/repo/[module]/[revision]/ivy.xml" and "[revision]", the chunks up
  // to the "/" after "[module]" are kept. If the chunk comes first, the result is an empty
  // pattern, not nullopt.
  auto it = std::find(chunks.begin(), chunks.end(), chunk);
  if (it == chunks.end()) return std::nullopt;
  return Pattern(Pattern::Chunks(chunks.begin(), it));
}

const std::optional<Pattern>& IvyRepository::revisionListingPatternOpt() const {
  return listingPattern_.get([this] { return patternUpTo(Pattern::Var("revision")); });
}

IvyRepository::Variables IvyRepository::orgVariables(const std::string& organization) {
  std::string path = organization;
  std::replace(path.begin(), path.end(), '.', '/');
  return {{"organization", organization}, {"organisation", organization}, {"orgPath", std::move(path)}};
}

IvyRepository::Variables IvyRepository::variables(const core::Module& module,
                                                  const std::optional<version::Version>& version,
                                                  const std::string& type, const std::string& artifact,
                                                  const std::string& ext,
                                                  const std::optional<core::Classifier>& classifier) {
  // The list only holds views into the arguments and vars, so the values are copied into strings
  // before returning.
  const ModuleVariables vars(module, version ? &*version : nullptr, type, artifact, ext, classifier);
  // In the order added, so that a later value of a name replaces an earlier one.
  Variables out;
  vars.list().forEach([&out](std::string_view name, std::string_view value) {
    out.insert_or_assign(std::string(name), std::string(value));
  });
  return out;
}

Artifact IvyRepository::artifactFor(std::string url, bool changing, bool cacheErrors) const {
  Artifact::Extra extra;
  // Errors are marked as cacheable by an entry under this key, whose artifact has an empty URL.
  // listing asks for it; find0 and artifacts don't.
  if (cacheErrors) extra.emplace("cache-errors", Artifact("", {}, {}, false, false, std::nullopt));
  return Artifact(std::move(url), {}, std::move(extra), changing, false, f_.authentication);
}

// Drops the refused flag, which listing has no use for, since either kind of error ends its
// lookup.
std::expected<std::string, std::string> IvyRepository::location(const Pattern& pattern, const Variables& variables) {
  auto located = locate(pattern, variables);
  if (!located) return std::unexpected(std::move(located.error().message));
  return std::move(*located);
}

std::expected<std::string, IvyRepository::LocationError> IvyRepository::locate(const Pattern& pattern,
                                                                              const Variables& variables) {
  return locateWith(pattern, variables);
}

IvyRepository::Lookup<IvyRepository::ListingValue> IvyRepository::listing(const std::optional<Pattern>& listingPattern,
                                                                         const std::string& listingName,
                                                                         const Variables& variables,
                                                                         const Fetch& fetch,
                                                                         const std::string& prefix) const {
  // Having no directory to list is a success without a value, not an error; fetchVersions turns it
  // into an empty listing.
  if (!listingPattern) return Lookup<ListingValue>::point(std::nullopt);
  auto url = location(*listingPattern, variables);
  if (!url) return left<ListingValue>(url.error());
  // The cut pattern must end at a directory. "[module]-[revision]/ivy.xml" is cut to "[module]-",
  // which names only the start of an entry and ends in this error.
  if (!url->ends_with('/')) {
    return left<ListingValue>("Don't know how to list " + listingName + " of " + metadataPattern().string());
  }
  // The listing is read from a ".links" name inside the directory: "file:/repo/foo/" gives
  // "file:/repo/foo/.links". It is marked as changing because new versions can appear.
  auto artifact = artifactFor(*url + ".links", true, true);
  // url and prefix are captured by value because the callback may run after this call has
  // returned.
  return fetch(artifact).map([url = *url, prefix](const std::string& content) -> ListingValue {
    std::vector<std::string> entries;
    for (auto& e : split0(content, '\n', prefix)) {
      if (e != "." && e != "..") entries.push_back(std::move(e));
    }
    return std::pair(url, std::move(entries));
  });
}

IvyRepository::Lookup<IvyRepository::AvailableValue> IvyRepository::availableVersions(const core::Module& module,
                                                                                     const Fetch& fetch,
                                                                                     const std::string& prefix) const {
  // Artifact name and extension are the ones find0 uses, so that the listed directory is the one
  // where descriptors are looked up. There is no version yet, hence no "revision".
  auto vars = variables(module, std::nullopt, "ivy", "ivy", "xml", std::nullopt);
  return listing(revisionListingPatternOpt(), "revisions", vars, fetch, prefix)
      .map([](const ListingValue& value) -> AvailableValue {
        if (!value) return std::nullopt;
        std::vector<Version> versions;
        for (const auto& entry : value->second) {
          // Entries that don't parse as a version are skipped without failing the listing, since a
          // directory may hold other things.
          if (auto v = version::VersionParse::version(entry)) versions.push_back(std::move(*v));
        }
        return std::pair(value->first, std::move(versions));
      });
}

IvyRepository::Lookup<core::VersionListing> IvyRepository::fetchVersions(const core::Module& module,
                                                                        const Fetch& fetch) const {
  return availableVersions(module, fetch, "").map([](const AvailableValue& value) {
    // Without a listing the origin is empty; a listing with no versions keeps its directory URL.
    // The empty case must return before front() is called below.
    if (!value) return core::VersionListing{core::Versions::empty(), ""};
    const auto& [origin, found] = *value;
    if (found.empty()) return core::VersionListing{core::Versions::empty(), origin};
    const Version* latest = &found.front();
    const Version* release = nullptr;
    for (const auto& v : found) {
      // Both pointers refer into found, and on a tie the earlier entry stays. For 1.0,
      // 1.2-SNAPSHOT and 1.1, latest ends at 1.2-SNAPSHOT and release at 1.1.
      if (v.compare(*latest) > 0) latest = &v;
      if (!isSnapshot(v.repr()) && (!release || v.compare(*release) > 0)) release = &v;
    }
    // If all versions are snapshots, release is the version with empty text.
    return core::VersionListing{core::Versions(*latest, release ? *release : Version(""), found, std::nullopt), origin};
  });
}

IvyRepository::Lookup<core::VersionListing> IvyRepository::versions(const core::Module& module,
                                                                   const Fetch& fetch) const {
  return fetchVersions(module, fetch);
}

IvyRepository::Lookup<core::LookupResult> IvyRepository::find0(const core::Module& module, const Version& version,
                                                              const Fetch& fetch) const {
  const ModuleVariables vars(module, &version, core::Type::ivy().value(), "ivy", "xml", std::nullopt);
  auto url = locateWith(metadataPattern(), vars.list());
  if (!url) return left<core::LookupResult>(std::move(url.error().message));
  // An explicit setting wins; otherwise "1.0-SNAPSHOT" is changing and "1.0" is not.
  const bool changing = f_.changingOpt.value_or(isSnapshot(version.repr()));
  const auto artifact = Repository::ArtifactExtensions::withDefaults(artifactFor(std::move(*url), changing, false),
                                                                     f_.withChecksums, f_.withSignatures);
  // The callback and the result hold this pointer, so the repository outlives the caller's own
  // reference to it.
  auto self = std::static_pointer_cast<const IvyRepository>(this->self());
  return fetch(artifact).flatMap([self, version](const std::string& text) -> Lookup<core::LookupResult> {
    auto root = util::compatibility::xmlParseDom(text);
    if (!root) return left<core::LookupResult>(root.error());
    // Well-formed XML with another root is rejected here, before it is read as a project.
    if ((*root)->label() != "ivy-module") return left<core::LookupResult>("Module definition not found");
    auto project = IvyXml::project(**root);
    if (!project) return left<core::LookupResult>(project.error());
    core::Project result = std::move(*project);
    // The project's module and those of its dependencies are stripped together, so that both name
    // modules in the same way.
    if (self->dropInfoAttributes()) {
      result = result.withModule(withoutInfoAttributes(result.module()));
      core::Project::Dependencies dependencies;
      dependencies.reserve(result.dependencies0().size());
      for (const auto& [variant, dependency] : result.dependencies0()) {
        dependencies.emplace_back(variant, dependency.withModule(withoutInfoAttributes(dependency.module())));
      }
      result = result.withDependencies0(std::move(dependencies));
    }
    // Records the version that was asked for, even if the descriptor states another. artifacts
    // fills "[revision]" from it, so files are looked up under the same revision as the
    // descriptor.
    result = result.withActualVersionOpt0(version);
    return Lookup<core::LookupResult>::point(core::LookupResult{self, std::move(result)});
  });
}

core::ArtifactList IvyRepository::artifacts(const core::Dependency& dependency, const core::Project& project,
                                            const std::optional<std::vector<core::Classifier>>& classifiers) const {
  if (!f_.withArtifacts) return {};
  const auto& wanted = dependency.publication();
  std::vector<core::Publication> retained;

  // A publication passes if it is in the "all" configuration, in the one the dependency selects,
  // or in one that allConfigurations lists for the selected one. If "runtime" lists "compile", a
  // dependency on "runtime" also gets the "compile" publications. A variant without a
  // configuration fails.
  auto passesConfiguration = [&](const core::Variant& variant) {
    const auto* c = variant.configuration();
    if (!c) return false;
    const auto& conf = c->configuration();
    if (conf == core::Configuration::all()) return true;
    auto d = dependency.variantSelector().asConfiguration();
    if (!d) return false;
    if (conf == *d) return true;
    const auto& closure = project.allConfigurations();
    auto it = closure.find(*d);
    return it != closure.end() && it->second.contains(conf);
  };

  // The first matching case decides. Explicit classifiers override whatever the dependency's
  // publication says and ignore configurations; an empty list therefore selects nothing.
  if (classifiers) {
    for (const auto& [variant, p] : project.publications0()) {
      if (std::find(classifiers->begin(), classifiers->end(), p.classifier()) != classifiers->end()) retained.push_back(p);
    }
  } else if (!wanted.name().empty()) {
    // A named publication is taken as requested, without looking it up in the project. The type is
    // settled first because the extension derives from it: no type gives "jar", and "bundle"
    // without an extension also gives "jar".
    auto p = wanted.type().value().empty() ? wanted.withType(core::Type::jar()) : wanted;
    if (p.ext().value().empty()) p = p.withExt(core::Extension(typeExtension(p.type().value())));
    retained.push_back(p);
  } else if (!wanted.classifier().value().empty()) {
    for (const auto& [variant, p] : project.publications0()) {
      if (p.classifier() == wanted.classifier()) retained.push_back(p);
    }
  } else if (!wanted.type().value().empty()) {
    const auto& type = wanted.type().value();
    for (const auto& [variant, p] : project.publications0()) {
      if (!passesConfiguration(variant)) continue;
      const bool byType = p.type().value() == type;
      // Lets a request by extension find the main file of a project with special packaging: with
      // packaging "bundle", a publication of type "bundle" and extension "jar" matches the wanted
      // type "jar".
      const bool byExt = p.ext().value() == type && project.packagingOpt() && *project.packagingOpt() == p.type();
      if (byType || byExt) retained.push_back(p);
    }
  } else {
    for (const auto& [variant, p] : project.publications0()) {
      // Only this default case treats a variant without a configuration as an error; the request
      // by type merely skips it.
      if (!variant.configuration()) throw IvyCannotHappen();
      if (passesConfiguration(variant)) retained.push_back(p);
    }
  }

  // A publication listed under several configurations was retained once for each. The first one
  // stays, which keeps the project's order.
  std::vector<core::Publication> unique;
  for (const auto& p : retained) {
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(p);
  }

  const bool changing = f_.changingOpt.value_or(isSnapshot(project.version0().repr()));
  core::ArtifactList out;
  for (const auto& p : unique) {
    // An empty classifier is passed as absent, so the variable is undefined instead of being
    // filled with empty text.
    std::optional<core::Classifier> classifier;
    if (!p.classifier().value().empty()) classifier = p.classifier();
    const ModuleVariables vars(dependency.module(), &project.actualVersion0(), p.type().value(), p.name(),
                               p.ext().value(), classifier);
    auto url = locateWith(f_.pattern, vars.list());
    if (!url && url.error().refused) {
      // Leaving the file out would let a fetch succeed without it.
      throw core::DependencyError("Cannot list the files of " + dependency.module().repr() + ":" +
                                  project.actualVersion0().repr() + ": " + url.error().message);
    }
    // Refusals have already thrown, so what remains is a pattern that couldn't be filled for this
    // publication.
    if (!url) continue;
    out.emplace_back(p, Repository::ArtifactExtensions::withDefaults(artifactFor(std::move(*url), changing, false),
                                                                     f_.withChecksums, f_.withSignatures));
  }
  return out;
}

}  // namespace pelorand::ivy
