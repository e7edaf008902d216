#include "pelorand/resolution/derivation_calls.h"

#include <unordered_map>

namespace pelorand::resolution::derivation {

// TODO(derivation): every body below is a stand-in until the derivation's own function
// lands; each keeps only the plain case (no BOMs, no scopes, no dependency management) so
// the engine compiles and its driver tests run.

Resolution::DerivedOrError finalDependencies(const Resolution&, const Dependency&, const Project& project,
                                             const ProjectLookup&) {
  // TODO(derivation): call finalDependencies of the derivation.
  std::vector<Dependency> out;
  for (const auto& [variant, d] : project.dependencies0()) out.push_back(d);
  return out;
}

Resolution::NextDependenciesAndConflicts merge0(const std::vector<Dependency>& dependencies,
                                                const Resolution::ForceVersions& forceVersions,
                                                const Resolution::Reconciliation& reconciliation, bool) {
  // TODO(derivation): call merge0 of the derivation.
  Resolution::NextDependenciesAndConflicts out;
  std::vector<Module> order;
  std::unordered_map<Module, std::vector<Dependency>> byModule;
  for (const auto& d : dependencies) {
    auto [it, fresh] = byModule.try_emplace(d.module());
    if (fresh) order.push_back(d.module());
    it->second.push_back(d);
  }
  for (const auto& m : order) {
    const auto& deps = byModule[m];
    std::optional<VersionConstraint> c;
    if (auto f = forceVersions.find(m); f != forceVersions.end()) {
      c = f->second;
    } else if (deps.size() == 1) {
      c = deps.front().versionConstraint();
    } else {
      std::vector<VersionConstraint> all;
      for (const auto& d : deps) all.push_back(d.versionConstraint());
      auto strategy = reconciliation ? (*reconciliation)(m) : version::ConstraintReconciliation::Default;
      c = strategy.reconcile(all);
    }
    if (!c) {
      out.conflicts.insert(out.conflicts.end(), deps.begin(), deps.end());
      continue;
    }
    out.reconciledVersions.insert_or_assign(m, *c);
    std::unordered_set<Dependency> seen;
    for (const auto& d : deps) {
      Dependency merged = d.withVersionConstraint(*c);
      if (seen.insert(merged).second) out.merged.push_back(merged);
    }
  }
  return out;
}

Dependency withDefaultConfig(const Dependency& dependency, const core::Configuration& configuration) {
  // TODO(derivation): call withDefaultConfig of the derivation.
  auto c = dependency.variantSelector().asConfiguration();
  if (c && c->value().empty()) return dependency.withVariantSelector(core::VariantSelector::ConfigurationBased(configuration));
  return dependency;
}

Dependency fallbackConfigIfNecessary(const Dependency& dependency, const std::optional<std::set<core::Configuration>>&,
                                     const core::Configuration&, const core::VariantSelector::AttributesBased&) {
  // TODO(derivation): call fallbackConfigIfNecessary of the derivation.
  return dependency;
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
