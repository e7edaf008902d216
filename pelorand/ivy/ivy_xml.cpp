/*
 * Turns the element tree of an Ivy descriptor into a core::Project. project() drives the work: it
 * reads the coordinates first, because nothing else matters without them, then gathers the
 * section-wide exclusions and overrides and hands them to dependencies(), which multiplies
 * configuration pairs by artifacts. Configurations are read before publications, since their list
 * decides how artifacts are spread out. No state is kept between calls apart from constant empty
 * values. Failures travel upwards as text in std::expected, and the size limits are checked on
 * counts before the entries concerned are built.
 */
#include "pelorand/ivy/ivy_xml.h"

#include "pelorand/core/dependency.h"
#include "pelorand/core/dependency_management.h"
#include "pelorand/core/info.h"
#include "pelorand/core/validation.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/text/ascii.h"

namespace pelorand::ivy {
namespace {

using core::Configuration;
using util::Xml::Node;
using util::Xml::NodePtr;

std::vector<NodePtr> childrenNamed(const Node& node, std::string_view label) {
  std::vector<NodePtr> out;
  for (auto& child : node.children()) {
    if (child->isElement() && child->label() == label) out.push_back(std::move(child));
  }
  return out;
}

NodePtr firstChild(const Node& node, std::string_view label) {
  for (auto& child : node.children()) {
    if (child->isElement() && child->label() == label) return child;
  }
  return nullptr;
}

std::optional<std::string> attr(const Node& node, std::string_view name) {
  auto value = node.attribute(name);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Cut at every separator, empty pieces kept except those at the end.
std::vector<std::string_view> split(std::string_view text, char separator) {
  // Text without a separator comes back whole, even when empty, so "" gives one empty piece while
  // ";" cut at ';' gives none. Callers depend on this difference: an empty mapping text still
  // yields a pair, and extends="" still yields one parent with an empty name.
  if (text.find(separator) == std::string_view::npos) return {text};
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Keyed by the name without its prefix, so e:scalaVersion="2.13" becomes scalaVersion -> 2.13.
// Attributes from other namespaces are left out.
std::map<std::string, std::string> extraAttributes(const Node& node) {
  std::map<std::string, std::string> out;
  for (auto& [name, value] : node.attributesFromNamespace(IvyXml::kExtraNamespace)) out[name] = value;
  return out;
}

// "module" wins over "name" when both are present, and an element with neither matches any module
// through "*". Shared by exclude() and override0(), so both elements follow the same rule.
std::string moduleNameAttr(const Node& node) {
  if (auto m = attr(node, "module")) return *m;
  if (auto n = attr(node, "name")) return *n;
  return "*";
}

// Gathers the flat entries by configuration, so that several exclude elements naming the same
// configuration end up in one set.
IvyXml::ExclusionMap group(const std::vector<IvyXml::Exclusion>& entries) {
  IvyXml::ExclusionMap out;
  for (const auto& [conf, pair] : entries) out[conf].insert(pair);
  return out;
}

// The result refers either into the map or to a shared empty set, so it stays valid only while the
// map lives and the entry is kept. Lookup goes through find() rather than operator[], which would
// need a mutable map and add empty entries.
const core::ExclusionSet& entryOf(const IvyXml::ExclusionMap& map, const Configuration& conf) {
  static const os::NeverDestroyed<core::ExclusionSet> none;
  auto it = map.find(conf);
  return it == map.end() ? *none : it->second;
}

std::string tooManyEntries(std::string_view what) {
  return std::string(what) + " expand to more than " + std::to_string(IvyXml::kMaxEntries) +
         " entries; descriptor not read";
}

std::string tooManyCarried() {
  return "Dependencies carry more than " + std::to_string(IvyXml::kMaxCarried) +
         " overrides and exclusions in all; descriptor not read";
}

// The error is either the lookup's own text for a missing attribute or the coordinate check's.
// What it means is up to the caller: info() fails the descriptor with it, whereas dependencies()
// merely skips a dependency whose "rev" fails.
[[nodiscard]] std::expected<std::string, std::string> required(const Node& node, std::string_view name) {
  auto value = node.attribute(name);
  if (!value) return value;
  return core::Validation::validateCoordinate(*value, name);
}

// A dependency's organisation or name: none when the attribute is absent (the dependency is
// left out), the check's error when it could climb out of or split a repository path (the
// descriptor fails, as a POM does), else the value.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> dependencyCoordinate(const Node& node,
                                                                                         std::string_view name) {
  auto value = node.attribute(name);
  if (!value) return std::nullopt;
  // The prefix goes into the error text, which tells a refused dependency ("dependency org a/b
  // contains invalid '/'") from a refused coordinate of the descriptor itself.
  auto checked = core::Validation::validateCoordinate(*value, "dependency " + std::string(name));
  if (!checked) return std::unexpected(std::move(checked).error());
  return std::optional(std::move(*checked));
}

// The from-pieces and to-pieces of each ';' group of a mapping text, untrimmed.
using MappingGroups = std::vector<std::pair<std::vector<std::string_view>, std::vector<std::string_view>>>;

// The pieces are views, so the text must outlive the returned groups. A group without an arrow
// maps to the default runtime configuration: "a,b->c;d" gives {a,b} to {c} and {d} to that
// default.
MappingGroups mappingGroups(std::string_view text) {
  MappingGroups out;
  for (auto groupText : split(text, ';')) {
    std::string_view left = groupText, right = Configuration::defaultRuntime().value();
    // Only the first arrow divides a group, so "a->b->c" maps a to "b->c". An arrow with nothing
    // after it leaves an empty right side, which does not fall back to the default.
    if (auto at = groupText.find("->"); at != std::string_view::npos) {
      left = groupText.substr(0, at);
      right = groupText.substr(at + 2);
    }
    out.emplace_back(split(left, ','), split(right, ','));
  }
  return out;
}

// How many pairs the groups give, counted without building them.
std::size_t mappingPairCount(const MappingGroups& groups) {
  std::size_t n = 0;
  for (const auto& [froms, tos] : groups) n += froms.size() * tos.size();
  return n;
}

// Builds the pairs in text order, with the from side as the outer loop: "a,b->c,d" gives a->c,
// a->d, b->c, b->d. The number of pairs is exactly mappingPairCount() of the same groups, which is
// what lets dependencies() check the size beforehand. Trimming happens here, after the cut, so a
// blank piece becomes an empty configuration name and still counts.
IvyXml::Mapping pairsOf(const MappingGroups& groups) {
  IvyXml::Mapping out;
  for (const auto& [froms, tos] : groups) {
    for (auto from : froms) {
      for (auto to : tos) {
        out.emplace_back(Configuration(util::ascii::trimSpaceAndControls(from)),
                         Configuration(util::ascii::trimSpaceAndControls(to)));
      }
    }
  }
  return out;
}

}  // namespace

// dependencies() runs these two steps separately so that it can count the pairs before building
// them.
IvyXml::Mapping IvyXml::mappings(std::string_view text) { return pairsOf(mappingGroups(text)); }

std::vector<IvyXml::Exclusion> IvyXml::exclude(const Node& node) {
  core::Organization org(attr(node, "org").value_or("*"));
  core::ModuleName name(moduleNameAttr(node));
  std::vector<Exclusion> out;
  auto conf = attr(node, "conf");
  // A missing or empty "conf" excludes the module in all configurations. A text of separators
  // alone, such as ",", is neither: it splits into no pieces and the element then excludes
  // nothing. Pieces are not trimmed, so " test" does not match the configuration "test".
  if (conf && !conf->empty()) {
    for (auto piece : split(*conf, ',')) out.emplace_back(Configuration(piece), core::ExclusionPair(org, name));
  } else {
    out.emplace_back(Configuration::all(), core::ExclusionPair(org, name));
  }
  return out;
}

// Without a revision there is nothing to override with, so the element yields nothing and
// project() passes over it. A missing organisation or module becomes "*".
std::optional<IvyXml::Override> IvyXml::override0(const Node& node) {
  auto rev = attr(node, "rev");
  if (!rev || rev->empty()) return std::nullopt;
  return Override(core::Organization(attr(node, "org").value_or("*")), core::ModuleName(moduleNameAttr(node)),
                  version::VersionConstraint(*rev));
}

// The extension follows the type, but not the other way round: type="source" alone gives the
// extension "source", while ext="zip" alone keeps the type "jar".
core::Publication IvyXml::publication(const Node& node) {
  std::string type = attr(node, "type").value_or(core::Type::jar().value());
  std::string ext = attr(node, "ext").value_or(type);
  return core::Publication::apply(attr(node, "name").value_or(""), core::Type(type), core::Extension(ext),
                                  core::Classifier(attr(node, "classifier").value_or("")));
}

std::expected<core::Project::Dependencies, std::string> IvyXml::dependencies(const Node& node,
                                                                            const ExclusionMap& globalExcludes,
                                                                            const ExclusionFilter& filter,
                                                                            const core::Overrides& overrides) {
  core::Project::Dependencies out;
  // Mapping pairs times artifacts, before the exclusion filter: what the entries can come to.
  std::size_t entries = 0;
  // Every entry carries the overrides and its exclusions, whole in its text form; counted
  // per entry as all overrides and every global and own exclusion pair of its element.
  std::size_t carried = 0;
  // Sums the exclusion pairs over the configurations of a map. The limit uses this sum rather than
  // the merged set of an entry, so a pair listed both globally and on the dependency counts twice.
  auto pairCount = [](const ExclusionMap& map) {
    std::size_t n = 0;
    for (const auto& [conf, set] : map) n += set.size();
    return n;
  };
  // The overrides and global exclusions weigh the same on each entry, so their share is worked out
  // once before the loop.
  const std::size_t carriedByAll = overrides.map().size() + pairCount(globalExcludes);
  for (const auto& dep : childrenNamed(node, "dependency")) {
    std::vector<core::Publication> publications;
    for (const auto& a : childrenNamed(*dep, "artifact")) publications.push_back(publication(*a));
    // A dependency without artifacts still needs one entry per mapping pair. The empty publication
    // supplies it, and keeps publications.size() at least 1 in the counts below.
    if (publications.empty()) publications.push_back(core::Publication::empty());

    std::vector<Exclusion> ownEntries;
    for (const auto& e : childrenNamed(*dep, "exclude")) {
      auto entries = exclude(*e);
      ownEntries.insert(ownEntries.end(), entries.begin(), entries.end());
    }
    const ExclusionMap own = group(ownEntries);
    const auto& ownAll = entryOf(own, Configuration::all());

    auto attributes = extraAttributes(*dep);
    // Only the exact text "false" turns transitivity off; "False" and an empty value leave it on.
    const auto transitiveText = attr(*dep, "transitive");
    const bool transitive = !(transitiveText && *transitiveText == "false");

    // Organisation and name are checked before the skip test below, so a refused one fails the
    // descriptor even when the dependency also lacks "rev" or "conf" and would otherwise have been
    // passed over.
    auto org = dependencyCoordinate(*dep, "org");
    if (!org) return std::unexpected(std::move(org).error());
    auto name = dependencyCoordinate(*dep, "name");
    if (!name) return std::unexpected(std::move(name).error());
    auto rev = required(*dep, "rev");
    auto conf = attr(*dep, "conf");
    if (!*org || !*name || !rev || !conf) continue;

    const core::Organization organization(**org);
    const core::ModuleName moduleName(**name);
    const auto module = core::Module::apply(organization, moduleName, attributes);
    const version::VersionConstraint constraint(*rev);

    const MappingGroups groups = mappingGroups(*conf);
    const std::size_t pairs = mappingPairCount(groups);
    // The first comparison bounds the pairs before they are multiplied. The subtraction cannot
    // wrap, because entries never exceeds kMaxEntries once this check has passed. With 64 x 64
    // pairs already read, the remaining room is 0 and one further pair is refused.
    if (pairs > kMaxEntries || pairs * publications.size() > kMaxEntries - entries) {
      return std::unexpected(tooManyEntries("Dependencies"));
    }
    entries += pairs * publications.size();
    // At most kMaxEntries entries here, so the product cannot overflow.
    carried += pairs * publications.size() * (carriedByAll + pairCount(own));
    if (carried > kMaxCarried) return std::unexpected(tooManyCarried());
    // The exclusions depend on the from-configuration only: one value for each.
    std::map<Configuration, core::MinimizedExclusions> exclusionsOf;
    for (const auto& [from, to] : pairsOf(groups)) {
      // The filter sees only the global exclusions. A dependency's own exclusions do not remove
      // the dependency itself; they just travel with it.
      if (!filter(from, organization, moduleName)) continue;
      auto known = exclusionsOf.find(from);
      if (known == exclusionsOf.end()) {
        // Four sets are merged: global and own, each for all configurations and for this one.
        // Copying the first is deliberate, since the global map must stay as it is for the other
        // dependencies.
        core::ExclusionSet exclusions = entryOf(globalExcludes, Configuration::all());
        const auto& globalFrom = entryOf(globalExcludes, from);
        exclusions.insert(globalFrom.begin(), globalFrom.end());
        exclusions.insert(ownAll.begin(), ownAll.end());
        const auto& ownFrom = entryOf(own, from);
        exclusions.insert(ownFrom.begin(), ownFrom.end());
        known = exclusionsOf.emplace(from, core::MinimizedExclusions::apply(exclusions)).first;
      }
      // References into a std::map survive later insertions, so this one holds while the
      // publications are walked.
      const core::MinimizedExclusions& exclusions = known->second;
      for (const auto& p : publications) {
        auto dependency = core::Dependency::apply(module, constraint,
                                                  core::VariantSelector(core::VariantSelector::ConfigurationBased(to)),
                                                  exclusions, p, false, transitive)
                              .withOverridesMap(overrides);
        out.emplace_back(core::Variant(core::Variant::Configuration(from)), std::move(dependency));
      }
    }
  }
  return out;
}

// The checks run in a fixed order, organisation, module, revision, and the first failure is the
// one reported.
std::expected<std::pair<core::Module, version::Version>, std::string> IvyXml::info(const Node& node) {
  auto org = required(node, "organisation");
  if (!org) return std::unexpected(org.error());
  auto name = required(node, "module");
  if (!name) return std::unexpected(name.error());
  auto rev = required(node, "revision");
  if (!rev) return std::unexpected(rev.error());
  return std::pair(core::Module::apply(core::Organization(*org), core::ModuleName(*name), extraAttributes(node)),
                   version::Version(*rev));
}

IvyXml::ConfigurationList IvyXml::configurations(const Node& node) {
  ConfigurationList out;
  for (const auto& conf : childrenNamed(node, "conf")) {
    auto name = attr(*conf, "name");
    // A configuration without a name is dropped together with its "extends" list.
    if (!name) continue;
    std::vector<Configuration> extends;
    // Parent names are taken as written: "a, b" gives "a" and " b". They are not checked against
    // the declared configurations.
    if (auto ext = attr(*conf, "extends")) {
      for (auto piece : split(*ext, ',')) extends.emplace_back(piece);
    }
    out.emplace_back(Configuration(*name), std::move(extends));
  }
  return out;
}

IvyXml::PublicationMap IvyXml::publications(const Node& node) {
  PublicationMap out;
  for (const auto& a : childrenNamed(node, "artifact")) {
    auto p = publication(*a);
    // Presence alone decides here, unlike in exclude(): conf="" files the artifact under the empty
    // configuration name, not under all configurations.
    if (auto conf = attr(*a, "conf")) {
      for (auto piece : split(*conf, ',')) out[Configuration(piece)].push_back(p);
    } else {
      out[Configuration::all()].push_back(p);
    }
  }
  return out;
}

std::expected<core::Project, std::string> IvyXml::project(const Node& root) {
  auto infoNode = firstChild(root, "info");
  if (!infoNode) return std::unexpected(std::string("Info not found"));
  auto coordinates = info(*infoNode);
  if (!coordinates) return std::unexpected(coordinates.error());
  auto [module, version] = std::move(*coordinates);

  core::Project::Properties properties;
  {
    // Extra attributes starting with "info." become properties and leave the module's identity;
    // "info" without the dot and "Info.z" stay. The module is replaced only after the loop,
    // because the loop is still walking its attributes.
    std::map<std::string, std::string> kept;
    bool any = false;
    for (const auto& [name, value] : module.attributes()) {
      if (name.starts_with("info.")) {
        properties.emplace_back(name, value);
        any = true;
      } else {
        kept.emplace(name, value);
      }
    }
    if (any) module = module.withAttributes(std::move(kept));
  }

  core::Project::Dependencies dependencies;
  if (auto depsNode = firstChild(root, "dependencies")) {
    std::vector<Exclusion> entries;
    for (const auto& e : childrenNamed(*depsNode, "exclude")) {
      auto more = exclude(*e);
      entries.insert(entries.end(), more.begin(), more.end());
    }
    ExclusionMap globalExcludes = group(entries);
    std::map<Configuration, core::MinimizedExclusions> minimized;
    for (const auto& [conf, set] : globalExcludes) minimized.emplace(conf, core::MinimizedExclusions::apply(set));
    // True means keep. A dependency must pass both the exclusions for all configurations and those
    // for its from-configuration; a configuration without exclusions lets everything through. The
    // minimized sets are moved into the closure, while globalExcludes stays available for the call
    // below.
    ExclusionFilter filter = [minimized = std::move(minimized)](const Configuration& from,
                                                                const core::Organization& org,
                                                                const core::ModuleName& name) {
      auto allows = [&](const Configuration& c) {
        auto it = minimized.find(c);
        return it == minimized.end() || it->second.apply(org, name);
      };
      return allows(Configuration::all()) && allows(from);
    };
    core::DependencyManagement::Map overrideMap;
    for (const auto& o : childrenNamed(*depsNode, "override")) {
      auto entry = override0(*o);
      if (!entry) continue;
      auto& [org, name, constraint] = *entry;
      core::DependencyManagement::Key key(org, name, core::Type::jar(), core::Classifier::empty());
      // When two overrides name the same organisation and module, the later one replaces the
      // earlier.
      overrideMap.insert_or_assign(std::move(key), core::DependencyManagement::Values(
                                                       Configuration::empty(), constraint,
                                                       core::MinimizedExclusions::zero(), false, false));
    }
    // The qualified name is needed because the local variable "dependencies" hides the member
    // function.
    auto read = IvyXml::dependencies(*depsNode, globalExcludes, filter, core::Overrides::apply(overrideMap));
    if (!read) return std::unexpected(std::move(read).error());
    dependencies = *std::move(read);
  }

  ConfigurationList configurationList;
  if (auto confs = firstChild(root, "configurations")) {
    configurationList = configurations(*confs);
  } else {
    // Only a missing section brings in the default configuration. A section that is present but
    // empty leaves the project with none.
    configurationList.emplace_back(Configuration::default_(), std::vector<Configuration>{});
  }
  core::Project::Configurations configurationMap;
  // The map keeps the last "extends" of a repeated name, whereas the list keeps the repeats and
  // the document order, which the publications below follow.
  for (const auto& [conf, extends] : configurationList) configurationMap[conf] = extends;

  core::Project::Publications projectPublications;
  if (auto pubs = firstChild(root, "publications")) {
    auto map = publications(*pubs);
    static const os::NeverDestroyed<std::vector<core::Publication>> none;
    auto listOf = [&](const Configuration& c) -> const std::vector<core::Publication>& {
      auto it = map.find(c);
      return it == map.end() ? *none : it->second;
    };
    const auto& all = listOf(Configuration::all());
    // Counted in a pass of its own so that nothing is built for a refused descriptor. 64
    // configurations sharing 64 unconfigured artifacts give 4096 and pass; one more artifact for
    // any of them is refused.
    std::size_t entries = 0;
    for (const auto& [conf, extends] : configurationList) {
      entries += listOf(conf).size() + all.size();
      if (entries > kMaxEntries) return std::unexpected(tooManyEntries("Publications"));
    }
    // Walking the declared configurations means that an artifact filed under an undeclared one is
    // left out. Within a configuration its own artifacts come before the shared ones.
    for (const auto& [conf, extends] : configurationList) {
      for (const auto& p : listOf(conf)) projectPublications.emplace_back(core::Variant::Configuration(conf), p);
      for (const auto& p : all) projectPublications.emplace_back(core::Variant::Configuration(conf), p);
    }
  } else {
    // Without a publications section the module is taken to publish one jar under its own name. A
    // present but empty section publishes nothing.
    projectPublications.emplace_back(
        core::Variant::Configuration(Configuration::all()),
        core::Publication::apply(module.name().value(), core::Type::jar(), core::Extension::jar(), core::Classifier::empty()));
  }

  std::string description, homePage;
  if (auto d = firstChild(*infoNode, "description")) {
    description = std::string(util::ascii::trimSpaceAndControls(d->textContent()));
    // The home page comes from the description element, so a descriptor without a description has
    // none.
    homePage = attr(*d, "homepage").value_or("");
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> licenses;
  for (const auto& l : childrenNamed(*infoNode, "license")) {
    if (auto name = attr(*l, "name")) licenses.emplace_back(*name, attr(*l, "url"));
  }
  std::optional<core::Versions::DateTime> publicationDate;
  if (auto stamp = attr(*infoNode, "publication")) publicationDate = util::Xml::parseDateTime(*stamp);
  auto info = core::Info::apply(std::move(description), std::move(homePage), licenses, {}, publicationDate, std::nullopt);

  // The project's own overrides stay empty because dependencies() has already attached them to
  // each entry. The module is moved from here, so anything that needs its name must run earlier,
  // as the default publication does.
  return core::Project(core::Project::Fields{
      .module = std::move(module),
      .version0 = std::move(version),
      .dependencies0 = std::move(dependencies),
      .configurations = std::move(configurationMap),
      .parent0 = std::nullopt,
      .dependencyManagement0 = {},
      .properties = std::move(properties),
      .profiles = {},
      .versions = std::nullopt,
      .snapshotVersioning = std::nullopt,
      .packagingOpt = std::nullopt,
      .relocated = false,
      .actualVersionOpt0 = std::nullopt,
      .publications0 = std::move(projectPublications),
      .info = std::move(info),
      .overrides = core::Overrides::empty(),
      .variants = {},
      .variantPublications = {},
  });
}

}  // namespace pelorand::ivy
