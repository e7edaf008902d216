/*
 * Checks what was gathered from a POM and assembles the project's fields, or answers the first
 * problem as text. Both public methods go through `checkedBuild`, which puts a recorded section
 * failure before the other checks and then calls `build`. Whether the gathered lists are copied or
 * moved follows from the constness of the state: `project()` is const and can be asked again,
 * while `takeFields()` moves the lists out.
 */
#include "pelorand/maven/pom_parser_state.h"

#include <type_traits>

#include "pelorand/core/errors.h"
#include "pelorand/core/module.h"
#include "pelorand/core/overrides.h"
#include "pelorand/core/validation.h"
#include "pelorand/core/variant_selector.h"

namespace pelorand::maven {

namespace {

using core::Validation;

// An empty text counts as valid, which is why `build` tests for empty values separately.
bool valid(std::string_view value) { return Validation::validateCoordinate(value, "").has_value(); }

// The gathered lists are copied, or moved out of a state that is spent afterwards.
template <class State>
[[nodiscard]] std::expected<core::Project::Fields, std::string> build(State& s) {
  // `State` is deduced as const from `project()` and as non-const from `takeFields()`, so copy or
  // move is picked at compile time.
  constexpr bool take = !std::is_const_v<State>;
  auto lists = [](auto& list) -> std::decay_t<decltype(list)> {
    if constexpr (take) return std::move(list);
    else return list;
  };
  std::string groupId;
  // An own groupId that is missing or empty falls back to the parent's: artifact `a` below parent
  // group `pg` becomes `pg:a`.
  if (!s.groupId.empty()) {
    groupId = s.groupId;
  } else if (s.parentGroupIdOpt && !s.parentGroupIdOpt->empty()) {
    groupId = *s.parentGroupIdOpt;
  } else {
    return std::unexpected("No organization found");
  }
  if (auto v = Validation::validateCoordinate(groupId, "groupId"); !v) return std::unexpected(v.error());

  // Only a missing artifactId is an error; an empty element leaves a set but empty value, which
  // passes the check below.
  if (!s.artifactIdOpt) return std::unexpected("No artifactId found");
  const std::string& artifactId = *s.artifactIdOpt;
  if (auto v = Validation::validateCoordinate(artifactId, "artifactId"); !v) return std::unexpected(v.error());

  std::string versionText;
  if (!s.version.empty()) {
    versionText = s.version;
  } else if (!s.parentVersion.empty()) {
    versionText = s.parentVersion;
  } else {
    return std::unexpected("No version found");
  }
  if (auto v = Validation::validateCoordinate(versionText, "version"); !v) return std::unexpected(v.error());
  const version::Version projectVersion(versionText);

  // A parent with a missing or refused coordinate counts as absent, without error.
  std::optional<core::Module> parentModule;
  if (s.parentGroupIdOpt && s.parentArtifactIdOpt && valid(*s.parentGroupIdOpt) && valid(*s.parentArtifactIdOpt)) {
    parentModule = core::Module::apply(core::Organization(*s.parentGroupIdOpt),
                                       core::ModuleName(*s.parentArtifactIdOpt));
  }
  // `valid` lets an empty groupId through, so a present but empty one ends here, while a missing
  // or refused one has left `parentModule` unset.
  if (parentModule && s.parentGroupIdOpt->empty()) return std::unexpected("Parent organization missing");
  if (parentModule && s.parentVersion.empty()) return std::unexpected("No parent version found");
  std::optional<core::Project::Parent> parent;
  // A parent version with a refused character, such as `1/2`, drops the parent without an error,
  // unlike the empty one above.
  if (parentModule && valid(s.parentVersion)) parent.emplace(*parentModule, version::Version(s.parentVersion));

  const core::Module module = core::Module::apply(core::Organization(groupId), core::ModuleName(artifactId));

  core::Project::Dependencies dependencies;
  // One relocation part is enough; parts not given fall back to the project's own. In project
  // `g:a`, a relocation with only the version `[1.0,2.0)` leads to `g:a` at `[1.0,2.0)`.
  const bool relocated = s.relocationGroupIdOpt || s.relocationArtifactIdOpt || s.relocationVersionOpt;
  if (relocated) {
    const core::Organization org = s.relocationGroupIdOpt.value_or(module.organization());
    const core::ModuleName name = s.relocationArtifactIdOpt.value_or(module.name());
    const version::VersionConstraint constraint =
        s.relocationVersionOpt.value_or(version::VersionConstraint::fromVersion(projectVersion));
    // Downloaded text must not steer a later path: refuse it here, with the place named.
    if (auto v = Validation::validateCoordinate(org.value(), "relocation groupId"); !v) return std::unexpected(v.error());
    if (auto v = Validation::validateCoordinate(name.value(), "relocation artifactId"); !v) {
      return std::unexpected(v.error());
    }
    if (auto v = Validation::validateCoordinate(constraint.asString(), "relocation version"); !v) {
      return std::unexpected(v.error());
    }
    dependencies.emplace_back(
        core::Variant::emptyConfiguration(),
        core::Dependency::apply(module.withOrganization(org).withName(name), constraint,
                                core::VariantSelector::emptyConfiguration(), core::ExclusionSet{},
                                core::Attributes::empty(), false, true));
  }
  // Empty here means no relocation, so the list is handed over whole. Otherwise the relocation
  // stays first and the dependencies read are copied in behind it.
  if (dependencies.empty())
    dependencies = lists(s.dependencies);
  else
    dependencies.insert(dependencies.end(), s.dependencies.begin(), s.dependencies.end());

  core::Info info(s.description, s.url, s.developers, s.publication, s.scmOpt, s.licenseInfo);
  return core::Project::Fields{
      .module = module,
      .version0 = projectVersion,
      .dependencies0 = std::move(dependencies),
      .configurations = {},
      .parent0 = std::move(parent),
      .dependencyManagement0 = lists(s.dependencyManagement),
      .properties = lists(s.properties),
      .profiles = lists(s.profiles),
      .versions = std::nullopt,
      .snapshotVersioning = std::nullopt,
      .packagingOpt = lists(s.packagingOpt),
      .relocated = relocated,
      .actualVersionOpt0 = std::nullopt,
      .publications0 = {},
      .info = std::move(info),
      .overrides = core::Overrides::empty(),
      .variants = {},
      .variantPublications = {},
  };
}

// `build`, after a section that failed: its failure, else the fields or what they lack.
template <class State>
[[nodiscard]] std::expected<core::Project::Fields, std::string> checkedBuild(State& s) {
  // A section that could not become a record is absent from the lists, so its failure is reported
  // before anything is built from them.
  if (s.sectionFailure) return std::unexpected(*s.sectionFailure);
  try {
    return build(s);
  } catch (const core::InvalidCoordinate& e) {
    // Every coordinate is checked above; this only keeps a missed case an error value.
    return std::unexpected(e.what());
  }
}

}  // namespace

std::expected<core::Project, std::string> PomParserState::project() const {
  auto fields = checkedBuild(*this);
  if (!fields) return std::unexpected(std::move(fields.error()));
  return core::Project(std::move(*fields));
}

std::expected<core::Project::Fields, std::string> PomParserState::takeFields() { return checkedBuild(*this); }

}  // namespace pelorand::maven
