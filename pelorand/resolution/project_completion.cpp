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

// Whether an entry can be an import entry once its properties are substituted: a
// configuration is substituted only when it holds a "$", and an attribute variant's
// selector is never substituted.
bool mayBeImport(const Variant& variant, const Dependency& dependency) {
  if (const auto* c = variant.configuration()) {
    const Configuration& config = c->configuration();
    return config == Configuration::import() || config.value().find('$') != std::string::npos;
  }
  return isImport(variant, dependency);
}

// Whether the project or one of its profiles has an entry that can be an import entry.
bool mayImport(const Project& project) {
  for (const auto* list : {&project.dependencies0(), &project.dependencyManagement0()})
    for (const auto& [v, d] : *list)
      if (mayBeImport(v, d)) return true;
  for (const auto& profile : project.profiles())
    for (const auto* list : {&profile.dependencies(), &profile.dependencyManagement()})
      for (const auto& [c, d] : *list)
        if (c == Configuration::import() || c.value().find('$') != std::string::npos) return true;
  return false;
}

PropertyList concat(const PropertyList& a, const PropertyList& b) {
  PropertyList out;
  out.reserve(a.size() + b.size());
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The property lists of the parent chain, in its order.
std::vector<const PropertyList*> propertyListsOf(const std::vector<Project>& chain) {
  std::vector<const PropertyList*> lists;
  lists.reserve(chain.size());
  for (const auto& p : chain) lists.push_back(&p.properties());
  return lists;
}

}  // namespace

const ResolvedProperties& CompletionBasis::properties() const {
  return propertyMap.get([this] {
    std::lock_guard lock(checkMutex);
    // Substitutions the expansion check made and paid for already are not charged again.
    ResolvedProperties resolved = projectResolvedProperties(working, propertyListsOf(chain), checked);
    mapped = true;
    return resolved;
  });
}

namespace {

bool anyReference(const PropertyList& list) {
  for (const auto& [name, value] : list)
    if (hasProps(value)) return true;
  return false;
}

// Substitution can cross the expansion bounds only where a property value holds a
// reference. Such a project has its whole map's substitutions made on its completion, so
// that it fails there, whether or not a text it substitutes reads the map.
void checkExpansion(const CompletionBasis& b) {
  // A basis kept for a project held back is checked again on every resume: its lists are
  // scanned once.
  const bool references = b.references.get([&b] {
    bool any = anyReference(b.working.properties()) || staticPropertiesHoldReference(b.working);
    for (const auto& p : b.chain) any = any || anyReference(p.properties());
    return any;
  });
  if (!references) return;
  // The check makes the substitutions the map is made of, charged alike, without the map:
  // most projects never read it.
  std::lock_guard lock(b.checkMutex);
  if (b.checked || b.mapped) return;
  checkProjectProperties(b.working, propertyListsOf(b.chain));
  b.checked = true;
}

}  // namespace

std::shared_ptr<const CompletionBasis> completionBasis(const Project& project, const CacheView& cache, bool keep) {
  std::vector<Project> chain = parents(project, cache.project);
  if (cache.memo) {
    if (auto kept = cache.memo->basis(project, chain)) return kept;
  }

  // A more distant parent's value wins among the parents; the project's own on top. Only
  // profiles read it.
  std::vector<core::Profile> active;
  if (!project.profiles().empty()) {
    PropertyMap activation = toPropertyMap(propertyListsOf(chain));
    for (auto& [name, value] : projectPropertyMap(project)) activation.insert_or_assign(name, std::move(value));
    active = profiles0(project, activation, cache.os, cache.jdkVersion, cache.userActivations);
  }

  // Without an active profile the working project is the project itself.
  std::optional<Project> withProfiles;
  if (!active.empty()) {
    PropertyList workingProperties = project.properties();
    for (const auto& profile : active)
      workingProperties.insert(workingProperties.end(), profile.properties().begin(), profile.properties().end());
    withProfiles = project.withProperties(std::move(workingProperties));
  }
  const Project& working = withProfiles ? *withProfiles : project;
  auto basis = std::make_shared<const CompletionBasis>(chain, std::move(active), working);
  if (keep && cache.memo) cache.memo->keepBasis(project, chain, basis);
  return basis;
}

