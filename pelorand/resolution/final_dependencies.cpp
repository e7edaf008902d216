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
using Outcome = std::variant<const ConfigurationNames*, Variant::Attributes>;

// Present for a configuration request: the configuration and, when the project defines it,
// everything it includes (null otherwise).
struct ScopeInfo {
  Configuration configuration;
  const ConfigurationNames* included = nullptr;
};

// The project with its cached parents' properties in front, resolved: what the derivation
// reads of a copy of the project with those properties, and what derivations share.
std::shared_ptr<const DerivedProject> derivedProject(const Project& project, const ProjectLookup& lookup,
                                                     DerivationMemo* memo) {
  if (memo) return memo->derivedProject(project, lookup);
  return std::make_shared<const DerivedProject>(project, parents(project, lookup));
}

// Dependencies declared under an attribute variant without attributes of their own take the
// selected ones; none when nothing changes.
std::optional<Project::Dependencies> withSelectedAttributes(const Project::Dependencies& dependencies,
                                                            const VariantSelector::AttributesBased& selected) {
  std::optional<Project::Dependencies> deps;
  for (std::size_t i = 0; i < dependencies.size(); ++i) {
    const auto& [v, d] = dependencies[i];
    const auto* attrs = d.variantSelector().attributesBased();
    if (!(v.attributes() && attrs && attrs->isEmpty())) continue;
    if (!deps) deps.emplace(dependencies);
    (*deps)[i].second = d.withVariantSelector(selected);
  }
  return deps;
}

bool defaultRule(const Variant& v, const Outcome& outcome) {
  if (const auto* c = v.configuration()) {
    const auto* set = std::get_if<const ConfigurationNames*>(&outcome);
    return set && (*set)->contains(c->configuration());
  }
  const auto* chosen = std::get_if<Variant::Attributes>(&outcome);
  return chosen && *chosen == *v.attributes();
}

}  // namespace

