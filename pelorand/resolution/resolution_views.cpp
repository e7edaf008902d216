// The views of a finished resolution — errors, reconciled and retained versions, the
// dependencies of one dependency, the minimized set, the classpath order — and the
// artifacts to download for every resolved dependency.
#include <deque>
#include <stdexcept>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/resolution/configuration_selection.h"
#include "pelorand/resolution/derivation_calls.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_data.h"

namespace pelorand::resolution {

namespace {

using ConfigurationSet = std::optional<std::set<core::Configuration>>;

// What `configsOf` gives for the dependee's cache entry (null: none cached).
ConfigurationSet configurationsOfEntry(const core::LookupResult* entry) {
  if (entry == nullptr) return std::set<core::Configuration>{};
  if (!entry->project.variants().empty()) return std::nullopt;
  // The map's keys come in the set's order: each goes in at the end, with no search.
  std::set<core::Configuration> out;
  for (const auto& [config, parents] : entry->project.configurations()) out.emplace_hint(out.end(), config);
  return out;
}

// Whether `configurationsOfEntry(entry)` would equal `names`, without building it.
bool sameConfigurations(const ConfigurationSet& names, const core::LookupResult* entry) {
  if (entry == nullptr) return names && names->empty();
  if (!entry->project.variants().empty()) return !names;
  if (!names || names->size() != entry->project.configurations().size()) return false;
  auto it = names->begin();
  for (const auto& [config, parents] : entry->project.configurations())
    if (!(*it++ == config)) return false;
  return true;
}

}  // namespace

Resolution::ErrorList Resolution::errors0() const {
  ErrorList out = d_->f.errorCache.entries();
  for (const auto& [d, error] : transitiveDependenciesAndErrors().errors) {
    out.emplace_back(ProjectKey{d.module(), d.versionConstraint()}, std::vector<std::string>{error.message()});
  }
  return out;
}

const Resolution::RetainedVersions& Resolution::retainedVersions() const {
  // A failed computation throws out of the lazy slot and leaves it uncomputed.
  return d_->retainedVersions.get([this] {
    RetainedVersions out;
    for (const auto& [module, constraint] : reconciledVersions()) {
      const core::LookupResult* entry = d_->f.projectCache0.find({module, constraint});
      if (entry == nullptr) {
        throw std::runtime_error("Cannot find " + module.repr() + ":" + constraint.asString() + " in projectCache");
      }
      out.insert_or_assign(module, entry->project.actualVersion0());
    }
    return out;
  });
}

Resolution::DerivedOrError Resolution::dependenciesOf0(const Dependency& dependency, UpdateOptions options) const {
  DerivedOrError r = finalDependencies0(dependency);
  if (!r || !(options.withRetainedVersions || options.withFallbackConfig)) return r;
  std::vector<Dependency> out;
  out.reserve(r->size());
  for (const auto& d : *r) out.push_back(updated(d, options));
  return out;
}

std::unordered_set<Dependency> Resolution::minimizedDependencies(UpdateOptions options) const {
  std::unordered_set<Dependency> out;
  for (const auto& d : d_->f.dependencySet.minimizedSet()) out.insert(updated(d, options));
  return out;
}

namespace {

// The visited dependencies of the ordering: the same groups and covering as a dependency
// set, changed in place rather than copied at every addition.
class Visited {
 public:
  bool covers(const Dependency& d) const {
    auto it = groups_.find(d.clearExclusions());
    return it != groups_.end() && it->second.covers(d);
  }
  void add(const Dependency& d) {
    auto [it, inserted] = groups_.try_emplace(d.clearExclusions());
    if (!it->second.contains(d)) it->second = it->second.forceAdd(d);
  }

