// Merging the dependencies one resolution step collected into one version constraint per
// module, under forced versions, the global entries of the overrides they carry and the
// reconciliation strategy of each module.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
#include "pelorand/version/constraint_reconciliation.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::resolution {

// A key may use "*" as organization or as name.
using ForcedVersions = std::map<core::Module, version::VersionConstraint>;
using Reconciliation = std::function<version::ConstraintReconciliation(const core::Module&)>;

struct MergeResult {
  // The dependencies of every module whose constraints cannot be reconciled, unchanged.
  std::vector<core::Dependency> conflicts;
  // Every other dependency, rewritten to its module's chosen constraint.
  std::vector<core::Dependency> merged;
  // The chosen constraint of every module that is not in conflict.
  std::unordered_map<core::Module, version::VersionConstraint> versions;
};

// The global override constraints a dependency carries, each with its key's module (no
// attributes), in the order of the flattened set.
std::vector<std::pair<core::Module, version::VersionConstraint>> globalConstraintsOf(const core::Dependency& dependency);

// One module's outcome: the chosen constraint and its dependencies rewritten to it, or, in
// conflict, no constraint and the dependencies unchanged. `globals` are the global override
// constraints for the module, in order.
struct GroupMerge {
  std::optional<version::VersionConstraint> chosen;
  std::vector<core::Dependency> dependencies;
};
GroupMerge mergeGroup(const core::Module& module, std::vector<core::Dependency> group,
                      const std::vector<version::VersionConstraint>& globals, const ForcedVersions& forcedVersions,
                      const std::optional<Reconciliation>& reconciliation);

// Modules come in the order of their first occurrence among `dependencies`, whatever
// `keepOrder` says, so that the result is the same from run to run.
MergeResult merge0(const std::vector<core::Dependency>& dependencies, const ForcedVersions& forcedVersions,
                   const std::optional<Reconciliation>& reconciliation, bool keepOrder);

}  // namespace pelorand::resolution
