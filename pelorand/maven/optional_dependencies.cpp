// The optional configuration that every project read from a POM is given.
#include <algorithm>

#include "pelorand/maven/pom.h"

namespace pelorand::maven {

core::Project Pom::addOptionalDependenciesInConfig(const core::Project& project,
                                                   const std::set<core::Configuration>& fromConfigs,
                                                   const core::Configuration& optionalConfig) {
  core::Project::Dependencies copies;
  for (const auto& [variant, dependency] : project.dependencies0()) {
    const core::Variant::Configuration* c = variant.configuration();
    if (c == nullptr || !dependency.optional() || !fromConfigs.contains(c->configuration())) continue;
    copies.emplace_back(core::Variant::Configuration(optionalConfig), dependency.withOptional(false));
  }

  core::Project::Configurations configurations = project.configurations();
  std::vector<core::Configuration> parents;
  if (auto it = configurations.find(optionalConfig); it != configurations.end()) parents = it->second;
  for (const core::Configuration& c : fromConfigs) {
    if (c.nonEmpty()) parents.push_back(c);
  }
  std::vector<core::Configuration> unique;
  for (const core::Configuration& c : parents) {
    if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
  }
  configurations.insert_or_assign(optionalConfig, std::move(unique));

  core::Project::Dependencies dependencies = project.dependencies0();
  dependencies.insert(dependencies.end(), copies.begin(), copies.end());
  return project.withConfigurations(std::move(configurations)).withDependencies0(std::move(dependencies));
}

}  // namespace pelorand::maven
