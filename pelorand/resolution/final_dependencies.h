// What one dependency brings in from its project: the properties of the project and its
// parents, the configuration or Gradle variant it selects, the project's dependency
// management and the overrides it inherited, its exclusions, its optional flag and the
// Maven scope rules. Also the two small rewrites of a dependency's configuration that the
// resolution applies to the dependencies it keeps.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/minimized_exclusions.h"
#include "pelorand/core/project.h"
#include "pelorand/core/variant_error.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/resolution/configuration_selection.h"
#include "pelorand/resolution/derivation_memo.h"
#include "pelorand/resolution/parents.h"
#include "pelorand/resolution/properties.h"

namespace pelorand::resolution {

// The resolution's settings that steer a derivation.
struct DerivationOptions {
  core::Configuration defaultConfiguration = core::Configuration::defaultRuntime();
  core::VariantSelector::AttributesBased defaultVariantAttributes = core::VariantSelector::AttributesBased::empty();
  bool keepProvidedDependencies = false;
  bool forceDepMgmtVersions = false;
  bool enableDependencyOverrides = true;
  // Where the chain of states keeps what it works out per project; none works it out anew.
  DerivationMemo* memo = nullptr;
};

// The dependencies `dependency` brings in from `project` (as the project cache holds it),
// in declaration order, or the variant error that prevents a selection. Raises
// `core::InvalidCoordinate` when a substituted property makes a coordinate invalid. In
// steps: the selection (the configurations or the variant the request picks), the override
// sets (with the memo: kept per project and request, and the strip of a project that
// declares nothing against its set shared by all such projects), then each declared
// entry's rewrite under them.
[[nodiscard]] std::expected<std::vector<core::Dependency>, core::VariantError> finalDependencies(
    const core::Dependency& dependency, const core::Project& project, const ProjectLookup& lookup,
    const DerivationOptions& options = {});

// The pairs whose module the exclusions allow, each with the exclusions joined into its own.
Entries withExclusions0(const Entries& entries, const core::ExclusionSet& exclusions);
Entries withExclusions0(const Entries& entries, const core::MinimizedExclusions& exclusions);
// A dependency without configuration gets `configuration`; any other is returned itself.
core::Dependency withDefaultConfig(const core::Dependency& dependency, const core::Configuration& configuration);
// The dependency with the selector `finalSelector` gives; itself when that fails or gives
// the selector it has.
core::Dependency fallbackConfigIfNecessary(const core::Dependency& dependency,
                                           const std::optional<ConfigurationNames>& names,
                                           const core::Configuration& defaultConfiguration,
                                           const core::VariantSelector::AttributesBased& defaultAttributes);

}  // namespace pelorand::resolution
