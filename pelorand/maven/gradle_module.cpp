// The conversion of a decoded module file into a project: variants become
// `Variant::Attributes` keys, their dependencies and constraints attribute-selected
// dependencies, their files variant publications, and "available-at" a relocation.
#include "pelorand/maven/gradle_module.h"

#include <string>
#include <utility>

#include "pelorand/core/dependency.h"
#include "pelorand/core/info.h"
#include "pelorand/core/minimized_exclusions.h"
#include "pelorand/core/module.h"
#include "pelorand/core/overrides.h"
#include "pelorand/core/publication.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::maven {

namespace {

using core::Project;
using version::Version;
using version::VersionConstraint;

// "Map(k -> v, ...)", in the map's own order.
std::string mapText(const GradleModule::VersionMembers& members) {
  // Members come out in key order because the map is sorted: requires 2.0 and prefers 1.0 give
  // "Map(prefers -> 1.0, requires -> 2.0)", and no members give "Map()". Only the error texts of
  // constraintOf use it.
  std::string out = "Map(";
  bool first = true;
  for (const auto& [name, text] : members) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += " -> ";
    out += text;
  }
  out += ')';
  return out;
}

core::Module moduleOf(const std::string& group, const std::string& name) {
  return core::Module::apply(core::Organization(group), core::ModuleName(name));
}

// The constraint a rich version stands for: "strictly" and "requires" alike, "prefers" merged
// in, "reject" dropped beside "strictly" or "prefers"; any other shape is refused.
VersionConstraint constraintOf(const GradleModule::ModuleDependency& dep, const GradleModule::Component& component) {
  // A copy, since the erasures below must not touch the decoded record.
  GradleModule::VersionMembers v = dep.version();
  auto has = [&](const char* name) { return v.contains(name); };
  // With all four members present, these three steps leave "strictly" and "prefers". A "reject"
  // beside "requires" alone survives them, so two members remain and the shape is refused below.
  if (has("strictly") && has("requires")) v.erase("requires");
  if (has("strictly") && has("reject")) v.erase("reject");
  if (has("prefers") && has("reject")) v.erase("reject");

  // Set only when the "prefers" text yields a preferred version. Otherwise "prefers" stays among
  // the members and ends in the refusal below, even when it stands alone.
  std::optional<VersionConstraint> preferred;
  if (auto it = v.find("prefers"); it != v.end()) {
    VersionConstraint c(it->second);
    if (c.preferred()) preferred = std::move(c);
  }
  if (preferred && v.size() == 1) return *preferred;

  GradleModule::VersionMembers rest = v;
  if (preferred) rest.erase("prefers");
  // Stays as it is for a dependency without version members, which is therefore accepted and not
  // refused. Once a preferred version was found, the rest cannot be empty here, because "prefers"
  // alone has already returned.
  VersionConstraint base = VersionConstraint::empty0();
  if (rest.size() == 1 && (rest.begin()->first == "requires" || rest.begin()->first == "strictly")) {
    base = VersionConstraint(rest.begin()->second);
  } else if (!rest.empty()) {
    throw VersionShapeError("Unrecognized dependency version shape for " + dep.group() + ":" + dep.module() + " in " +
                            component.group() + ":" + component.module() + ":" + component.version() + ": " +
                            mapText(rest));
  }
  if (!preferred) return base;
  // For "strictly" [1.0,2.0) with "prefers" 1.5, the base is built from the range and merged with
  // the constraint of 1.5. A merge without a result is raised as an error, so no half of the pair
  // is silently dropped.
  auto merged = VersionConstraint::merge({base, *preferred});
  if (!merged) throw VersionShapeError("Invalid version specification: " + mapText(rest));
  return *merged;
}

core::VariantSelector::AttributesBased selectorOf(const GradleModule::Attributes& attributes) {
  if (attributes.empty()) return core::VariantSelector::AttributesBased::empty();
  core::VariantSelector::Matchers matchers;
  for (const auto& [name, value] : attributes) {
    auto [key, matcher] = core::VariantMatcher::fromString(name, value.value());
    // The key is the one fromString returns, not the attribute name itself. Should two names give
    // the same key, the later in name order wins.
    matchers.insert_or_assign(std::move(key), std::move(matcher));
  }
  return core::VariantSelector::AttributesBased(std::move(matchers));
}

core::Dependency dependencyOf(const GradleModule::ModuleDependency& dep, const GradleModule::Component& component) {
  core::Dependency d = core::Dependency::apply(moduleOf(dep.group(), dep.module()), constraintOf(dep, component),
                                               selectorOf(dep.attributes()), core::MinimizedExclusions::zero(),
                                               core::Publication::empty(), false, true);
  // An absent flag counts as false and leaves the dependency as built.
  if (dep.endorseStrictVersions().value_or(false)) d = d.withEndorseStrictVersions(true);
  return d;
}

