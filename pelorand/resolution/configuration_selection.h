// Turning what a dependency asks for (a configuration or Gradle attributes) into the
// selector that fits its target project: fallback configurations such as
// "default(runtime)", the configurations a configuration reaches, and the final selector.
#pragma once

#include <expected>
#include <optional>
#include <set>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/orders.h"
#include "pelorand/core/project.h"
#include "pelorand/core/variant_error.h"
#include "pelorand/core/variant_selector.h"

namespace pelorand::resolution {

using ConfigurationNames = std::set<core::Configuration>;

// a(b): a when the project defines it, else b when it does, else the text unchanged.
core::Configuration actualConfiguration(const core::Configuration& configuration, const ConfigurationNames& names);
core::Configuration actualConfiguration(const core::Configuration& configuration,
                                        const core::Orders::ConfigurationMap& configurations);
// The configuration and everything it reaches through the map; names that are not keys are
// included without being expanded.
ConfigurationNames parentConfigurations(const core::Configuration& configuration,
                                        const core::Orders::ConfigurationMap& configurations);
// The project's configuration names when it has no variants, none when it has.
std::optional<ConfigurationNames> configurationNames(const core::Project& project);

// Configuration-based exactly when the project has no variants (`names` present); else the
// default attributes with the requested ones laid over them, or the error of a
// configuration without attribute equivalent.
[[nodiscard]] std::expected<core::VariantSelector, core::VariantError> finalSelector(
    const core::Dependency& dependency, const std::optional<ConfigurationNames>& names,
    const core::Configuration& defaultConfiguration,
    const core::VariantSelector::AttributesBased& defaultAttributes);

}  // namespace pelorand::resolution
