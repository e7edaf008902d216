// BOMs given to a whole resolution or to one root dependency, and the root dependencies as
// the resolution step starts from them: with the default configuration, the BOMs' override
// sets and the versions those sets give. These are members of the resolution state over
// what it holds; the state passes its fields and a lookup over its project cache.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pelorand/core/bom_dependency.h"
#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
#include "pelorand/core/overrides.h"
#include "pelorand/resolution/parents.h"

namespace pelorand::resolution {

// The BOMs given as dependencies, then as (module, version text), both under the default
// configuration, then `boms` as they are.
std::vector<core::BomDependency> globalBomModuleVersions(
    const std::vector<core::Dependency>& bomDependencies,
    const std::vector<std::pair<core::Module, std::string>>& bomModuleVersions,
    const std::vector<core::BomDependency>& boms, const core::Configuration& defaultConfiguration);
// The resolution-wide BOMs, then every root's own BOMs in root order; duplicates stay.
std::vector<core::BomDependency> allBomModuleVersions(const std::vector<core::BomDependency>& global,
                                                      const std::vector<core::Dependency>& roots);
// Every BOM's project is cached (a failed BOM never is).
bool hasAllBoms(const std::vector<core::BomDependency>& all, const ProjectLookup& cache);
// The entries the cached BOMs contribute under their configurations, the earliest BOM
// winning per key; BOMs that are not cached contribute nothing.
core::Overrides bomEntries(const std::vector<core::BomDependency>& boms, const core::Configuration& defaultConfiguration,
                           const ProjectLookup& cache);
// Empty until every BOM is cached; then each root with the default configuration, the
// resolution-wide BOMs' entries and its own BOMs' entries, and the versions they give it.
std::vector<core::Dependency> processedRootDependencies(const std::vector<core::Dependency>& roots, bool allBomsCached,
                                                        const core::Overrides& bomDepMgmtOverrides,
                                                        const core::Configuration& defaultConfiguration,
                                                        const ProjectLookup& cache);

}  // namespace pelorand::resolution
