// The insides of a Resolution state, shared by the engine's source files: the fields, the
// memo of derived dependencies and one lazy slot per derived member. Not for other users.
#pragma once

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "pelorand/resolution/derivation_memo.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/step_context.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::resolution {

// What one chain of states works out once and reuses. Only pure results are kept, keyed by
// the records they were computed from, so any state of the chain may read them.
struct ChainContext {
  ChainContext();
  // Distinct for every context made in this process, so that a state can tell whether it
  // still holds the one a step was computed with.
  const std::uint64_t serial;
  DerivationMemo derivation;
  const std::shared_ptr<step::StepContext> step = std::make_shared<step::StepContext>();
  // The processed roots for these roots, once every BOM was cached: from then on they depend
  // only on the roots and on fields the states of a chain share (the BOM projects, once
  // cached, stay as they are).
  std::mutex rootsMutex;
  std::optional<std::pair<std::vector<Dependency>, std::vector<Dependency>>> processedRoots;
};

struct Resolution::Data {
  explicit Data(Fields fields, std::shared_ptr<ChainContext> c = nullptr) : f(std::move(fields)), context(std::move(c)) {}

  Fields f;

  // Held by the latest state of a chain; see `chainContext`.
  mutable std::mutex contextMutex;
  mutable std::shared_ptr<ChainContext> context;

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
  util::Lazy<step::StepData> stepData;
  util::Lazy<step::NextData> nextData;

  util::Lazy<std::vector<core::BomDependency>> globalBomModuleVersions;
  util::Lazy<std::vector<core::BomDependency>> allBomModuleVersions;
  util::Lazy<bool> hasAllBoms;
  util::Lazy<core::Overrides> bomDepMgmtOverrides;
  util::Lazy<std::vector<Dependency>> processedRootDependencies;
};

}  // namespace pelorand::resolution
