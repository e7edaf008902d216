// The fixed-point step of a resolution: derive what the current dependencies bring in,
// merge it with the roots into one version per module, keep what still hangs off the
// roots, and build the next state.
#include <unordered_map>
#include <unordered_set>

#include "pelorand/resolution/derivation_calls.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_data.h"

namespace pelorand::resolution {
namespace {

ProjectKey keyOf(const Dependency& d) { return {d.module(), d.versionConstraint()}; }

}  // namespace

Resolution::DerivedOrError Resolution::finalDependencies0(const Dependency& dependency) const {
  auto derived = derived0(dependency);
  if (!derived) return std::unexpected(derived.error());
  return derived->get();
}

std::expected<DerivedList, core::VariantError> Resolution::derived0(const Dependency& dependency) const {
  if (!dependency.transitive()) return DerivedList();
  if (const auto* cached = d_->f.finalDependenciesCache.find(dependency)) return *cached;
  {
    std::lock_guard lock(d_->memoMutex);
    if (auto it = d_->memo.find(dependency); it != d_->memo.end()) return it->second;
  }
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
    std::vector<Dependency> all = processedRootDependencies();
    const auto& transitive = transitiveDependencies();
    all.insert(all.end(), transitive.begin(), transitive.end());
    return derivation::merge0(all, d_->f.forceVersions0, d_->f.reconciliation0, false);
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

const Resolution& Resolution::nextNoMissingUnsafe() const {
  return d_->nextNoMissingUnsafe.get([this] {
    const auto& next = nextDependenciesAndConflicts();
    const auto& remaining = remainingDependencies();
    // In merge order, so that the next dependency set is built the same way every run.
    std::vector<Dependency> values;
    for (const auto& m : next.merged) {
      if (remaining.contains(m.clearVersion())) values.push_back(m);
    }
    values.insert(values.end(), next.conflicts.begin(), next.conflicts.end());
    return copyWithCache(d_->f.rootDependencies, d_->f.dependencySet.setValues(values),
                         Conflicts(next.conflicts.begin(), next.conflicts.end()), d_->f.errorCache);
  });
}

const ProjectKeySet& Resolution::missingFromCache() const {
  return d_->missingFromCache.get([this] {
    // Most keys are cached: test them first, so that the set only holds the missing ones.
    ProjectKeySet wanted;
    auto want = [&](ProjectKey k) {
      if (d_->f.projectCache0.contains(k) || d_->f.errorCache.contains(k)) return;
      wanted.insert(std::move(k));
    };
    for (const auto& bom : allBomModuleVersions()) want(bom.moduleVersionConstraint());
    for (const auto& d : dependencies()) want(keyOf(d));
    for (const auto& d : nextDependenciesAndConflicts().merged) want(keyOf(d));
    return wanted;
  });
}

bool Resolution::isDone() const {
  return d_->isDone.get([this] {
    if (!missingFromCache().empty()) return false;
    const auto& next = nextDependenciesAndConflicts();
    std::unordered_set<Dependency> reached = newDependencies();
    reached.insert(next.conflicts.begin(), next.conflicts.end());
    Conflicts conflicts(next.conflicts.begin(), next.conflicts.end());
    return dependencies() == reached && d_->f.conflicts == conflicts;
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
  return d_->processedRootDependencies.get([this] { return derivation::processedRootDependencies(*this); });
}

Project Resolution::withDependencyManagement(const Project& project) const {
  return derivation::withDependencyManagement(*this, project);
}

ProjectKeySet Resolution::dependencyManagementMissing0(const Project& project) const {
  return derivation::dependencyManagementMissing0(*this, project);
}

}  // namespace pelorand::resolution