 private:
  std::unordered_map<Dependency, DependencySet::Sets> groups_;
};

}  // namespace

std::vector<Dependency> Resolution::orderedDependencies0(bool keepOverrides, bool reconciled) const {
  auto roots = derivation::merge0(processedRootDependencies(), d_->f.forceVersions0, d_->f.reconciliation0, true);
  // Each queued dependency with the one it was updated from: the merged root, or the
  // derived dependency that brought it in.
  std::deque<std::pair<Dependency, const Dependency*>> queue;
  for (const auto& root : roots.merged) {
    queue.emplace_back(updated(derivation::withDefaultConfig(root, d_->f.defaultConfiguration),
                               {.withReconciledVersions = true, .withFallbackConfig = true}),
                       &root);
  }
  // A dependency is brought in by several others: its update (`updated` with the
  // reconciled version and the fallback configuration, whose configurations depend on the
  // module alone) is worked out once.
  std::unordered_map<Dependency, Dependency> updates;
  // Most projects offer the very same configurations: each distinct set is built once.
  std::deque<ConfigurationSet> distinct;
  std::unordered_map<Module, const ConfigurationSet*> configurations;
  auto configurationsOf = [&](const Dependency& d) -> const ConfigurationSet* {
    const core::LookupResult* entry = reconciledEntry(d);
    for (const auto& names : distinct)
      if (sameConfigurations(names, entry)) return &names;
    return &distinct.emplace_back(configurationsOfEntry(entry));
  };
  // The configurations of a module's reconciled project, looked up once a module.
  auto configurationsFor = [&](const Dependency& d) -> const ConfigurationSet* {
    auto [known, fresh] = configurations.try_emplace(d.module(), nullptr);
    if (fresh) known->second = configurationsOf(d);
    return known->second;
  };
  auto update = [&](const Dependency& c) -> const std::pair<const Dependency, Dependency>& {
    auto [it, fresh] = updates.try_emplace(c, c);
    if (!fresh) return *it;
    const auto& reconciledMap = reconciledVersions();
    auto r = reconciledMap.find(c.module());
    Dependency d = c.withVersionConstraint(r == reconciledMap.end() ? c.versionConstraint() : r->second);
    it->second = derivation::fallbackConfigIfNecessary(d, *configurationsFor(d), d_->f.defaultConfiguration,
                                                       d_->f.defaultVariantAttributes);
    return *it;
  };
  // A derivation reads of the dependency only its module and version (the project), its
  // final selector, exclusions, optional and transitive flags and, with dependency overrides
  // on, its overrides. A dependency the update changed in nothing else derives what the one
  // it came from derives, which the steps already derived and kept.
  auto derivesAsOrigin = [&](const Dependency& d0, const Dependency& origin) {
    if (origin == d0) return true;
    if (!(origin.module() == d0.module()) || !(origin.versionConstraint() == d0.versionConstraint()) ||
        origin.transitive() != d0.transitive() || origin.optional() != d0.optional() ||
        !(origin.minimizedExclusions() == d0.minimizedExclusions()))
      return false;
    if (d_->f.enableDependencyOverrides && !origin.overridesMap().sameInstance(d0.overridesMap()) &&
        !(origin.overridesMap() == d0.overridesMap()))
      return false;
    if (origin.variantSelector() == d0.variantSelector()) return true;
    // The configurations the derivation selects from: those of the project both stand for
    // (the same module and version, the reconciled one).
    if (!reconciledVersions().contains(d0.module())) return false;
    const ConfigurationSet& names = *configurationsFor(d0);
    auto a = finalSelector(origin, names, d_->f.defaultConfiguration, d_->f.defaultVariantAttributes);
    if (!a) return false;
    auto b = finalSelector(d0, names, d_->f.defaultConfiguration, d_->f.defaultVariantAttributes);
    return b && *a == *b;
  };
  Visited visited;
  std::vector<Dependency> emitted;
  while (!queue.empty()) {
    auto [d, origin] = std::move(queue.front());
    queue.pop_front();
    Dependency d0 = keepOverrides ? d : d.clearOverrides();
    if (visited.covers(d0)) continue;
    visited.add(d0);
    emitted.push_back(d0);
    auto derived = derived0(origin && derivesAsOrigin(d0, *origin) ? *origin : d0);
    if (!derived) continue;
    for (const auto& c : derived->get()) {
      const auto& [from, u] = update(c);
      if (!visited.covers(u)) queue.emplace_back(u, &from);
    }
  }
  std::vector<Dependency> out;
  out.reserve(emitted.size());
  for (const auto& d : emitted) {
    out.push_back(updated(d, {.withRetainedVersions = !reconciled, .withReconciledVersions = reconciled}));
  }
  return out;
}

Dependency Resolution::updated(const Dependency& dependency, UpdateOptions options) const {
  Dependency d = dependency;
  if (options.withRetainedVersions) {
    const auto& retained = retainedVersions();
    auto it = retained.find(d.module());
    d = d.withVersionConstraint(it == retained.end() ? d.versionConstraint()
                                                     : VersionConstraint::fromVersion(it->second));
  } else if (options.withReconciledVersions) {
    const auto& reconciledMap = reconciledVersions();
    auto it = reconciledMap.find(d.module());
    d = d.withVersionConstraint(it == reconciledMap.end() ? d.versionConstraint() : it->second);
  }
  if (options.withFallbackConfig) {
    d = derivation::fallbackConfigIfNecessary(d, configsOf(d), d_->f.defaultConfiguration,
                                              d_->f.defaultVariantAttributes);
  }
  return d;
}


const core::LookupResult* Resolution::reconciledEntry(const Dependency& dependency) const {
  const auto& reconciledMap = reconciledVersions();
  auto it = reconciledMap.find(dependency.module());
  if (it == reconciledMap.end()) throw std::runtime_error("No reconciled version found for " + dependency.module().repr());
  return d_->f.projectCache0.find({dependency.module(), it->second});
}

std::optional<std::set<core::Configuration>> Resolution::configsOf(const Dependency& dependency) const {
  return configurationsOfEntry(reconciledEntry(dependency));
}

std::vector<Resolution::DependencyArtifact> Resolution::dependencyArtifacts0(
    const std::optional<std::vector<core::Classifier>>& classifiers,
    const std::optional<core::VariantSelector::AttributesBased>& attributeOverrides, bool classpathOrder) const {
  std::vector<Dependency> deps;
  if (classpathOrder) {
    deps = orderedDependencies();
  } else {
    auto set = minimizedDependencies({.withReconciledVersions = true, .withFallbackConfig = true});
    deps.assign(set.begin(), set.end());
  }
  std::vector<DependencyArtifact> out;
  for (const auto& d : deps) {
    const core::LookupResult* entry = d_->f.projectCache0.find({d.module(), d.versionConstraint()});
    if (entry == nullptr) continue;
    std::optional<std::vector<core::Classifier>> wanted = classifiers;
    const core::Classifier& own = d.publication().classifier();
    if (!own.value().empty()) {
      std::vector<core::Classifier> list = classifiers.value_or(std::vector<core::Classifier>{});
      list.push_back(own);
      wanted = std::move(list);
    }
    for (auto& [pub, artifact] : entry->source->artifacts(d, entry->project, wanted)) {
      out.emplace_back(d, AnyPublication(pub), artifact);
    }
    if (const auto* moduleBased = dynamic_cast<const core::ArtifactSource::ModuleBased*>(entry->source.get())) {
      for (auto& [pub, artifact] : moduleBased->moduleArtifacts(d, entry->project, attributeOverrides)) {
        out.emplace_back(d, AnyPublication(pub), artifact);
      }
    }
  }
  return out;
}

const std::set<core::Type>& Resolution::defaultTypes() {
  static const os::NeverDestroyed<std::set<core::Type>> types(
      {core::Type("jar"),          core::Type("test-jar"),       core::Type("bundle"),
       core::Type("maven-plugin"), core::Type("eclipse-plugin"), core::Type("hk2-jar"),
       core::Type("orbit"),        core::Type("scala-jar"),      core::Type("klib")});
  return *types;
}

}  // namespace pelorand::resolution
