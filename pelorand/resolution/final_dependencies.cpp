#include "pelorand/resolution/final_dependencies.h"

#include <functional>
#include <memory>
#include <optional>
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

// What the selector selects of the project.
struct Selected {
  Outcome outcome;
  std::optional<ScopeInfo> scope;
  // The closure of the project's configurations, shared by projects with the same map (a
  // configuration request with a memo only).
  std::shared_ptr<const core::Orders::Closure> closure;
};

// The configurations a configuration request includes, or the variant an attribute request
// picks (its variant error when none fits).
std::expected<Selected, core::VariantError> selectionOf(const VariantSelector& selector, const Project& project,
                                                        const DerivedProject& derived,
                                                        const DerivationOptions& options) {
  Selected out;
  if (const auto* byConfig = selector.configurationBased()) {
    const Configuration& c = byConfig->configuration();
    out.closure = derived.closure(options.memo);
    const core::Orders::Closure& all = out.closure ? *out.closure : project.allConfigurations();
    const DerivedProject::Selection& selection = derived.selection(c, options.keepProvidedDependencies, all);
    out.outcome = &selection.outcome;
    out.scope = ScopeInfo{c, selection.included ? &*selection.included : nullptr};
    return out;
  }
  auto chosen = project.variantFor(*selector.attributesBased());
  if (!chosen) return std::unexpected(chosen.error());
  out.outcome = *chosen;
  return out;
}

// What the management of one derivation is worked out from.
struct ManagementRequest {
  const DerivedProject& derived;
  const Entries& substituted;
  const std::optional<core::Overrides>& inherited;
  const KeepVariant& keep;
  const core::Orders::Closure* closure;
  const DerivationOptions& options;

  // Asked for only when some text to substitute holds a reference.
  std::function<const PropertyMap&()> properties() const {
    return [&derived = derived]() -> const PropertyMap& { return derived.properties(); };
  }
};

// The strip of a project that declares nothing against its set.
StrippedManagement strippedWithoutDeclarations(const core::Overrides& management, const ManagementRequest& r) {
  return strippedManagement({}, management, r.options.forceDepMgmtVersions, r.keep);
}

// The project's management stripped for the request, before the inherited set is read; the
// strip of a project whose own declarations empty nothing is shared by every project with
// that set (kept in the memo per set, request and closure).
StrippedManagement strippedFor(const ManagementRequest& r, const DerivedProject::SetsKey& key) {
  const core::Overrides& management = r.derived.management();
  if (r.options.memo && r.closure &&
      emptiedByDeclarations(r.substituted, management, r.options.forceDepMgmtVersions, r.keep).empty()) {
    return *r.options.memo->sharedStripped(
        DerivationMemo::StripKey{.management = management,
                                 .configuration = key.configuration,
                                 .closure = r.closure,
                                 .keepProvidedDependencies = r.options.keepProvidedDependencies,
                                 .forceDepMgmtVersions = r.options.forceDepMgmtVersions},
        [&] { return strippedWithoutDeclarations(management, r); });
  }
  return strippedManagement(r.substituted, management, r.options.forceDepMgmtVersions, r.keep);
}

// The override sets of a configuration request, with the strip (kept per project and
// request) when a set is inherited, and merges kept in the memo.
ManagementSets setsFor(const ManagementRequest& r, const DerivedProject::SetsKey& key) {
  std::shared_ptr<const StrippedManagement> stripped;
  if (r.inherited) stripped = r.derived.stripped(key, [&] { return strippedFor(r, key); });
  MergeSets merge;
  if (r.options.memo) merge = [memo = r.options.memo](const core::Overrides& a, const core::Overrides& b) {
    return memo->merged(a, b);
  };
  return managementSets(r.substituted, r.properties(), r.inherited, r.derived.management(),
                        r.options.forceDepMgmtVersions, r.keep, stripped.get(), merge ? &merge : nullptr);
}

// The override sets the entries are read against: kept per project and request for a
// configuration request, worked out anew for an attribute request.
std::shared_ptr<const ManagementSets> managementSetsOf(const ManagementRequest& r,
                                                       const std::optional<ScopeInfo>& scope) {
  if (!scope) {
    return std::make_shared<const ManagementSets>(managementSets(r.substituted, r.properties(), r.inherited,
                                                                 r.derived.management(),
                                                                 r.options.forceDepMgmtVersions, r.keep));
  }
  const DerivedProject::SetsKey key{.inherited = r.inherited,
                                    .configuration = scope->configuration.value(),
                                    .forceDepMgmtVersions = r.options.forceDepMgmtVersions,
                                    .keepProvidedDependencies = r.options.keepProvidedDependencies};
  return r.derived.sets(key, [&] { return setsFor(r, key); });
}