Project withDependencyManagement(const Project& project, const CacheView& cache) {
  std::shared_ptr<const CompletionBasis> basis = completionBasis(project, cache);
  if (cache.memo) cache.memo->forgetBasis(project);
  const CompletionBasis& b = *basis;
  checkExpansion(b);
  const Project& working = b.working;
  auto substitutedText = [&b](const std::string& text) {
    return text.find('$') == std::string::npos ? text : substituteProps(text, b.properties());
  };

  // Without an active profile each merged list is the project's own, read where it is.
  std::optional<Entries> mergedDeps;
  std::optional<Entries> mergedMgmt;
  if (!b.activeProfiles.empty()) {
    std::vector<Entries> depLists = {working.dependencies0()};
    std::vector<Entries> mgmtLists = {working.dependencyManagement0()};
    for (const auto& profile : b.activeProfiles) {
      depLists.push_back(asEntries(profile.dependencies()));
      mgmtLists.push_back(asEntries(profile.dependencyManagement()));
    }
    mergedDeps = addDependencies(depLists);
    mergedMgmt = addDependencies(mgmtLists);
  }
  const Entries& allDeps = mergedDeps ? *mergedDeps : working.dependencies0();
  const Entries& allMgmt = mergedMgmt ? *mergedMgmt : working.dependencyManagement0();

  // An entry that holds no reference is an import as written; only the others are
  // substituted first.
  auto importOf = [&b](const Entry& entry) -> std::optional<Dependency> {
    if (!mayHoldProperties(entry)) {
      if (isImport(entry.first, entry.second)) return entry.second;
      return std::nullopt;
    }
    Entry s = withProperties(entry, b.properties());
    if (isImport(s.first, s.second)) return std::move(s.second);
    return std::nullopt;
  };
  std::vector<Dependency> imports;
  Project::Dependencies kept;
  std::optional<Project> cachedParent;
  if (auto key = parentKey(project)) cachedParent = cache.project(key->first, key->second);
  kept.reserve(allDeps.size() + (cachedParent ? cachedParent->dependencies0().size() : 0));
  for (const auto& entry : allDeps) {
    if (auto d = importOf(entry))
      imports.push_back(std::move(*d));
    else
      kept.push_back(entry);
  }
  for (const auto& entry : allMgmt)
    if (auto d = importOf(entry)) imports.push_back(std::move(*d));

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
    std::shared_ptr<const PropertyMap> bomProperties =
        cache.memo ? cache.memo->ownProperties(*bom)
                   : std::make_shared<const PropertyMap>(projectPropertyMap(*bom));
    Overrides imported = withProperties(bom->overrides(), *bomProperties);
    sets.push_back(d.endorseStrictVersions() ? imported.enforceGlobalStrictVersions() : imported);
  }
  if (cachedParent) {
    // Substitution reads the map only when the parent's set holds a reference.
    const Overrides& inherited = cachedParent->overrides();
    sets.push_back(inherited.hasProperties() ? withProperties(inherited, toPropertyMap(staticProjectProperties(*cachedParent)))
                                             : inherited);
  }

  std::optional<core::Type> packaging = working.packagingOpt();
  if (packaging) packaging = core::Type(substitutedText(packaging->value()));
  version::Version version(substitutedText(working.version0().repr()));
  if (cachedParent) kept.insert(kept.end(), cachedParent->dependencies0().begin(), cachedParent->dependencies0().end());
  PropertyList properties = cachedParent ? concat(cachedParent->properties(), working.properties()) : working.properties();

  // The fields that stay are copied; those replaced are not copied first.
  const Project::Fields& w = working.fields();
  return Project(Project::Fields{
      .module = w.module,
      .version0 = std::move(version),
      .dependencies0 = std::move(kept),
      .configurations = w.configurations,
      .parent0 = w.parent0,
      .dependencyManagement0 = {},
      .properties = std::move(properties),
      .profiles = w.profiles,
      .versions = w.versions,
      .snapshotVersioning = w.snapshotVersioning,
      .packagingOpt = std::move(packaging),
      .relocated = w.relocated,
      .actualVersionOpt0 = w.actualVersionOpt0,
      .publications0 = w.publications0,
      .info = w.info,
      .overrides = Overrides::add(sets),
      .variants = w.variants,
      .variantPublications = w.variantPublications,
  });
}

namespace {

// A project's parent key, and whether the parent is settled: cached, failed, or none.
struct ParentState {
  std::optional<ModuleVersion> key;
  bool settled;
};

ParentState parentState(const Project& project, const CacheView& cache) {
  std::optional<ModuleVersion> key = parentKey(project);
  const bool settled = !key || cache.project(key->first, key->second) || cache.failed(*key);
  return {std::move(key), settled};
}

// `dependencyManagementRequirements0` for a project whose parent is in `parent`, handing
// back in `kept` the basis it worked out and the memo keeps, if any.
ModuleVersionSet requirements(const Project& project, const CacheView& cache, const ParentState& parent,
                              std::shared_ptr<const CompletionBasis>* kept = nullptr) {
  if (!parent.settled) return {*parent.key};
  // Without any entry that can become an import there is nothing to work out.
  if (!mayImport(project)) return {};
  std::shared_ptr<const CompletionBasis> basis = completionBasis(project, cache, true);
  const CompletionBasis& b = *basis;
  ModuleVersionSet out = b.imports.get([&b] {
    Entries entries = b.working.dependencies0();
    entries.insert(entries.end(), b.working.dependencyManagement0().begin(), b.working.dependencyManagement0().end());
    for (const auto& profile : b.activeProfiles) {
      Entries mgmt = asEntries(profile.dependencyManagement());
      Entries deps = asEntries(profile.dependencies());
      entries.insert(entries.end(), mgmt.begin(), mgmt.end());
      entries.insert(entries.end(), deps.begin(), deps.end());
    }
    ModuleVersionSet out;
    for (auto& e : entries)
      if (mayHoldProperties(e)) e = withProperties(e, b.properties());
    for (const auto& ref : importReferences(entries, [](const Entry& e) { return isImport(e.first, e.second); }))
      out.insert(ref);
    return out;
  });
  // Only a memo hands the same basis to the next call; without one each call makes its own.
  if (kept && cache.memo) *kept = std::move(basis);
  return out;
}

}  // namespace

ModuleVersionSet dependencyManagementRequirements0(const Project& project, const CacheView& cache) {
  return requirements(project, cache, parentState(project, cache));
}

ModuleVersionSet dependencyManagementMissing0(const Project& project, const CacheView& cache) {
  std::shared_ptr<const CompletionBasis> basis;
  const ParentState parent = parentState(project, cache);
  ModuleVersionSet toCheck = requirements(project, cache, parent, &basis);
  // Once its parent is settled, a project whose properties cross the expansion bounds fails
  // here, before anything waits for it; else its basis stays for its completion. A basis
  // the requirements worked out was made with the parent settled, and is the one the memo
  // would give again.
  if (parent.settled) {
    try {
      checkExpansion(basis ? *basis : *completionBasis(project, cache, true));
    } catch (...) {
      if (cache.memo) cache.memo->forgetBasis(project);
      throw;
    }
  }
  if (toCheck.empty()) return {};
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
