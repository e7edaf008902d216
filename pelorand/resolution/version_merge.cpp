#include "pelorand/resolution/version_merge.h"

namespace pelorand::resolution {

using core::Dependency;
using core::Module;
using version::VersionConstraint;

namespace {

using Globals = std::unordered_map<Module, std::vector<VersionConstraint>>;

// The constraints of the global entries every dependency carries, per module of the key.
Globals globalConstraints(const std::vector<Dependency>& dependencies) {
  Globals out;
  for (const Dependency& d : dependencies) {
    const core::Overrides& carried = d.overridesMap();
    if (carried.isEmpty()) continue;
    core::Overrides global = carried.global();
    if (global.isEmpty()) continue;
    for (const auto& [k, v] : global.flatten()) out[k.fakeModule()].push_back(v.versionConstraint());
  }
  return out;
}

std::optional<VersionConstraint> forcedFor(const Module& m, const ForcedVersions& forced) {
  if (forced.empty()) return std::nullopt;
  if (auto it = forced.find(m); it != forced.end()) return it->second;
  if (auto it = forced.find(m.withOrganization(core::Organization("*"))); it != forced.end()) return it->second;
  if (auto it = forced.find(m.withName(core::ModuleName("*"))); it != forced.end()) return it->second;
  return std::nullopt;
}

}  // namespace

MergeResult merge0(const std::vector<Dependency>& dependencies, const ForcedVersions& forcedVersions,
                   const std::optional<Reconciliation>& reconciliation, bool /*keepOrder*/) {
  MergeResult result;
  if (dependencies.empty()) return result;
  Globals globals = globalConstraints(dependencies);

  std::vector<Module> order;
  std::unordered_map<Module, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < dependencies.size(); ++i) {
    auto [it, inserted] = groups.try_emplace(dependencies[i].module());
    if (inserted) order.push_back(dependencies[i].module());
    it->second.push_back(i);
  }

  auto rewriteAll = [&](const std::vector<std::size_t>& group, const VersionConstraint& c) {
    for (std::size_t i : group) result.merged.push_back(dependencies[i].withVersionConstraint(c));
  };
  for (const Module& m : order) {
    const std::vector<std::size_t>& group = groups[m];
    if (auto forced = forcedFor(m, forcedVersions)) {
      rewriteAll(group, *forced);
      result.versions.insert_or_assign(m, *forced);
      continue;
    }
    auto g = globals.find(m);
    if (group.size() == 1 && g == globals.end()) {
      result.merged.push_back(dependencies[group[0]]);
      result.versions.insert_or_assign(m, dependencies[group[0]].versionConstraint());
      continue;
    }
    std::vector<VersionConstraint> constraints;
    constraints.reserve(group.size() + (g == globals.end() ? 0 : g->second.size()));
    for (std::size_t i : group) constraints.push_back(dependencies[i].versionConstraint());
    if (g != globals.end()) constraints.insert(constraints.end(), g->second.begin(), g->second.end());
    version::ConstraintReconciliation strategy =
        reconciliation ? (*reconciliation)(m) : version::ConstraintReconciliation::Default;
    if (auto c = strategy.reconcile(constraints)) {
      rewriteAll(group, *c);
      result.versions.insert_or_assign(m, *c);
    } else {
      for (std::size_t i : group) result.conflicts.push_back(dependencies[i]);
    }
  }
  return result;
}

}  // namespace pelorand::resolution
