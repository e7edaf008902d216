// The insides of a Resolution state, shared by the engine's source files: the fields, the
// memo of derived dependencies and one lazy slot per derived member. Not for other users.
#pragma once

#include <mutex>
#include <unordered_map>
#include <vector>

#include "pelorand/util/lazy.h"
#include "pelorand/resolution/resolution.h"

namespace pelorand::resolution {

struct Resolution::Data {
  explicit Data(Fields fields) : f(std::move(fields)) {}

  Fields f;

  // What `finalDependencies0` derived while this state was in use; folded into the next
  // state's `finalDependenciesCache`.
  mutable std::mutex memoMutex;
  mutable std::unordered_map<Dependency, DerivedList> memo;

  util::Lazy<std::int32_t> hash;
  util::Lazy<std::unordered_set<Dependency>> dependencies;
  util::Lazy<TransitiveDependenciesAndErrors> transitiveDependenciesAndErrors;
  util::Lazy<NextDependenciesAndConflicts> nextDependenciesAndConflicts;
  util::Lazy<ReverseDependencies> reverseDependencies;
  util::Lazy<std::unordered_set<Dependency>> remainingDependencies;
  util::Lazy<std::unordered_set<Dependency>> newDependencies;
  util::Lazy<Resolution> nextNoMissingUnsafe;
  util::Lazy<ProjectKeySet> missingFromCache;
  util::Lazy<bool> isDone;
  util::Lazy<RetainedVersions> retainedVersions;

  util::Lazy<std::vector<core::BomDependency>> globalBomModuleVersions;
  util::Lazy<std::vector<core::BomDependency>> allBomModuleVersions;
  util::Lazy<bool> hasAllBoms;
  util::Lazy<core::Overrides> bomDepMgmtOverrides;
  util::Lazy<std::vector<Dependency>> processedRootDependencies;
};

}  // namespace pelorand::resolution
