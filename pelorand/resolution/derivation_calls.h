// Where the engine calls into the derivation: one place that adapts the state's fields to
// the derivation's functions, so the step, the driver and the views stay free of them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pelorand/resolution/parents.h"
#include "pelorand/resolution/resolution.h"

namespace pelorand::resolution::derivation {

// Derivations run by this process so far, for tests and benchmarks of the memo.
std::uint64_t finalDependenciesCalls();

Resolution::DerivedOrError finalDependencies(const Resolution& r, const Dependency& dependency,
                                             const Project& project, const ProjectLookup& lookup);
Resolution::NextDependenciesAndConflicts merge0(const std::vector<Dependency>& dependencies,
                                                const Resolution::ForceVersions& forceVersions,
                                                const Resolution::Reconciliation& reconciliation, bool keepOrder);
Dependency withDefaultConfig(const Dependency& dependency, const core::Configuration& configuration);
Dependency fallbackConfigIfNecessary(const Dependency& dependency,
                                     const std::optional<std::set<core::Configuration>>& configurations,
                                     const core::Configuration& defaultConfiguration,
                                     const core::VariantSelector::AttributesBased& defaultAttributes);

std::vector<core::BomDependency> globalBomModuleVersions(const Resolution& r);
std::vector<core::BomDependency> allBomModuleVersions(const Resolution& r);
bool hasAllBoms(const Resolution& r);
core::Overrides bomDepMgmtOverrides(const Resolution& r);
std::vector<Dependency> processedRootDependencies(const Resolution& r);
Project withDependencyManagement(const Resolution& r, const Project& project);
ProjectKeySet dependencyManagementMissing0(const Resolution& r, const Project& project);

}  // namespace pelorand::resolution::derivation
