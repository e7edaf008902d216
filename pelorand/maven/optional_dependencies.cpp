// The optional configuration that every project read from a POM is given.
#include <algorithm>
#include <iterator>

#include "pelorand/maven/pom.h"

namespace pelorand::maven {

// Gives a project one more configuration under which the optional dependencies of `fromConfigs`
// count as ordinary ones. One step makes `optionalConfig` extend the sources, the other appends
// non-optional copies of their optional dependencies and leaves the originals as they were. The
// steps change separate fields, so neither reads the other's result. This overload edits the
// fields in place, while the one taking a project works on a copy. A second run adds no parent
// twice but appends the copies again.
void Pom::addOptionalDependenciesInConfig(core::Project::Fields& fields,
                                          const std::set<core::Configuration>& fromConfigs,
                                          const core::Configuration& optionalConfig) {
  addOptionalConfiguration(fields.configurations, fromConfigs, optionalConfig);
  addOptionalDependencyCopies(fields, fromConfigs, optionalConfig);
}

// Parents already present come first, then the sources in set order: with {a} present and sources
// {a, b} the result is {a, b}. Empty configurations among the sources are skipped.
void Pom::addOptionalConfiguration(core::Project::Configurations& configurations,
                                   const std::set<core::Configuration>& fromConfigs,
                                   const core::Configuration& optionalConfig) {
  std::vector<core::Configuration> parents;
  if (auto it = configurations.find(optionalConfig); it != configurations.end()) parents = it->second;
  for (const core::Configuration& c : fromConfigs) {
    if (c.nonEmpty()) parents.push_back(c);
  }
  std::vector<core::Configuration> unique;
  for (const core::Configuration& c : parents) {
    // A linear search keeps the first occurrence of each parent and so the order, which a set
    // would not.
    if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
  }
  configurations.insert_or_assign(optionalConfig, std::move(unique));
}

void Pom::addOptionalDependencyCopies(core::Project::Fields& fields, const std::set<core::Configuration>& fromConfigs,
                                      const core::Configuration& optionalConfig) {
  // A non-optional copy under `optionalConfig` of every optional dependency of the sources.
  core::Project::Dependencies copies;
  // Copies are gathered apart, as appending to the list being walked could invalidate the loop's
  // iterators.
  for (const auto& [variant, dependency] : fields.dependencies0) {
    const core::Variant::Configuration* c = variant.configuration();
    // A variant that is not a plain configuration gives null here and is passed over.
    if (c == nullptr || !dependency.optional() || !fromConfigs.contains(c->configuration())) continue;
    copies.emplace_back(core::Variant::Configuration(optionalConfig), dependency.withOptional(false));
  }
  fields.dependencies0.insert(fields.dependencies0.end(), std::make_move_iterator(copies.begin()),
                              std::make_move_iterator(copies.end()));
}

core::Project Pom::addOptionalDependenciesInConfig(const core::Project& project,
                                                   const std::set<core::Configuration>& fromConfigs,
                                                   const core::Configuration& optionalConfig) {
  core::Project::Fields fields = project.fields();
  addOptionalDependenciesInConfig(fields, fromConfigs, optionalConfig);
  return core::Project(std::move(fields));
}

}  // namespace pelorand::maven
