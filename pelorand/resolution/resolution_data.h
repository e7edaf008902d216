// The insides of a Resolution state, shared by the engine's source files: the fields, the
// memo of derived dependencies and one lazy slot per derived member. Not for other users.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pelorand/resolution/derivation_memo.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/step_context.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::resolution {

// What one chain of states works out once and reuses (step_context.h says what a chain is
// and what stays fixed along it). Only results that depend on the records they are keyed by
// and on the chain's fixed fields are kept, so any state of the chain may read them; the
// step context's facts are its holder's alone.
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

// The first field fixed along a chain (any but the roots, the dependency set, the conflicts
// and the three caches) in which the two differ, by its name; none when they agree. A
// context is only handed on between states that agree.
std::optional<std::string_view> chainFieldDifference(const Resolution::Fields& a, const Resolution::Fields& b);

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