// What every entry of one derivation is read against.
struct EntryRules {
  const Dependency& dependency;
  const core::MinimizedExclusions& exclusions;
  bool excluding;
  const Outcome& outcome;
  const std::optional<ScopeInfo>& scope;
  // For a configuration the project defines: the selector entries without one are passed.
  const std::optional<VariantSelector>& passedWith;
  bool forceDepMgmtVersions;
};

// The selector passed to entries without one, when the requested configuration is one the
// project defines.
std::optional<VariantSelector> passedSelector(const std::optional<ScopeInfo>& scope,
                                              const Configuration& defaultConfiguration) {
  if (!scope || !scope->included) return std::nullopt;
  return VariantSelector::ConfigurationBased(
      scope->configuration == Configuration::test() || scope->configuration == Configuration::runtime()
          ? Configuration::runtime()
          : defaultConfiguration);
}

// The dependency one substituted entry brings in, with its managed fields, the request's
// exclusions and optional flag, or none when the exclusions or the scope rules drop it. The
// entry's own dependency when nothing changes.
std::optional<Dependency> broughtIn(const Entry& entry, const ManagementSets& sets, const EntryRules& rules) {
  const Dependency& e = entry.second;
  ManagedFields f = managedFields(entry, sets, rules.forceDepMgmtVersions);
  if (rules.excluding) {
    if (!rules.exclusions.apply(e.module().organization(), e.module().name())) return std::nullopt;
    core::MinimizedExclusions joined = f.minimizedExclusions.join(rules.exclusions);
    if (!(joined == f.minimizedExclusions)) f.minimizedExclusions = std::move(joined);
  }
  if (rules.dependency.optional()) f.optional = true;
  const Variant v = f.variant.isEmpty() ? Variant(Variant::Configuration(Configuration::compile())) : f.variant;
  const VariantSelector* selector = &e.variantSelector();
  if (e.variantSelector().nonEmpty() || !rules.passedWith) {
    if (!defaultRule(v, rules.outcome)) return std::nullopt;
  } else {
    const auto* vc = v.configuration();
    if (!vc || !rules.scope->included->contains(vc->configuration())) return std::nullopt;
    selector = &*rules.passedWith;
  }
  const bool same = f.versionConstraint.asString() == e.versionConstraint().asString() &&
                    f.minimizedExclusions == e.minimizedExclusions() && f.optional == e.optional() &&
                    f.overridesMap.sameInstance(e.overridesMap()) && *selector == e.variantSelector();
  if (same) return e;
  return Dependency::apply({.module = e.module(),
                            .versionConstraint = f.versionConstraint,
                            .variantSelector = *selector,
                            .minimizedExclusions = f.minimizedExclusions,
                            .publication = e.publication(),
                            .optional = f.optional,
                            .transitive = e.transitive(),
                            .overrides = e.overrides(),
                            .boms = e.boms(),
                            .bomDependencies = e.bomDependencies(),
                            .overridesMap = f.overridesMap,
                            .endorseStrictVersions = e.endorseStrictVersions()});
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
  auto selector =
      finalSelector(dependency, derived->names(), options.defaultConfiguration, options.defaultVariantAttributes);
  if (!selector) return std::unexpected(selector.error());

  std::optional<Project::Dependencies> rewritten;
  if (const auto* attrs = selector->attributesBased()) rewritten = withSelectedAttributes(project.dependencies0(), *attrs);
  const Project::Dependencies& declared = rewritten ? *rewritten : project.dependencies0();

  auto selected = selectionOf(*selector, project, *derived, options);
  if (!selected) return std::unexpected(selected.error());
  const std::optional<ScopeInfo>& scope = selected->scope;
  const KeepVariant keep = [&scope](const Variant& v) {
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
  if (rewritten)
    ownSubstitution = mayHoldProperties(declared) ? withProperties0(declared, derived->properties()) : declared;
  const Entries& substituted = ownSubstitution ? *ownSubstitution : derived->substituted();
  const ManagementRequest request{.derived = *derived,
                                  .substituted = substituted,
                                  .inherited = inherited,
                                  .keep = keep,
                                  .closure = selected->closure.get(),
                                  .options = options};
  const std::shared_ptr<const ManagementSets> sets = managementSetsOf(request, scope);

  const core::MinimizedExclusions& exclusions = dependency.minimizedExclusions();
  const std::optional<VariantSelector> passedWith = passedSelector(scope, options.defaultConfiguration);
  const EntryRules rules{.dependency = dependency,
                         .exclusions = exclusions,
                         .excluding = exclusions.nonEmpty(),
                         .outcome = selected->outcome,
                         .scope = scope,
                         .passedWith = passedWith,
                         .forceDepMgmtVersions = options.forceDepMgmtVersions};
  out.reserve(substituted.size());
  for (const auto& entry : substituted)
    if (std::optional<Dependency> d = broughtIn(entry, *sets, rules)) out.push_back(std::move(*d));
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