std::expected<std::vector<Dependency>, core::VariantError> finalDependencies(const Dependency& dependency,
                                                                             const Project& project,
                                                                             const ProjectLookup& lookup,
                                                                             const DerivationOptions& options) {
  // The project with its parents' properties in front differs from the project only in
  // its properties, and the attribute rewrite only in its dependencies: both are read
  // beside the project rather than through copies of it.
  const std::shared_ptr<const DerivedProject> derived = derivedProject(project, lookup, options.memo);
  auto properties = [&derived]() -> const PropertyMap& { return derived->properties(); };
  auto selector =
      finalSelector(dependency, derived->names(), options.defaultConfiguration, options.defaultVariantAttributes);
  if (!selector) return std::unexpected(selector.error());

  std::optional<Project::Dependencies> rewritten;
  if (const auto* attrs = selector->attributesBased()) rewritten = withSelectedAttributes(project.dependencies0(), *attrs);
  const Project::Dependencies& declared = rewritten ? *rewritten : project.dependencies0();

  Outcome outcome;
  std::optional<ScopeInfo> scope;
  // The closure of the project's configurations, shared by projects with the same map.
  std::shared_ptr<const core::Orders::Closure> shared;
  if (const auto* byConfig = selector->configurationBased()) {
    const Configuration& c = byConfig->configuration();
    shared = derived->closure(options.memo);
    const core::Orders::Closure& all = shared ? *shared : project.allConfigurations();
    const DerivedProject::Selection& selection = derived->selection(c, options.keepProvidedDependencies, all);
    outcome = &selection.outcome;
    scope = ScopeInfo{c, selection.included ? &*selection.included : nullptr};
  } else {
    auto chosen = project.variantFor(*selector->attributesBased());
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
  // `depsWithDependencyManagement0` over the declared entries, then `withExclusions0` and the
  // pair rule, with what the project's derivations share: the substituted entries and
  // overrides, and the sets per inherited set and requested configuration. Each entry's
  // changed fields are gathered first and its dependency is built once.
  std::vector<Dependency> out;
  if (declared.empty()) return out;
  std::optional<Entries> ownSubstitution;
  if (rewritten) ownSubstitution = mayHoldProperties(declared) ? withProperties0(declared, properties()) : declared;
  const Entries& substituted = ownSubstitution ? *ownSubstitution : derived->substituted();
  std::shared_ptr<const ManagementSets> sets;
  if (scope) {
    const DerivedProject::SetsKey key{.inherited = inherited,
                                      .configuration = scope->configuration.value(),
                                      .forceDepMgmtVersions = options.forceDepMgmtVersions,
                                      .keepProvidedDependencies = options.keepProvidedDependencies};
    auto compute = [&] {
      std::shared_ptr<const StrippedManagement> stripped;
      if (inherited) {
        stripped = derived->stripped(key, [&] {
          const core::Overrides& management = derived->management();
          // Projects that share a set and declare nothing against it share its strip.
          if (options.memo && shared &&
              emptiedByDeclarations(substituted, management, options.forceDepMgmtVersions, keep).empty()) {
            return *options.memo->sharedStripped(
                DerivationMemo::StripKey{.management = management,
                                         .configuration = key.configuration,
                                         .closure = shared.get(),
                                         .keepProvidedDependencies = options.keepProvidedDependencies,
                                         .forceDepMgmtVersions = options.forceDepMgmtVersions},
                [&] { return strippedManagement({}, management, options.forceDepMgmtVersions, keep); });
          }
          return strippedManagement(substituted, management, options.forceDepMgmtVersions, keep);
        });
      }
      MergeSets merge;
      if (options.memo) merge = [memo = options.memo](const core::Overrides& a, const core::Overrides& b) {
        return memo->merged(a, b);
      };
      return managementSets(substituted, properties, inherited, derived->management(), options.forceDepMgmtVersions,
                            keep, stripped.get(), merge ? &merge : nullptr);
    };
    sets = derived->sets(key, compute);
  } else {
    sets = std::make_shared<const ManagementSets>(managementSets(substituted, properties, inherited,
                                                                 derived->management(),
                                                                 options.forceDepMgmtVersions, keep));
  }

  const core::MinimizedExclusions& exclusions = dependency.minimizedExclusions();
  const bool excluding = exclusions.nonEmpty();
  std::optional<VariantSelector> passedWith;
  if (scope && scope->included) {
    passedWith = VariantSelector::ConfigurationBased(
        scope->configuration == Configuration::test() || scope->configuration == Configuration::runtime()
            ? Configuration::runtime()
            : options.defaultConfiguration);
  }
  out.reserve(substituted.size());
  for (const auto& entry : substituted) {
    const Dependency& e = entry.second;
    ManagedFields f = managedFields(entry, *sets, options.forceDepMgmtVersions);
    if (excluding) {
      if (!exclusions.apply(e.module().organization(), e.module().name())) continue;
      core::MinimizedExclusions joined = f.minimizedExclusions.join(exclusions);
      if (!(joined == f.minimizedExclusions)) f.minimizedExclusions = std::move(joined);
    }
    if (dependency.optional()) f.optional = true;
    const Variant v = f.variant.isEmpty() ? Variant(Variant::Configuration(Configuration::compile())) : f.variant;
    const VariantSelector* selector = &e.variantSelector();
    if (e.variantSelector().nonEmpty() || !passedWith) {
      if (!defaultRule(v, outcome)) continue;
    } else {
      const auto* vc = v.configuration();
      if (!vc || !scope->included->contains(vc->configuration())) continue;
      selector = &*passedWith;
    }
    const bool same = f.versionConstraint.asString() == e.versionConstraint().asString() &&
                      f.minimizedExclusions == e.minimizedExclusions() && f.optional == e.optional() &&
                      f.overridesMap.sameInstance(e.overridesMap()) && *selector == e.variantSelector();
    if (same) {
      out.push_back(e);
      continue;
    }
    out.push_back(Dependency::apply(e.module(), f.versionConstraint, *selector, f.minimizedExclusions, e.publication(),
                                    f.optional, e.transitive(), e.overrides(), e.boms(), e.bomDependencies(),
                                    f.overridesMap, e.endorseStrictVersions()));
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
