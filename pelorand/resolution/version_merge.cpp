/*
 * Groups dependencies by module and settles one version constraint for each group. merge0 first
 * gathers the global override constraints of all dependencies, then groups, then lets mergeGroup
 * decide each module in turn. A forced version beats everything, a lone dependency without global
 * constraints keeps its own, and the rest goes to the module's reconciliation strategy. A group
 * without a common constraint ends up among the conflicts, while the other modules are still
 * merged.
 */
#include "pelorand/resolution/version_merge.h"

namespace pelorand::resolution {

using core::Dependency;
using core::Module;
using version::VersionConstraint;

namespace {

using Globals = std::unordered_map<Module, std::vector<VersionConstraint>>;

// Looks for the exact module, then for "*" as organization, then for "*" as name; the first hit
// wins. With both "*:m" and "g:*" forced, g:m takes the constraint of "*:m". The wildcard keys are
// derived from m and keep its attributes, so a wildcard entry with different attributes does not
// match.
std::optional<VersionConstraint> forcedFor(const Module& m, const ForcedVersions& forced) {
  if (forced.empty()) return std::nullopt;
  if (auto it = forced.find(m); it != forced.end()) return it->second;
  if (auto it = forced.find(m.withOrganization(core::Organization("*"))); it != forced.end()) return it->second;
  if (auto it = forced.find(m.withName(core::ModuleName("*"))); it != forced.end()) return it->second;
  return std::nullopt;
}

}  // namespace

std::vector<std::pair<Module, VersionConstraint>> globalConstraintsOf(const Dependency& d) {
  std::vector<std::pair<Module, VersionConstraint>> out;
  const core::Overrides& carried = d.overridesMap();
  if (carried.isEmpty()) return out;
  core::Overrides global = carried.global();
  if (global.isEmpty()) return out;
  for (const auto& [k, v] : global.flatten()) out.emplace_back(k.fakeModule(), v.versionConstraint());
  return out;
}

GroupMerge mergeGroup(const Module& m, std::vector<Dependency> group, const std::vector<VersionConstraint>& globals,
                      const ForcedVersions& forcedVersions, const std::optional<Reconciliation>& reconciliation) {
  // Works on group by reference, so it must run before group is moved into the result.
  auto rewriteAll = [&group](const VersionConstraint& c) {
    for (Dependency& d : group) d = d.withVersionConstraint(c);
  };
  // Comes first so that a forced version also settles groups whose constraints contradict each
  // other; neither globals nor the strategy is consulted.
  if (auto forced = forcedFor(m, forcedVersions)) {
    rewriteAll(*forced);
    return {*forced, std::move(group)};
  }
  // The constraint is taken unexamined, even an interval such as "[2.0,1.0]". A single global
  // constraint for the module is enough to rule this path out.
  if (group.size() == 1 && globals.empty()) {
    VersionConstraint own = group.front().versionConstraint();
    return {std::move(own), std::move(group)};
  }
  std::vector<VersionConstraint> constraints;
  constraints.reserve(group.size() + globals.size());
  // The group's own constraints go in first, then the globals, each in input order.
  for (const Dependency& d : group) constraints.push_back(d.versionConstraint());
  constraints.insert(constraints.end(), globals.begin(), globals.end());
  version::ConstraintReconciliation strategy =
      reconciliation ? (*reconciliation)(m) : version::ConstraintReconciliation::Default;
  if (auto c = strategy.reconcile(constraints)) {
    rewriteAll(*c);
    return {std::move(*c), std::move(group)};
  }
  return {std::nullopt, std::move(group)};
}

MergeResult merge0(const std::vector<Dependency>& dependencies, const ForcedVersions& forcedVersions,
                   const std::optional<Reconciliation>& reconciliation, bool /*keepOrder*/) {
  MergeResult result;
  if (dependencies.empty()) return result;
  // The constraints of the global entries every dependency carries, per module of the key.
  Globals globals;
  // This pass has to finish before any group is merged, since a later dependency may carry a
  // constraint for an earlier module.
  for (const Dependency& d : dependencies)
    for (auto& [module, constraint] : globalConstraintsOf(d)) globals[module].push_back(std::move(constraint));

  // The hash map has no stable iteration order, so the first occurrences are recorded separately
  // and drive the merge.
  std::vector<Module> order;
  std::unordered_map<Module, std::vector<Dependency>> groups;
  for (const Dependency& d : dependencies) {
    auto [it, inserted] = groups.try_emplace(d.module());
    if (inserted) order.push_back(d.module());
    it->second.push_back(d);
  }
  // Gives modules without global constraints an empty vector that can be bound by reference, so
  // neither branch of the conditional below copies.
  static const std::vector<VersionConstraint> none;
  for (const Module& m : order) {
    auto g = globals.find(m);
    // Moving the group out is fine because order holds each module once, so no group is read
    // again.
    GroupMerge outcome = mergeGroup(m, std::move(groups[m]), g == globals.end() ? none : g->second, forcedVersions,
                                    reconciliation);
    if (outcome.chosen) {
      result.merged.insert(result.merged.end(), outcome.dependencies.begin(), outcome.dependencies.end());
      result.versions.insert_or_assign(m, *outcome.chosen);
    } else {
      result.conflicts.insert(result.conflicts.end(), outcome.dependencies.begin(), outcome.dependencies.end());
    }
  }
  return result;
}

}  // namespace pelorand::resolution
