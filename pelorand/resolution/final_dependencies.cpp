#include "pelorand/resolution/final_dependencies.h"

#include <variant>

#include "pelorand/resolution/managed_dependencies.h"

namespace pelorand::resolution {

using core::Configuration;
using core::Dependency;
using core::Project;
using core::Variant;
using core::VariantSelector;

namespace {

// What the selection chose: the configurations a configuration request includes, or the
// Gradle variant an attribute request picked.
using Outcome = std::variant<ConfigurationNames, Variant::Attributes>;

// Present for a configuration request: the configuration and, when the project defines it,
// everything it includes.
struct ScopeInfo {
  Configuration configuration;
  std::optional<ConfigurationNames> included;
};

Project withInheritedProperties(const Project& project, const ProjectLookup& lookup) {
  std::vector<Project> chain = parents(project, lookup);
  if (chain.empty()) return withFinalProperties(project);
  Project::Properties props;
  for (const auto& p : chain) props.insert(props.end(), p.properties().begin(), p.properties().end());
  props.insert(props.end(), project.properties().begin(), project.properties().end());
  return withFinalProperties(project.withProperties(std::move(props)));
}

Project withSelectedAttributes(const Project& project, const VariantSelector::AttributesBased& selected) {
  Project::Dependencies deps;
  deps.reserve(project.dependencies0().size());
  bool changed = false;
  for (const auto& [v, d] : project.dependencies0()) {
    const auto* attrs = d.variantSelector().attributesBased();
    if (v.attributes() && attrs && attrs->isEmpty()) {
      deps.emplace_back(v, d.withVariantSelector(selected));
      changed = true;
    } else {
      deps.emplace_back(v, d);
    }
  }
  return changed ? project.withDependencies0(std::move(deps)) : project;
}

bool defaultRule(const Variant& v, const Outcome& outcome) {
  if (const auto* c = v.configuration()) {
    const auto* set = std::get_if<ConfigurationNames>(&outcome);
    return set && set->contains(c->configuration());
  }
  const auto* chosen = std::get_if<Variant::Attributes>(&outcome);
  return chosen && *chosen == *v.attributes();
}

}  // namespace

std::expected<std::vector<Dependency>, core::VariantError> finalDependencies(const Dependency& dependency,
                                                                             const Project& project,
                                                                             const ProjectLookup& lookup,
                                                                             const DerivationOptions& options) {
  Project p0 = withInheritedProperties(project, lookup);
  std::optional<ConfigurationNames> names = configurationNames(p0);
  auto selector = finalSelector(dependency, names, options.defaultConfiguration, options.defaultVariantAttributes);
  if (!selector) return std::unexpected(selector.error());

  const Project p1 = selector->attributesBased() ? withSelectedAttributes(p0, *selector->attributesBased()) : p0;
  PropertyMap properties = toPropertyMap(p1.properties());

  Outcome outcome;
  std::optional<ScopeInfo> scope;
  if (const auto* byConfig = selector->configurationBased()) {
    const Configuration& c = byConfig->configuration();
    outcome = parentConfigurations(c, p1.configurations());
    scope = ScopeInfo{c, std::nullopt};
    const auto& all = p1.allConfigurations();
    if (auto it = all.find(c); it != all.end()) {
      scope->included = it->second;
      if (options.keepProvidedDependencies) scope->included->insert(Configuration::provided());
    }
  } else {
    auto chosen = p1.variantFor(*selector->attributesBased());
    if (!chosen) return std::unexpected(chosen.error());
    outcome = *chosen;
  }

  KeepVariant keep = [&scope](const Variant& v) {
    if (!scope) return false;
    const auto* c = v.configuration();
    if (!c) return false;
    return scope->included ? scope->included->contains(c->configuration()) : c->configuration() == scope->configuration;
  };
  std::optional<core::Overrides> inherited;
  if (options.enableDependencyOverrides) inherited = dependency.overridesMap();
  Entries managed = depsWithDependencyManagement0(p1.dependencies0(), properties, inherited, p1.overrides(),
                                                  options.forceDepMgmtVersions, keep);
  Entries excluded = withExclusions0(managed, dependency.minimizedExclusions());

  std::vector<Dependency> out;
  out.reserve(excluded.size());
  for (const auto& [u, e] : excluded) {
    Dependency d = dependency.optional() && !e.optional() ? e.withOptional(true) : e;
    Variant v = u.isEmpty() ? Variant(Variant::Configuration(Configuration::compile())) : u;
    if (d.variantSelector().nonEmpty() || !scope || !scope->included) {
      if (defaultRule(v, outcome)) out.push_back(std::move(d));
      continue;
    }
    const auto* vc = v.configuration();
    if (!vc || !scope->included->contains(vc->configuration())) continue;
    const Configuration& passedWith =
        scope->configuration == Configuration::test() || scope->configuration == Configuration::runtime()
            ? Configuration::runtime()
            : options.defaultConfiguration;
    out.push_back(d.withVariantSelector(VariantSelector::ConfigurationBased(passedWith)));
  }
  return out;
}

Entries withExclusions0(const Entries& entries, const core::ExclusionSet& exclusions) {
  return withExclusions0(entries, core::MinimizedExclusions::apply(exclusions));
}

Entries withExclusions0(const Entries& entries, const core::MinimizedExclusions& m) {
  if (m.isEmpty()) return entries;
  Entries out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    const Dependency& d = entry.second;
    if (!m.apply(d.module().organization(), d.module().name())) continue;
    core::MinimizedExclusions joined = d.minimizedExclusions().join(m);
    if (joined == d.minimizedExclusions())
      out.push_back(entry);
    else
      out.emplace_back(entry.first, d.withMinimizedExclusions(joined));
  }
  return out;
}

Dependency withDefaultConfig(const Dependency& dependency, const Configuration& configuration) {
  const auto* c = dependency.variantSelector().configurationBased();
  if (!c || !c->isEmpty()) return dependency;
  return dependency.withVariantSelector(VariantSelector::ConfigurationBased(configuration));
}

Dependency fallbackConfigIfNecessary(const Dependency& dependency, const std::optional<ConfigurationNames>& names,
                                     const Configuration& defaultConfiguration,
                                     const VariantSelector::AttributesBased& defaultAttributes) {
  auto s = finalSelector(dependency, names, defaultConfiguration, defaultAttributes);
  if (!s || *s == dependency.variantSelector()) return dependency;
  return dependency.withVariantSelector(*s);
}

}  // namespace pelorand::resolution
