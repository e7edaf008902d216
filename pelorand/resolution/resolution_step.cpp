// The fixed-point step of a resolution: derive what the current dependencies bring in,
// merge it with the roots into one version per module, keep what still hangs off the
// roots, and build the next state.
#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "pelorand/resolution/derivation_calls.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_data.h"
#include "pelorand/resolution/version_merge.h"

namespace pelorand::resolution {
namespace {

ProjectKey keyOf(const Dependency& d) { return {d.module(), d.versionConstraint()}; }

}  // namespace

Resolution::DerivedOrError Resolution::finalDependencies0(const Dependency& dependency) const {
  auto derived = derived0(dependency);
  if (!derived) return std::unexpected(derived.error());
  return derived->get();
}

std::expected<DerivedList, core::VariantError> Resolution::derived0(const Dependency& dependency,
                                                                     bool* permanent) const {
  if (permanent) *permanent = true;
  if (!dependency.transitive()) return DerivedList();
  if (const auto* cached = d_->f.finalDependenciesCache.find(dependency)) return *cached;
  {
    std::lock_guard lock(d_->memoMutex);
    if (auto it = d_->memo.find(dependency); it != d_->memo.end()) return it->second;
  }
  if (permanent) *permanent = false;
  const core::LookupResult* entry = d_->f.projectCache0.find(keyOf(dependency));
  // Not fetched yet: nothing derived and nothing kept, the project may still come.
  if (entry == nullptr) return DerivedList();

  const ProjectCache& cache = d_->f.projectCache0;
  ProjectLookup lookup = [&cache](const Module& m, const VersionConstraint& c) -> std::optional<Project> {
    const core::LookupResult* r = cache.find({m, c});
    if (r == nullptr) return std::nullopt;
    return r->project;
  };
  DerivedOrError derived = derivation::finalDependencies(*this, dependency, entry->project, lookup);
  if (!derived) return std::unexpected(derived.error());

  std::vector<Dependency> kept;
  kept.reserve(derived->size());
  for (const auto& d : *derived) {
    bool keep = d_->f.filter ? (*d_->f.filter)(d) : !d.optional();
    if (!keep) continue;
    kept.push_back(d_->f.mapDependencies ? (*d_->f.mapDependencies)(d) : d);
  }
  DerivedList list(std::move(kept));
  {
    std::lock_guard lock(d_->memoMutex);
    d_->memo.insert_or_assign(dependency, list);
  }
  if (permanent) *permanent = true;
  return list;
}

const std::unordered_set<Dependency>& Resolution::dependencies() const {
  return d_->dependencies.get([this] {
    auto all = d_->f.dependencySet.set();
    return std::unordered_set<Dependency>(all.begin(), all.end());
  });
}

const Resolution::TransitiveDependenciesAndErrors& Resolution::transitiveDependenciesAndErrors() const {
  return d_->transitiveDependenciesAndErrors.get([this] {
    TransitiveDependenciesAndErrors out;
    for (const auto& d : d_->f.dependencySet.minimizedSet()) {
      if (d_->f.conflicts.contains(d)) continue;
      auto derived = derived0(d);
      if (!derived) {
        out.errors.emplace_back(d, derived.error());
        continue;
      }
      out.dependencies.insert(out.dependencies.end(), derived->get().begin(), derived->get().end());
    }
    return out;
  });
}

const Resolution::NextDependenciesAndConflicts& Resolution::nextDependenciesAndConflicts() const {
  return d_->nextDependenciesAndConflicts.get([this] {
    // The merge of the step, module by module in the order of each module's first
    // dependency: what `merge0` gives for the roots followed by the transitive dependencies.
    const step::StepData& step = stepData();
    // The context's module table grows under its lock while later states of the chain step.
    std::lock_guard lock(step.context->mutex);
    NextDependenciesAndConflicts out;
    out.merged.reserve(step.mergedCount);
    out.conflicts.reserve(step.conflictCount);
    for (const auto& g : step.groups) {
      auto& into = g->conflict ? out.conflicts : out.merged;
      for (step::Id id : g->ids) into.push_back(step.context->deps[id].dep);
      if (!g->conflict) out.reconciledVersions.insert_or_assign(step.context->modules[g->module], *g->chosen);
    }
    return out;
  });
}

const Resolution::ReverseDependencies& Resolution::reverseDependencies() const {
  return d_->reverseDependencies.get([this] {
    const auto& next = nextDependenciesAndConflicts();
    // Only dependencies that are merged or in conflict are kept as keys: know them first,
    // so no group is built for the others.
    std::unordered_set<Dependency> known;
    known.reserve(next.merged.size() + next.conflicts.size());
    for (const auto& m : next.merged) known.insert(m.clearVersion());
    for (const auto& c : next.conflicts) known.insert(c.clearVersion());
    ReverseDependencies grouped;
    grouped.reserve(known.size());
    for (const auto& m : next.merged) {
      auto derived = derived0(m);
      if (!derived) continue;
      const Dependency bringer = m.clearVersion();
      for (const auto& c : derived->get()) {
        Dependency key = c.clearVersion();
        if (known.contains(key)) grouped[std::move(key)].push_back(bringer);
      }
    }
    return grouped;
  });
}

const std::unordered_set<Dependency>& Resolution::remainingDependencies() const {
  return d_->remainingDependencies.get([this] {
    std::unordered_set<Dependency> out;
    for (const auto& r : processedRootDependencies()) out.insert(r.clearVersion());
    for (const auto& [k, v] : reverseDependencies()) out.insert(k);
    return out;
  });
}

const std::unordered_set<Dependency>& Resolution::newDependencies() const {
  return d_->newDependencies.get([this] {
    std::unordered_set<Dependency> out;
    const auto& remaining = remainingDependencies();
    for (const auto& m : nextDependenciesAndConflicts().merged) {
      if (remaining.contains(m.clearVersion())) out.insert(m);
    }
    return out;
  });
}

bool Resolution::holds(std::uint64_t serial) const {
  std::lock_guard lock(d_->contextMutex);
  return d_->context && d_->context->serial == serial;
}

const std::vector<std::pair<step::Id, VersionConstraint>>& step::StepContext::globalsOf(Id id) {
  if (!deps[id].globals) {
    std::vector<std::pair<Id, VersionConstraint>> out;
    for (auto& [module, constraint] : globalConstraintsOf(deps[id].dep))
      out.emplace_back(moduleId(module), std::move(constraint));
    deps[id].globals = std::move(out);
  }
  return *deps[id].globals;
}

step::MergeInput Resolution::gatherMergeInput(step::StepContext& c, bool facts) const {
  step::MergeInput in;
  in.ids.reserve(c.lastInputCount);  // consecutive steps have about as many
  for (const auto& r : processedRootDependencies()) {
    step::Id id = c.depId(r);
    in.ids.push_back(id);
    if (!c.globalsOf(id).empty()) in.globals = true;
  }
  const Conflicts& conflicts = d_->f.conflicts;
  for (const step::Id id : c.minimizedIds(d_->f.dependencySet)) {
    if (!conflicts.empty() && conflicts.contains(c.deps[id].dep)) continue;
    step::StepContext::Derived known = facts ? c.derivedOf[id] : step::StepContext::Derived{};
    if (known.list == nullptr) {
      bool permanent = false;
      auto derived = derived0(c.deps[id].dep, &permanent);
      if (!derived) continue;  // a selection failure brings nothing in
      known = step::StepContext::Derived::of(c.listOf(*derived));
      if (facts && permanent) c.derivedOf[id] = known;
    }
    in.ids.insert(in.ids.end(), known.children, known.children + known.count);
    in.globals = in.globals || known.globals;
  }
  c.lastInputCount = in.ids.size();
  return in;
}

namespace {

// The input's ids grouped by module, the modules in the order of their first dependency and
// each group's ids in input order (a counting sort over the round's group numbers).
step::Grouping groupByModule(const step::StepContext& c, step::Round& round, std::span<const step::Id> ids) {
  step::Round::ModuleGroups groupOf = round.modules();
  step::Grouping out;
  for (step::Id e : ids) {
    const step::Id m = c.moduleOf[e];
    std::uint32_t g = groupOf.find(m);
    if (g == step::kNone) {
      g = static_cast<std::uint32_t>(out.modules.size());
      groupOf.assign(m, g);
      out.modules.push_back(m);
      out.offsets.push_back(0);
    }
    ++out.offsets[g];
  }
  std::size_t at = 0;
  for (auto& o : out.offsets) at += std::exchange(o, at);
  out.offsets.push_back(at);
  std::vector<std::size_t> fill(out.offsets.begin(), out.offsets.end() - 1);
  out.members.resize(ids.size());
  for (step::Id e : ids) out.members[fill[groupOf.find(c.moduleOf[e])]++] = e;
  return out;
}

// The global override constraints the input carries per module, in input order.
std::unordered_map<step::Id, std::vector<VersionConstraint>> globalsByModule(step::StepContext& c,
                                                                             std::span<const step::Id> ids) {
  std::unordered_map<step::Id, std::vector<VersionConstraint>> out;
  for (step::Id e : ids)
    for (const auto& [m, constraint] : c.globalsOf(e)) out[m].push_back(constraint);
  return out;
}

// The module's outcome for these inputs: the last one when its inputs and global constraints
// are the same, else a new merge, kept as the module's last. The merge also reads the forced
// versions and the strategy, which are the same along the chain (step_context.h), so the
// check needs not. `ids` is scratch space.
step::StepContext::LastOutcome outcomeOf(step::StepContext& c, step::Id m, std::span<const step::Id> inputs,
                                         const std::vector<VersionConstraint>& moduleGlobals,
                                         const Resolution::ForceVersions& forced,
                                         const std::optional<resolution::Reconciliation>& strategy,
                                         std::vector<step::Id>& ids) {
  const step::StepContext::LastOutcome& last = c.outcomes[m];
  if (last.outcome && std::equal(inputs.begin(), inputs.end(), last.inputs.begin(), last.inputs.end()) &&
      last.globals == !moduleGlobals.empty() && (!last.globals || last.outcome->globals == moduleGlobals))
    return last;
  auto outcome = std::make_unique<step::GroupOutcome>();
  outcome->module = m;
  outcome->inputs = c.arena.copy(inputs);
  outcome->globals = moduleGlobals;
  std::vector<Dependency> group;
  group.reserve(inputs.size());
  for (step::Id e : inputs) group.push_back(c.deps[e].dep);
  GroupMerge merged = mergeGroup(c.modules[m], std::move(group), moduleGlobals, forced, strategy);
  outcome->conflict = !merged.chosen;
  outcome->chosen = std::move(merged.chosen);
  ids.clear();
  for (const auto& d : merged.dependencies) ids.push_back(c.depId(d));
  outcome->ids = c.arena.copy(ids);
  if (outcome->chosen) outcome->key = c.keyId(c.modules[m], *outcome->chosen);
  // Set only now: making ids may have moved the table `last` was in.
  c.outcomes[m] = {.outcome = outcome.get(), .inputs = outcome->inputs, .size = outcome->ids.size(),
                   .conflict = outcome->conflict, .globals = !outcome->globals.empty()};
  c.keptOutcomes.push_back(std::move(outcome));
  return c.outcomes[m];
}

// One outcome per group, in group order, into `out` with the counts of merged and
// conflicting dependencies.
void mergeGroups(step::StepContext& c, const step::MergeInput& input, const step::Grouping& groups,
                 const Resolution::Fields& fields, step::StepData& out) {
  std::unordered_map<step::Id, std::vector<VersionConstraint>> globals;
  if (input.globals) globals = globalsByModule(c, input.ids);
  static const std::vector<VersionConstraint> noGlobals;
  std::optional<resolution::Reconciliation> strategy;
  if (fields.reconciliation0) strategy = *fields.reconciliation0;
  out.groups.reserve(groups.modules.size());
  std::vector<step::Id> ids;  // of one outcome, before they go to the arena
  for (std::size_t g = 0; g < groups.modules.size(); ++g) {
    const step::Id m = groups.modules[g];
    auto found = input.globals ? globals.find(m) : globals.end();
    const std::vector<VersionConstraint>& moduleGlobals = found == globals.end() ? noGlobals : found->second;
    const step::StepContext::LastOutcome kept =
        outcomeOf(c, m, groups.group(g), moduleGlobals, fields.forceVersions0, strategy, ids);
    (kept.conflict ? out.conflictCount : out.mergedCount) += kept.size;
    out.groups.push_back(kept.outcome);
  }
}

}  // namespace

const step::StepData& Resolution::stepData() const {
  return d_->stepData.get([this] {
    step::StepData out;
    const std::shared_ptr<ChainContext> chain = chainContext();
    out.chain = chain->serial;
    out.context = chain->step;
    step::StepContext& c = *out.context;
    std::unique_lock lock(c.mutex);
    // The facts of the chain are this state's own only while it holds the context.
    const bool facts = holds(out.chain);
    const step::MergeInput input = gatherMergeInput(c, facts);
    step::Grouping groups;
    {
      step::Round round = c.round(lock);
      groups = groupByModule(c, round, input.ids);
    }
    mergeGroups(c, input, groups, d_->f, out);
    return out;
  });
}

const step::NextData& Resolution::nextData() const {
  return d_->nextData.get([this] {
    const step::StepData& step = stepData();
    step::StepContext& c = *step.context;
    std::unique_lock lock(c.mutex);
    const bool facts = holds(step.chain);
    step::NextData out;
    std::vector<step::Id> merged;
    merged.reserve(step.mergedCount);
    for (const auto& g : step.groups) {
      auto& into = g->conflict ? out.conflicts : merged;
      into.insert(into.end(), g->ids.begin(), g->ids.end());
    }
    // Known: the version-cleared forms of the merged and the conflicting dependencies.
    // Remaining: the cleared roots, and the known forms some merged dependency brings in.
    step::Round round = c.round(lock);
    step::Round::Marks known = round.dependencies<0>();
    step::Round::Marks remaining = round.dependencies<1>();
    step::Round::Marks visited = round.dependencies<2>();
    for (step::Id id : merged) known.insert(c.clearedOf(id));
    for (step::Id id : out.conflicts) known.insert(c.clearedOf(id));
    for (step::Id m : merged) {
      if (!visited.insert(m)) continue;
      std::span<const step::Id> cleared;
      if (facts && c.derivedOf[m].hasCleared) {
        cleared = c.derivedOf[m].clearedIds();
      } else {
        step::StepContext::ListRecord* list = facts ? c.derivedOf[m].list : nullptr;
        bool permanent = true;
        if (list == nullptr) {
          auto derived = derived0(c.deps[m].dep, &permanent);
          if (!derived) continue;
          list = &c.listOf(*derived);
        }
        cleared = c.clearedChildren(*list);
        if (facts && permanent) c.derivedOf[m] = step::StepContext::Derived::of(*list);
      }
      for (step::Id k : cleared)
        if (known.contains(k)) remaining.insert(k);
    }
    for (const auto& r : processedRootDependencies()) remaining.insert(c.clearedOf(c.depId(r)));
    out.values.reserve(merged.size());
    for (step::Id m : merged)
      if (remaining.contains(c.clearedOf(m))) out.values.push_back(m);
    return out;
  });
}

const Resolution& Resolution::nextNoMissingUnsafe() const {
  return d_->nextNoMissingUnsafe.get([this] {
    const step::NextData& next = nextData();
    step::StepContext& c = *stepData().context;
    std::vector<Dependency> added;
    std::vector<Dependency> removed;
    Conflicts conflicts;
    {
      std::unique_lock lock(c.mutex);
      // `setValues` of the remaining merged dependencies followed by the conflicting ones:
      // the new ones in that order, then the members that are no longer there, in the set's
      // own order.
      step::Round round = c.round(lock);
      step::Round::Marks member = round.dependencies<0>();
      step::Round::Marks taken = round.dependencies<1>();
      const std::vector<step::Id> members = c.memberIds(d_->f.dependencySet);
      for (step::Id id : members) member.insert(id);
      auto take = [&](step::Id id) {
        if (taken.insert(id) && !member.contains(id)) added.push_back(c.deps[id].dep);
      };
      for (step::Id id : next.values) take(id);
      for (step::Id id : next.conflicts) take(id);
      for (step::Id id : members)
        if (!taken.contains(id)) removed.push_back(c.deps[id].dep);
      for (step::Id id : next.conflicts) conflicts.insert(c.deps[id].dep);
    }
    return copyWithCache(d_->f.rootDependencies, d_->f.dependencySet.addNoCheck(added).removeNoCheck(removed),
                         std::move(conflicts), d_->f.errorCache);
  });
}

const ProjectKeySet& Resolution::missingFromCache() const {
  return d_->missingFromCache.get([this] {
    const step::StepData& step = stepData();
    step::StepContext& c = *step.context;
    std::lock_guard lock(c.mutex);
    const bool facts = holds(step.chain);
    // Most keys are cached: test them first, so that the set only holds the missing ones.
    // The keys go in as the step defines them: the BOMs, the current dependencies, the
    // merged dependencies (one key per merged module).
    ProjectKeySet wanted;
    auto resolved = [&](step::Id key) {
      if (facts && c.resolved[key]) return true;
      const ProjectKey& k = c.keys[key];
      if (!d_->f.projectCache0.contains(k) && !d_->f.errorCache.contains(k)) return false;
      if (facts) c.resolved[key] = 1;
      return true;
    };
    auto want = [&](step::Id key) {
      if (!resolved(key)) wanted.insert(c.keys[key]);
    };
    for (const auto& bom : allBomModuleVersions()) {
      auto [module, constraint] = bom.moduleVersionConstraint();
      want(c.keyId(module, constraint));
    }
    // The current dependencies' keys are nearly all cached; only when one is not does the
    // set's own order matter.
    bool memberMissing = false;
    const DependencySet& set = d_->f.dependencySet;
    if (!(facts && c.membersResolved && c.membersResolved->sameInstance(set))) {
      for (step::Id id : c.memberIds(set)) {
        if (!resolved(c.deps[id].key)) {
          memberMissing = true;
          break;
        }
      }
      if (!memberMissing && facts) c.membersResolved = set;
    }
    if (memberMissing) {
      for (const auto& d : dependencies()) want(c.deps[c.depId(d)].key);
    }
    for (const auto& g : step.groups)
      if (!g->conflict) want(g->key);
    return wanted;
  });
}

bool Resolution::isDone() const {
  return d_->isDone.get([this] {
    if (!missingFromCache().empty()) return false;
    const step::NextData& next = nextData();
    step::StepContext& c = *stepData().context;
    {
      // The current dependencies are the remaining merged ones and the conflicting ones.
      std::unique_lock lock(c.mutex);
      step::Round round = c.round(lock);
      step::Round::Marks current = round.dependencies<0>();
      std::size_t reached = 0;
      for (step::Id id : next.values) reached += current.insert(id) ? 1 : 0;
      for (step::Id id : next.conflicts) reached += current.insert(id) ? 1 : 0;
      if (reached != d_->f.dependencySet.size()) return false;
      for (step::Id id : c.memberIds(d_->f.dependencySet))
        if (!current.contains(id)) return false;
      Conflicts conflicts;
      for (step::Id id : next.conflicts) conflicts.insert(c.deps[id].dep);
      return d_->f.conflicts == conflicts;
    }
  });
}

Resolution Resolution::nextIfNoMissing() const {
  // Bounded: a state that keeps changing once nothing is missing must not step forever.
  Resolution r = *this;
  for (int step = 0; step < kMaxSteps; ++step) {
    if (!r.missingFromCache().empty()) return r;
    Resolution n = r.nextNoMissingUnsafe();
    if (n == r) {
      // The step built an equal state, which is dropped: what it took goes back.
      r.reclaimContext(n);
      return r;
    }
    r = std::move(n);
  }
  return r;
}

// ---- Members computed by the derivation ----

const std::vector<core::BomDependency>& Resolution::globalBomModuleVersions() const {
  return d_->globalBomModuleVersions.get([this] { return derivation::globalBomModuleVersions(*this); });
}

const std::vector<core::BomDependency>& Resolution::allBomModuleVersions() const {
  return d_->allBomModuleVersions.get([this] { return derivation::allBomModuleVersions(*this); });
}

bool Resolution::hasAllBoms() const {
  return d_->hasAllBoms.get([this] { return derivation::hasAllBoms(*this); });
}

const core::Overrides& Resolution::bomDepMgmtOverrides() const {
  return d_->bomDepMgmtOverrides.get([this] { return derivation::bomDepMgmtOverrides(*this); });
}

const std::vector<Dependency>& Resolution::processedRootDependencies() const {
  return d_->processedRootDependencies.get([this] {
    std::shared_ptr<ChainContext> chain;
    {
      std::lock_guard lock(d_->contextMutex);
      chain = d_->context;
    }
    if (chain) {
      std::lock_guard lock(chain->rootsMutex);
      if (chain->processedRoots && chain->processedRoots->first == d_->f.rootDependencies)
        return chain->processedRoots->second;
    }
    std::vector<Dependency> out = derivation::processedRootDependencies(*this);
    if (chain && hasAllBoms()) {
      std::lock_guard lock(chain->rootsMutex);
      chain->processedRoots.emplace(d_->f.rootDependencies, out);
    }
    return out;
  });
}

Project Resolution::withDependencyManagement(const Project& project) const {
  return derivation::withDependencyManagement(*this, project);
}

ProjectKeySet Resolution::dependencyManagementMissing0(const Project& project) const {
  return derivation::dependencyManagementMissing0(*this, project);
}

}  // namespace pelorand::resolution
