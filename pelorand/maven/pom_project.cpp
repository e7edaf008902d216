// The tree reader of a whole POM.
#include "pelorand/core/errors.h"
#include "pelorand/core/overrides.h"
#include "pelorand/core/validation.h"
#include "pelorand/core/variant.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/maven/pom.h"
#include "pelorand/maven/tree_reading.h"
#include "pelorand/util/validation/traverse.h"

namespace pelorand::maven {

namespace {

using util::Xml::Node;
using util::Xml::NodePtr;
using version::Version;

// Reads the dependency children in document order and wraps each scope in a
// Variant::Configuration, the form core::Project stores. A null list gives an empty result; the
// first bad dependency ends the reading with its error.
[[nodiscard]] std::expected<core::Project::Dependencies, std::string> dependenciesIn(const NodePtr& list) {
  core::Project::Dependencies out;
  if (!list) return out;
  auto read = util::eitherTraverse(detail::children(*list, "dependency"),
                                   [](const NodePtr& d) { return Pom::dependency(*d); });
  if (!read) return std::unexpected(read.error());
  out.reserve(read->size());
  for (auto& [scope, dependency] : *read) out.emplace_back(core::Variant::Configuration(scope), dependency);
  return out;
}

// Has no error path: incomplete licenses and developers are dropped rather than failing the
// project. Description and url go through textContent, so blanks and the text of nested elements
// stay in.
core::Info infoOf(const detail::Children& root) {
  const NodePtr description = root.first("description");
  const NodePtr url = root.first("url");
  std::vector<std::pair<std::string, std::optional<std::string>>> licenses;
  if (const NodePtr list = root.first("licenses")) {
    for (const NodePtr& license : detail::children(*list, "license")) {
      auto name = detail::textOf(*license, "name");
      if (name) licenses.emplace_back(*std::move(name), detail::textOf(*license, "url"));
    }
  }
  std::vector<core::Info::Developer> developers;
  if (const NodePtr list = root.first("developers")) {
    for (const NodePtr& developer : detail::children(*list, "developer")) {
      const detail::Children fields(*developer);
      auto id = fields.text("id");
      auto name = fields.text("name");
      auto home = fields.text("url");
      // All three fields are required, so a developer with id i and name n but no url is left out.
      if (id && name && home) developers.push_back({*std::move(id), *std::move(name), *std::move(home)});
    }
  }
  std::optional<core::Info::Scm> scm;
  if (const NodePtr element = root.first("scm")) {
    core::Info::Scm read{detail::textOf(*element, "url"), detail::textOf(*element, "connection"),
                         detail::textOf(*element, "developerConnection")};
    // An scm element without text in any of the three children counts as no scm at all.
    if (read.url || read.connection || read.developerConnection) scm = std::move(read);
  }
  return core::Info::apply(description ? description->textContent() : std::string(),
                           url ? url->textContent() : std::string(), licenses, std::move(developers), std::nullopt,
                           std::move(scm));
}

[[nodiscard]] std::expected<core::Project, std::string> readProject(const Node& element) {
  const detail::Children root(element);
  // The empty default turns a missing or refused groupId into an empty organization, which the
  // parent may fill in below. The artifactId has no default, so without one the project fails
  // here.
  auto own = detail::moduleOf(root, std::string(), std::nullopt);
  if (!own) return std::unexpected(own.error());

  std::optional<core::Module> parentModule;
  Version parentVersion;
  if (const NodePtr parent = root.first("parent")) {
    const detail::Children fields(*parent);
    auto read = detail::moduleOf(fields, std::nullopt, std::nullopt);
    if (!read) return std::unexpected(read.error());
    parentModule = *read;
    // An absent version reads as an empty one. That passes the check below and is reported further
    // down as a missing parent version, after the project's own version has been checked.
    parentVersion = detail::readVersion(fields);
    // Like its groupId and artifactId, the parent's version becomes a repository path.
    if (auto v = core::Validation::validateCoordinate(parentVersion.repr(), "version"); !v) {
      return std::unexpected(v.error());
    }
  }

  auto dependencies = dependenciesIn(root.first("dependencies"));
  if (!dependencies) return std::unexpected(dependencies.error());
  const NodePtr managed = root.first("dependencyManagement");
  auto management = dependenciesIn(managed ? detail::child(*managed, "dependencies") : nullptr);
  if (!management) return std::unexpected(management.error());

  core::Organization organization = own->organization();
  // With groupId a/b in the project and org.parent in the parent, the organization is empty at
  // this point and becomes org.parent.
  if (organization.value().empty() && parentModule) organization = parentModule->organization();
  if (organization.value().empty()) return std::unexpected("No organization found");

  Version projectVersion = detail::readVersion(root);
  // Falls back to the parent's version, which may itself be empty. When neither has one, the error
  // is therefore "No version found" and not "Parent version missing".
  if (projectVersion.repr().empty() && parentModule) projectVersion = parentVersion;
  if (projectVersion.repr().empty()) return std::unexpected("No version found");
  if (auto v = core::Validation::validateCoordinate(projectVersion.repr(), "version"); !v) {
    return std::unexpected(v.error());
  }

  if (parentModule && parentVersion.repr().empty()) return std::unexpected("Parent version missing");
  // A parent groupId of blanks gets past moduleOf and ends up as an empty organization, so it has
  // to be caught here.
  if (parentModule && parentModule->organization().value().empty()) {
    return std::unexpected("Parent organization missing");
  }

  core::Project::Properties properties;
  if (const NodePtr list = root.first("properties")) {
    // Kept as a sequence of pairs, so repeated names survive in document order: a = x and then a =
    // yz are two entries.
    auto read = util::eitherTraverse(detail::elementChildren(*list), [](const NodePtr& p) { return Pom::property(*p); });
    if (!read) return std::unexpected(read.error());
    properties = *std::move(read);
  }

  std::vector<core::Profile> profiles;
  if (const NodePtr list = root.first("profiles")) {
    auto read = util::eitherTraverse(detail::children(*list, "profile"), [](const NodePtr& p) { return Pom::profile(*p); });
    if (!read) return std::unexpected(read.error());
    profiles = *std::move(read);
  }

  core::Info info = infoOf(root);
  // From here on the resolved organization is used; own may still hold the empty one.
  const core::Module module = own->withOrganization(organization);

  bool relocated = false;
  core::Project::Dependencies allDependencies;
  const NodePtr distribution = root.first("distributionManagement");
  if (const NodePtr relocation = distribution ? detail::child(*distribution, "relocation") : nullptr) {
    // Absent parts of a relocation default to the project's own module and version, so an empty
    // relocation element in g:a 1.0 points at g:a 1.0 itself.
    const std::string org = detail::textOf(*relocation, "groupId").value_or(module.organization().value());
    const std::string name = detail::textOf(*relocation, "artifactId").value_or(module.name().value());
    const auto versionText = detail::textOf(*relocation, "version");
    // Taken as one exact version and not parsed as a range: [1.0,2.0) becomes a version with just
    // that text.
    const Version target = versionText ? Version(*versionText) : projectVersion;
    // Downloaded text must not steer a later path: refuse it here, with the place named.
    for (auto [value, label] : {std::pair<std::string_view, const char*>{org, "relocation groupId"},
                                {name, "relocation artifactId"},
                                {target.repr(), "relocation version"}}) {
      if (auto v = core::Validation::validateCoordinate(value, label); !v) return std::unexpected(v.error());
    }
    // The relocation target comes first in the list, under the empty configuration; the project's
    // declared dependencies are appended after it.
    allDependencies.emplace_back(
        core::Variant::emptyConfiguration(),
        core::Dependency::apply(module.withOrganization(core::Organization(org)).withName(core::ModuleName(name)),
                                version::VersionConstraint::fromVersion(target),
                                core::VariantSelector::emptyConfiguration(), core::ExclusionSet{},
                                core::Attributes::empty(), false, true));
    relocated = true;
  }
  allDependencies.insert(allDependencies.end(), dependencies->begin(), dependencies->end());

  return core::Project(core::Project::Fields{
      .module = module,
      .version0 = std::move(projectVersion),
      .dependencies0 = std::move(allDependencies),
      .configurations = {},
      .parent0 = parentModule ? std::optional(core::Project::Parent(*parentModule, parentVersion)) : std::nullopt,
      .dependencyManagement0 = *std::move(management),
      .properties = std::move(properties),
      .profiles = std::move(profiles),
      .versions = std::nullopt,
      .snapshotVersioning = std::nullopt,
      .packagingOpt = Pom::packagingOpt(element),
      .relocated = relocated,
      .actualVersionOpt0 = std::nullopt,
      .publications0 = {},
      .info = std::move(info),
      .overrides = core::Overrides::empty(),
      .variants = {},
      .variantPublications = {},
  });
}

}  // namespace

// Turns an InvalidCoordinate thrown while reading into an error value, so callers have one failure
// path for bad coordinates. Other exceptions pass through.
std::expected<core::Project, std::string> Pom::project(const Node& root) {
  try {
    return readProject(root);
  } catch (const core::InvalidCoordinate& e) {
    // Every coordinate is checked first; this keeps a missed case an error value.
    return std::unexpected(e.what());
  }
}

}  // namespace pelorand::maven
