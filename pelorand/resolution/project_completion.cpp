#include "pelorand/resolution/project_completion.h"

namespace pelorand::resolution {

using core::Configuration;
using core::Dependency;
using core::DependencyManagement;
using core::Overrides;
using core::Project;
using core::Variant;
using version::VersionConstraint;

bool isImport(const Variant& variant, const Dependency& dependency) {
  if (const auto* c = variant.configuration()) return c->configuration() == Configuration::import();
  const auto* attrs = dependency.variantSelector().attributesBased();
  if (!attrs) return false;
  auto equivalent = attrs->equivalentConfiguration();
  return equivalent && *equivalent == Configuration::import();
}

namespace {

Entries asEntries(const core::Profile::Dependencies& pairs) {
  Entries out;
  out.reserve(pairs.size());
  for (const auto& [c, d] : pairs) out.emplace_back(Variant(Variant::Configuration(c)), d);
  return out;
}

std::optional<ModuleVersion> parentKey(const Project& project) {
  if (!project.parent0()) return std::nullopt;
  return ModuleVersion(project.parent0()->first, VersionConstraint::fromVersion(project.parent0()->second));
}

PropertyList concat(PropertyList a, const PropertyList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

CompletionBasis completionBasis(const Project& project, const CacheView& cache) {
  std::vector<Project> chain = parents(project, cache.project);
  PropertyList parentProperties;
  for (const auto& p : chain) parentProperties.insert(parentProperties.end(), p.properties().begin(), p.properties().end());

  // A more distant parent's value wins among the parents; the project's own on top.
  PropertyMap activation = toPropertyMap(parentProperties);
  for (auto& [name, value] : projectProperties(project)) activation.insert_or_assign(name, std::move(value));
  std::vector<core::Profile> active =
      profiles0(project, activation, cache.os, cache.jdkVersion, cache.userActivations);

  PropertyList workingProperties = project.properties();
  for (const auto& profile : active)
    workingProperties.insert(workingProperties.end(), profile.properties().begin(), profile.properties().end());
  Project working = project.withProperties(std::move(workingProperties));
  PropertyMap properties =
      toPropertyMap(projectProperties(working.withProperties(concat(parentProperties, working.properties()))));
  return {std::move(chain), std::move(parentProperties), std::move(active), std::move(working), std::move(properties)};
}

Project withDependencyManagement(const Project& project, const CacheView& cache) {
  CompletionBasis b = completionBasis(project, cache);
  const Project& working = b.working;

  std::vector<Entries> depLists = {working.dependencies0()};
  std::vector<Entries> mgmtLists = {working.dependencyManagement0()};
  for (const auto& profile : b.activeProfiles) {
    depLists.push_back(asEntries(profile.dependencies()));
    mgmtLists.push_back(asEntries(profile.dependencyManagement()));
  }

  std::vector<Dependency> imports;
  Project::Dependencies kept;
  for (const auto& entry : addDependencies(depLists)) {
    Entry substituted = withProperties(entry, b.properties);
    if (isImport(substituted.first, substituted.second))
      imports.push_back(substituted.second);
    else
      kept.push_back(entry);
  }
  for (const auto& entry : addDependencies(mgmtLists)) {
    Entry substituted = withProperties(entry, b.properties);
    if (isImport(substituted.first, substituted.second)) imports.push_back(substituted.second);
  }

  std::optional<Project> cachedParent;
  if (auto key = parentKey(project)) cachedParent = cache.project(key->first, key->second);

  // Own entries as written, attribute variants under their equivalent configuration.
  std::vector<std::pair<Configuration, Dependency>> own;
  for (const auto& [v, d] : working.dependencyManagement0()) {
    if (isImport(v, d)) continue;
    if (const auto* c = v.configuration()) {
      own.emplace_back(c->configuration(), d);
    } else {
      const auto& equivalents = working.depMgmtEquivalentConfigurations();
      auto it = equivalents.find(*v.attributes());
      own.emplace_back(it == equivalents.end() ? Configuration::empty() : it->second, d);
    }
  }
  std::vector<std::vector<std::pair<Configuration, Dependency>>> localLists = {std::move(own)};
  for (const auto& profile : b.activeProfiles) {
    std::vector<std::pair<Configuration, Dependency>> entries;
    for (const auto& [c, d] : profile.dependencyManagement())
      if (c != Configuration::import()) entries.emplace_back(c, d);
    localLists.push_back(std::move(entries));
  }

  std::vector<Overrides> sets;
  for (const auto& list : localLists) {
    if (list.empty()) continue;
    sets.push_back(Overrides::apply(DependencyManagement::addDependencies({}, list, cache.enableDependencyOverrides)));
  }
  for (const Dependency& d : imports) {
    std::optional<Project> bom = cache.project(d.module(), d.versionConstraint());
    if (!bom) continue;
    Overrides imported = withProperties(bom->overrides(), toPropertyMap(projectProperties(*bom)));
    sets.push_back(d.endorseStrictVersions() ? imported.enforceGlobalStrictVersions() : imported);
  }
  if (cachedParent)
    sets.push_back(withProperties(cachedParent->overrides(), toPropertyMap(staticProjectProperties(*cachedParent))));

  std::optional<core::Type> packaging = working.packagingOpt();
  if (packaging) packaging = core::Type(substituteProps(packaging->value(), b.properties));
  version::Version version(substituteProps(working.version0().repr(), b.properties));
  if (cachedParent) kept.insert(kept.end(), cachedParent->dependencies0().begin(), cachedParent->dependencies0().end());
  PropertyList properties = cachedParent ? concat(cachedParent->properties(), working.properties()) : working.properties();

  Project::Fields fields = working.fields();
  fields.packagingOpt = std::move(packaging);
  fields.version0 = std::move(version);
  fields.dependencies0 = std::move(kept);
  fields.dependencyManagement0 = {};
  fields.overrides = Overrides::add(sets);
  fields.properties = std::move(properties);
  return Project(std::move(fields));
}

ModuleVersionSet dependencyManagementRequirements0(const Project& project, const CacheView& cache) {
  if (auto key = parentKey(project)) {
    if (!cache.project(key->first, key->second) && !cache.failed(*key)) return {*key};
  }
  CompletionBasis b = completionBasis(project, cache);
  Entries entries = b.working.dependencies0();
  entries.insert(entries.end(), b.working.dependencyManagement0().begin(), b.working.dependencyManagement0().end());
  for (const auto& profile : b.activeProfiles) {
    Entries mgmt = asEntries(profile.dependencyManagement());
    Entries deps = asEntries(profile.dependencies());
    entries.insert(entries.end(), mgmt.begin(), mgmt.end());
    entries.insert(entries.end(), deps.begin(), deps.end());
  }
  ModuleVersionSet out;
  for (const auto& ref : importReferences(withProperties0(entries, b.properties),
                                          [](const Entry& e) { return isImport(e.first, e.second); }))
    out.insert(ref);
  return out;
}

ModuleVersionSet dependencyManagementMissing0(const Project& project, const CacheView& cache) {
  ModuleVersionSet toCheck = dependencyManagementRequirements0(project, cache);
  ModuleVersionSet done = {ModuleVersion(project.module(), VersionConstraint::fromVersion(project.version0()))};
  ModuleVersionSet missing;
  // Each key enters `done` or `missing` once and leaves `toCheck` for good, so this ends.
  while (!toCheck.empty()) {
    ModuleVersionSet next;
    for (const ModuleVersion& key : toCheck) {
      if (done.contains(key) || missing.contains(key)) continue;
      if (std::optional<Project> cached = cache.project(key.first, key.second)) {
        done.insert(key);
        for (const auto& needed : dependencyManagementRequirements0(*cached, cache)) next.insert(needed);
      } else if (cache.failed(key)) {
        done.insert(key);
      } else {
        missing.insert(key);
      }
    }
    toCheck = std::move(next);
  }
  return missing;
}

}  // namespace pelorand::resolution
