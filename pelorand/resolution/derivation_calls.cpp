/*
 * Connects a Resolution value to the free functions that do the derivation work. Each entry point
 * reads the settings, caches or earlier results it needs from the Resolution, shapes them into the
 * options, lookup or view the worker takes, and forwards the call. Calls that work on a single
 * project also hold an expansion budget and rethrow an oversized property expansion with that
 * project's text. The BOM steps build on one another through the Resolution's accessors, from
 * global BOMs to all BOMs to the processed roots.
 */
#include "pelorand/resolution/derivation_calls.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "pelorand/resolution/boms.h"
#include "pelorand/resolution/expansion_budget.h"
#include "pelorand/resolution/final_dependencies.h"
#include "pelorand/resolution/project_completion.h"
#include "pelorand/resolution/resolution_data.h"
#include "pelorand/resolution/version_merge.h"

namespace pelorand::resolution::derivation {

namespace {
// One counter for the whole process, shared by all resolutions and never reset here. Being atomic,
// it loses no increment when derivations run concurrently.
std::atomic<std::uint64_t> derivations{0};

std::string projectText(const Project& project) { return project.module().repr() + ":" + project.version0().repr(); }
}  // namespace

// Relaxed order suffices for a plain count; reading it says nothing about whether other data
// written by those derivations is visible.
std::uint64_t finalDependenciesCalls() { return derivations.load(std::memory_order_relaxed); }

Resolution::DerivedOrError finalDependencies(const Resolution& r, const Dependency& dependency,
                                             const Project& project, const ProjectLookup& lookup) {
  // Counted before the work starts, so a derivation that throws is included.
  derivations.fetch_add(1, std::memory_order_relaxed);
  // The options below carry a raw pointer into this context, so the local shared_ptr keeps the
  // memo alive until the call returns.
  const std::shared_ptr<ChainContext> context = r.chainContext();
  // No call takes this object, so it can act only through its lifetime. The named local spans the
  // whole derivation, while an unnamed temporary would be gone before it began.
  const ExpansionBudget budget;
  try {
    return resolution::finalDependencies(dependency, project, lookup,
                                         DerivationOptions{.defaultConfiguration = r.defaultConfiguration(),
                                                           .defaultVariantAttributes = r.defaultVariantAttributes(),
                                                           .keepProvidedDependencies = r.keepProvidedDependencies(),
                                                           .forceDepMgmtVersions = r.forceDepMgmtVersions(),
                                                           .enableDependencyOverrides = r.enableDependencyOverrides(),
                                                           .memo = &context->derivation});
  } catch (const PropertyExpansionTooLarge& e) {
    throw e.of(projectText(project));
  }
}

Resolution::NextDependenciesAndConflicts merge0(const std::vector<Dependency>& dependencies,
                                                const Resolution::ForceVersions& forceVersions,
                                                const Resolution::Reconciliation& reconciliation, bool keepOrder) {
  // An empty reconciliation becomes nullopt; otherwise the strategy it points to is copied.
  std::optional<Reconciliation> strategy;
  if (reconciliation) strategy = *reconciliation;
  MergeResult m = resolution::merge0(dependencies, forceVersions, strategy, keepOrder);
  // The fields are matched by position: conflicts, merged dependencies, then versions. Swapping
  // two of them would change the meaning of the result.
  return {std::move(m.conflicts), std::move(m.merged), std::move(m.versions)};
}

Dependency withDefaultConfig(const Dependency& dependency, const core::Configuration& configuration) {
  // The qualification matters: the bare name would find this function first and call it again
  // without end.
  return resolution::withDefaultConfig(dependency, configuration);
}

Dependency fallbackConfigIfNecessary(const Dependency& dependency,
                                     const std::optional<std::set<core::Configuration>>& configurations,
                                     const core::Configuration& defaultConfiguration,
                                     const core::VariantSelector::AttributesBased& defaultAttributes) {
  return resolution::fallbackConfigIfNecessary(dependency, configurations, defaultConfiguration, defaultAttributes);
}

namespace {

// The returned lookup holds a reference to the cache, not a copy, so it must not outlive the cache
// it was made from. It only reads: a miss gives nullopt and starts no fetch.
ProjectLookup cacheLookup(const Resolution& r) {
  return [&cache = r.projectCache0()](const Module& m, const VersionConstraint& c) -> std::optional<Project> {
    const core::LookupResult* found = cache.find({m, c});
    if (found == nullptr) return std::nullopt;
    return found->project;
  };
}

// The view borrows the memo by raw pointer and the caches by reference. Callers therefore keep
// their shared_ptr to the context in a local for as long as the view is in use.
CacheView cacheView(const Resolution& r, ChainContext& context) {
  return CacheView{.memo = &context.derivation,
                   .project = cacheLookup(r),
                   .failed = [&errors = r.errorCache()](const ModuleVersion& k) { return errors.contains(k); },
                   .os = r.osInfo(),
                   .jdkVersion = r.jdkVersion0(),
                   .userActivations = r.userActivations(),
                   .enableDependencyOverrides = r.enableDependencyOverrides()};
}

}  // namespace

std::vector<core::BomDependency> globalBomModuleVersions(const Resolution& r) {
  return resolution::globalBomModuleVersions(r.bomDependencies(), r.bomModuleVersions(), r.boms(),
                                             r.defaultConfiguration());
}

std::vector<core::BomDependency> allBomModuleVersions(const Resolution& r) {
  return resolution::allBomModuleVersions(r.globalBomModuleVersions(), r.rootDependencies());
}

// Asks about every BOM, those from the root dependencies included, using only what the project
// cache already holds.
bool hasAllBoms(const Resolution& r) { return resolution::hasAllBoms(r.allBomModuleVersions(), cacheLookup(r)); }

core::Overrides bomDepMgmtOverrides(const Resolution& r) {
  return resolution::bomEntries(r.globalBomModuleVersions(), r.defaultConfiguration(), cacheLookup(r));
}

// Until every BOM is cached, the roots are processed against empty overrides, and the flag passed
// along tells the worker which case it has.
std::vector<Dependency> processedRootDependencies(const Resolution& r) {
  const bool all = r.hasAllBoms();
  // The BOM overrides are only read once every BOM is cached.
  const core::Overrides& overrides = all ? r.bomDepMgmtOverrides() : core::Overrides::empty0();
  return resolution::processedRootDependencies(r.rootDependencies(), all, overrides, r.defaultConfiguration(),
                                               cacheLookup(r));
}

Project withDependencyManagement(const Resolution& r, const Project& project) {
  const std::shared_ptr<ChainContext> context = r.chainContext();
  const ExpansionBudget budget;
  try {
    return resolution::withDependencyManagement(project, cacheView(r, *context));
  } catch (const PropertyExpansionTooLarge& e) {
    // Only the oversized expansion is caught, to attach the project's text; other exceptions pass
    // through unchanged.
    throw e.of(projectText(project));
  }
}

ProjectKeySet dependencyManagementMissing0(const Resolution& r, const Project& project) {
  const std::shared_ptr<ChainContext> context = r.chainContext();
  const ExpansionBudget budget;
  try {
    ModuleVersionSet missing = resolution::dependencyManagementMissing0(project, cacheView(r, *context));
    // The copy into the other set type needs both iterators from one container, hence the named
    // local instead of two calls.
    return ProjectKeySet(missing.begin(), missing.end());
  } catch (const PropertyExpansionTooLarge& e) {
    throw e.of(projectText(project));
  }
}

}  // namespace pelorand::resolution::derivation
