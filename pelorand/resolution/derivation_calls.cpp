#include "pelorand/resolution/derivation_calls.h"

#include <unordered_map>

#include "pelorand/resolution/final_dependencies.h"
#include "pelorand/resolution/version_merge.h"

namespace pelorand::resolution::derivation {

// TODO(derivation): the BOM members, project completion and dependency-management
// requirements below are stand-ins until the derivation's own functions land; each keeps
// only the plain case (no BOMs, no dependency management) so that the engine runs.

Resolution::DerivedOrError finalDependencies(const Resolution& r, const Dependency& dependency,
                                             const Project& project, const ProjectLookup& lookup) {
  return resolution::finalDependencies(dependency, project, lookup,
                                       DerivationOptions{.defaultConfiguration = r.defaultConfiguration(),
                                                         .defaultVariantAttributes = r.defaultVariantAttributes(),
                                                         .keepProvidedDependencies = r.keepProvidedDependencies(),
                                                         .forceDepMgmtVersions = r.forceDepMgmtVersions(),
                                                         .enableDependencyOverrides = r.enableDependencyOverrides()});
}

Resolution::NextDependenciesAndConflicts merge0(const std::vector<Dependency>& dependencies,
                                                const Resolution::ForceVersions& forceVersions,
                                                const Resolution::Reconciliation& reconciliation, bool keepOrder) {
  std::optional<Reconciliation> strategy;
  if (reconciliation) strategy = *reconciliation;
  MergeResult m = resolution::merge0(dependencies, forceVersions, strategy, keepOrder);
  return {std::move(m.conflicts), std::move(m.merged), std::move(m.versions)};
}

Dependency withDefaultConfig(const Dependency& dependency, const core::Configuration& configuration) {
  return resolution::withDefaultConfig(dependency, configuration);
}

Dependency fallbackConfigIfNecessary(const Dependency& dependency,
                                     const std::optional<std::set<core::Configuration>>& configurations,
                                     const core::Configuration& defaultConfiguration,
                                     const core::VariantSelector::AttributesBased& defaultAttributes) {
  return resolution::fallbackConfigIfNecessary(dependency, configurations, defaultConfiguration, defaultAttributes);
}

std::vector<core::BomDependency> globalBomModuleVersions(const Resolution& r) {
  // TODO(derivation): call the derivation's resolution-wide BOM list.
  return r.boms();
}

std::vector<core::BomDependency> allBomModuleVersions(const Resolution& r) {
  // TODO(derivation): call the derivation's list of all BOMs.
  std::vector<core::BomDependency> out = r.globalBomModuleVersions();
  for (const auto& root : r.rootDependencies()) {
    out.insert(out.end(), root.bomDependencies().begin(), root.bomDependencies().end());
  }
  return out;
}

bool hasAllBoms(const Resolution& r) {
  // TODO(derivation): call the derivation's hasAllBoms.
  for (const auto& bom : r.allBomModuleVersions()) {
    if (!r.projectCache0().contains(bom.moduleVersionConstraint())) return false;
  }
  return true;
}

core::Overrides bomDepMgmtOverrides(const Resolution&) {
  // TODO(derivation): call the derivation's bomEntries over the global BOMs.
  return core::Overrides::empty0();
}

std::vector<Dependency> processedRootDependencies(const Resolution& r) {
  // TODO(derivation): call the derivation's processedRootDependencies.
  if (!r.hasAllBoms()) return {};
  std::vector<Dependency> out;
  for (const auto& root : r.rootDependencies()) out.push_back(withDefaultConfig(root, r.defaultConfiguration()));
  return out;
}

Project withDependencyManagement(const Resolution&, const Project& project) {
  // TODO(derivation): call the derivation's project completion.
  return project;
}

ProjectKeySet dependencyManagementMissing0(const Resolution& r, const Project& project) {
  // TODO(derivation): call the derivation's dependencyManagementMissing0.
  ProjectKeySet out;
  if (const auto& parent = project.parent0()) {
    ProjectKey key{parent->first, VersionConstraint::fromVersion(parent->second)};
    if (!r.projectCache0().contains(key) && !r.errorCache().contains(key)) out.insert(key);
  }
  return out;
}

}  // namespace pelorand::resolution::derivation