// Tells whether a variant stands for the component itself. Listing no capabilities means yes;
// otherwise one must match group and name, with an equal or empty version. For org:lib:1.0, a
// capability org:lib with an empty version matches, while org:lib-extra:1.0 does not.
bool providesComponent(const GradleModule::Variant& variant, const GradleModule::Component& component) {
  if (variant.capabilities().empty()) return true;
  for (const auto& c : variant.capabilities()) {
    if (c.group() == component.group() && c.name() == component.module() &&
        (c.version().empty() || c.version() == component.version()))
      return true;
  }
  return false;
}

}  // namespace

const GradleModule::Variant::AttributeMap& GradleModule::Variant::attributesMap() const {
  return memo_->get([this] {
    AttributeMap out;
    // The source map has the same key order, so each entry belongs at the end and the hint spares
    // a search.
    for (const auto& [name, value] : f_.attributes) out.emplace_hint(out.end(), name, value.value());
    return out;
  });
}

const core::Orders::ConfigurationMap& GradleModule::defaultConfigurations() {
  // Built on the first call and never destroyed, so the returned reference holds even during
  // process exit.
  static const os::NeverDestroyed<core::Orders::ConfigurationMap> configurations({
      {core::Configuration::compile(), {}},
      {core::Configuration::runtime(), {}},
      {core::Configuration::test(), {}},
  });
  return *configurations;
}

core::Project GradleModule::project(const std::optional<Component>& given) const {
  // The chosen component also decides which variants pass providesComponent and is the one named
  // in version errors.
  const Component& component = given ? *given : f_.component;
  const core::Module module = moduleOf(component.group(), component.module());

  Project::Dependencies dependencies;
  // A pass of its own, so that relocation targets precede the ordinary dependencies of all
  // variants. If the first variant depends on x and the second is available at y, the list is y,
  // then x.
  for (const Variant& v : f_.variants) {
    if (!v.availableAt()) continue;
    const AvailableAt& at = *v.availableAt();
    dependencies.emplace_back(core::Variant::Attributes(v.name()),
                              core::Dependency::apply(moduleOf(at.group(), at.module()),
                                                      VersionConstraint::fromVersion(Version(at.version())),
                                                      core::VariantSelector::AttributesBased::empty(),
                                                      core::MinimizedExclusions::zero(), core::Publication::empty(),
                                                      false, true));
  }
  Project::Dependencies constraints;
  Project::Variants variants;
  Project::VariantPublications files;
  // True only when there is at least one variant and each has "available-at"; a single variant
  // without it makes the whole project not relocated.
  bool relocated = !f_.variants.empty();
  for (const Variant& v : f_.variants) {
    const core::Variant::Attributes key(v.name());
    // Dependencies, constraints and files are filed even for a variant that fails the capability
    // test below. Repeated variant names add up here, whereas in the two maps below the later
    // variant replaces the earlier.
    for (const auto& dep : v.dependencies()) dependencies.emplace_back(key, dependencyOf(dep, component));
    for (const auto& dep : v.dependencyConstraints()) constraints.emplace_back(key, dependencyOf(dep, component));
    if (providesComponent(v, component)) {
      // A copy, so the marker added next does not enter the memo shared by copies of the variant.
      Project::AttributeMap attributes = v.attributesMap();
      if (v.availableAt()) attributes.insert_or_assign("$relocated", "true");
      variants.insert_or_assign(key, std::move(attributes));
    }
    std::vector<core::VariantPublication> publications;
    publications.reserve(v.files().size());
    for (const auto& f : v.files()) publications.emplace_back(f.name(), f.url());
    // Stored even when the variant has no files, so its key is present with an empty list.
    files.insert_or_assign(core::Variant(key), std::move(publications));
    relocated = relocated && v.availableAt().has_value();
  }

  // Constraints go into dependency management, apart from the dependencies. The configurations are
  // the fixed default ones, whatever the variants are called.
  return Project(Project::Fields{
      .module = module,
      .version0 = Version(component.version()),
      .dependencies0 = std::move(dependencies),
      .configurations = defaultConfigurations(),
      .parent0 = std::nullopt,
      .dependencyManagement0 = std::move(constraints),
      .properties = {},
      .profiles = {},
      .versions = std::nullopt,
      .snapshotVersioning = std::nullopt,
      .packagingOpt = std::nullopt,
      .relocated = relocated,
      .actualVersionOpt0 = std::nullopt,
      .publications0 = {},
      .info = core::Info::empty(),
      .overrides = core::Overrides::empty(),
      .variants = std::move(variants),
      .variantPublications = std::move(files),
  });
}

}  // namespace pelorand::maven
