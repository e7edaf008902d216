/*
 * Turns the configuration or attributes a dependency requests into a selector its target project
 * can answer. configurationNames decides the path: a set of names means selection by
 * configuration, no value means selection by attributes, and finalSelector branches on that.
 * Fallback forms are resolved by actualConfiguration, while parentConfigurations follows a
 * configuration map to everything it reaches.
 */
#include "pelorand/resolution/configuration_selection.h"

#include "pelorand/core/parse.h"
#include "pelorand/core/project.h"

namespace pelorand::resolution {

using core::Configuration;
using core::VariantSelector;

Configuration actualConfiguration(const Configuration& configuration, const ConfigurationNames& names) {
  auto split = core::Parse::withFallbackConfig(configuration);
  // A plain name is returned without a look at `names`, so the result may be a configuration the
  // project does not define.
  if (!split) return configuration;
  if (names.contains(split->first)) return split->first;
  if (names.contains(split->second)) return split->second;
  return configuration;
}

Configuration actualConfiguration(const Configuration& configuration,
                                  const core::Orders::ConfigurationMap& configurations) {
  auto split = core::Parse::withFallbackConfig(configuration);
  if (!split) return configuration;
  if (configurations.contains(split->first)) return split->first;
  if (configurations.contains(split->second)) return split->second;
  return configuration;
}

ConfigurationNames parentConfigurations(const Configuration& configuration,
                                        const core::Orders::ConfigurationMap& configurations) {
  ConfigurationNames result;
  ConfigurationNames work = {configuration};
  while (!work.empty()) {
    ConfigurationNames next;
    for (const Configuration& c : work) {
      // Inserting before the lookup records names that are no keys and also ends cycles: with a ->
      // b and b -> a, starting from a, the second round adds b and the work then runs out.
      if (!result.insert(c).second) continue;
      auto it = configurations.find(c);
      if (it == configurations.end()) continue;
      for (const Configuration& parent : it->second)
        if (!result.contains(parent)) next.insert(parent);
    }
    work = std::move(next);
  }
  return result;
}

std::optional<ConfigurationNames> configurationNames(const core::Project& project) {
  // No value and an empty set differ: a project with neither variants nor configurations gives an
  // empty set, and finalSelector still selects by configuration.
  if (!project.variants().empty()) return std::nullopt;
  ConfigurationNames names;
  // The end position is a speed hint for keys that arrive in ascending order; the resulting set is
  // the same without it.
  for (const auto& [c, extended] : project.configurations()) names.insert(names.end(), c);
  return names;
}

namespace {

// The default replaces an empty request before the fallback is resolved, so "default(runtime)"
// itself is matched against the names.
Configuration requestConfiguration(const Configuration& c, const ConfigurationNames& names,
                                   const Configuration& defaultConfiguration) {
  return actualConfiguration(c.value().empty() ? defaultConfiguration : c, names);
}

}  // namespace

std::expected<VariantSelector, core::VariantError> finalSelector(
    const core::Dependency& dependency, const std::optional<ConfigurationNames>& names,
    const Configuration& defaultConfiguration, const VariantSelector::AttributesBased& defaultAttributes) {
  const VariantSelector& selector = dependency.variantSelector();
  if (const auto* byConfig = selector.configurationBased()) {
    if (names) {
      Configuration c2 = requestConfiguration(byConfig->configuration(), *names, defaultConfiguration);
      if (c2 == byConfig->configuration()) return selector;
      return VariantSelector(VariantSelector::ConfigurationBased(c2));
    }
    // Attribute lookup needs a concrete configuration, so an empty request becomes the default one
    // first; the error then names that configuration too.
    VariantSelector::ConfigurationBased s =
        byConfig->isEmpty() ? VariantSelector::ConfigurationBased(defaultConfiguration) : *byConfig;
    if (auto equivalent = s.equivalentAttributesSelector()) return VariantSelector(defaultAttributes + *equivalent);
    return std::unexpected(core::VariantError::CannotFindEquivalentVariants(
        dependency.module(), dependency.versionConstraint(), s.configuration()));
  }
  // The dereference relies on a selector being attribute-based whenever it is not
  // configuration-based.
  const VariantSelector::AttributesBased& byAttributes = *selector.attributesBased();
  if (names) {
    if (auto equivalent = byAttributes.equivalentConfiguration())
      return VariantSelector(VariantSelector::ConfigurationBased(*equivalent));
    // Attributes that match no known configuration do not fail on such a project; they select its
    // default configuration.
    return VariantSelector(VariantSelector::ConfigurationBased(actualConfiguration(defaultConfiguration, *names)));
  }
  return VariantSelector(defaultAttributes + byAttributes);
}

}  // namespace pelorand::resolution
