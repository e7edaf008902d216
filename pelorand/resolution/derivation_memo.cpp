/*
 * Caches what derivations share at two levels: the memo keeps entries by project record,
 * configuration map or override set, and each derived project keeps lazy values and short lists of
 * results per request. Apart from selection, a value missing from a mutex-guarded cache is
 * computed with the mutex released and stored under a second lock, so two threads may compute the
 * same value at once. Projects and override sets are matched by identity, not content.
 */
#include "pelorand/resolution/derivation_memo.h"

namespace pelorand::resolution {

namespace {

// Compares records by instance, so an equal parent in another record makes a different chain. A
// chain kept with one parent does not match the two-parent chain found once the grandparent is
// cached, and the caller computes afresh.
bool sameChain(const DerivationMemo::Chain& a, const DerivationMemo::Chain& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i].sameInstance(b[i])) return false;
  return true;
}

}  // namespace

PropertyMap propertyMapAfter(const core::Project& project, const DerivationMemo::Chain& chain) {
  std::vector<const PropertyList*> before;
  before.reserve(chain.size());
  for (const auto& p : chain) before.push_back(&p.properties());
  return projectPropertyMap(project, std::move(before));
}

// Callers hold mutex_. Null means either no entry or one computed with another chain, and both
// count as a miss.
template <class T>
std::shared_ptr<const T> DerivationMemo::find(const Slots<T>& slots, const core::Project& project, const Chain& chain) {
  auto it = slots.find(project.identity());
  if (it == slots.end() || !sameChain(it->second.chain, chain)) return nullptr;
  return it->second.value;
}

namespace {

// Whether `parents` stopped at a project without parent, rather than at a parent not cached
// (which a later lookup may find) or at a loop.
bool chainComplete(const core::Project& project, const DerivationMemo::Chain& chain) {
  // With an empty chain the project itself is the last link, so a project whose declared parent is
  // not cached counts as incomplete.
  const core::Project& last = chain.empty() ? project : chain.back();
  return !last.parent0().has_value();
}

}  // namespace

std::shared_ptr<const DerivedProject> DerivationMemo::derivedProject(const core::Project& project,
                                                                     const ProjectLookup& lookup) {
  {
    // This block must end before the chain overload is called, since that overload locks the same
    // non-recursive mutex.
    std::lock_guard lock(mutex_);
    auto it = derived_.find(project.identity());
    if (it != derived_.end() && it->second.complete) return it->second.value;
  }
  return derivedProject(project, parents(project, lookup));
}

std::shared_ptr<const DerivedProject> DerivationMemo::derivedProject(const core::Project& project, const Chain& chain) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = find(derived_, project, chain)) return found;
  }
  auto value = std::make_shared<const DerivedProject>(project, chain);
  const bool complete = chainComplete(project, chain);
  std::lock_guard lock(mutex_);
  // Replaces an entry made with an older chain; callers still holding the old value keep it alive
  // through their shared pointer.
  derived_.insert_or_assign(project.identity(), Slot<DerivedProject>{project, chain, value, complete});
  return value;
}

const PropertyMap& DerivedProject::properties() const {
  return properties_.get([this] { return propertyMapAfter(project_, chain_); });
}

const std::shared_ptr<const core::Orders::Closure>& DerivedProject::closure(DerivationMemo* memo) const {
  return closure_.get([&]() -> std::shared_ptr<const core::Orders::Closure> {
    if (!memo) return nullptr;
    return memo->closure(project_.configurations());
  });
}

const Entries& DerivedProject::substituted() const {
  // An empty optional records that there is nothing to substitute. The project's own entries are
  // then returned by reference, without a copy and without building the property map.
  const auto& own = substituted_.get([this]() -> std::optional<Entries> {
    if (!mayHoldProperties(project_.dependencies0())) return std::nullopt;
    return withProperties0(project_.dependencies0(), properties());
  });
  return own ? *own : project_.dependencies0();
}

const std::optional<ConfigurationNames>& DerivedProject::names() const {
  return names_.get([this] { return configurationNames(project_); });
}

// The closure is not part of the key, so calls on one object must pass the closure of this
// project's configurations.
const DerivedProject::Selection& DerivedProject::selection(const core::Configuration& configuration,
                                                           bool keepProvidedDependencies,
                                                           const core::Orders::Closure& closure) const {
  // Held through the computation, unlike in sets and stripped, so a pair of configuration and flag
  // is added at most once.
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : selections_)
    if (key.second == keepProvidedDependencies && key.first == configuration) return *value;
  // Allocated on its own so that the returned reference stays valid when selections_ grows and
  // moves its elements.
  auto value = std::make_unique<Selection>();
  value->outcome = parentConfigurations(configuration, project_.configurations());
  // A configuration absent from the closure leaves included without a value, which is distinct
  // from an empty set.
  if (auto it = closure.find(configuration); it != closure.end()) {
    value->included = it->second;
    if (keepProvidedDependencies) value->included->insert(core::Configuration::provided());
  }
  selections_.emplace_back(std::pair(configuration, keepProvidedDependencies), std::move(value));
  return *selections_.back().second;
}

const core::Overrides& DerivedProject::management() const {
  return management_.get([this] {
    if (!project_.overrides().hasProperties()) return project_.overrides();
    return withProperties(project_.overrides(), properties());
  });
}

std::shared_ptr<const StrippedManagement> DerivedProject::stripped(
    const SetsKey& key, const std::function<StrippedManagement()>& compute) const {
  auto same = [&key](const SetsKey& k) {
    return k.configuration == key.configuration && k.forceDepMgmtVersions == key.forceDepMgmtVersions &&
           k.keepProvidedDependencies == key.keepProvidedDependencies;
  };
  {
    // Released before compute runs, so compute may call methods that take this mutex.
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : stripped_)
      if (same(k)) return v;
  }
  auto value = std::make_shared<const StrippedManagement>(compute());
  std::lock_guard lock(mutex_);
  // Stored without the inherited set, which the comparison above ignores, so the entry does not
  // keep that set alive.
  stripped_.emplace_back(SetsKey{.inherited = std::nullopt,
                                 .configuration = key.configuration,
                                 .forceDepMgmtVersions = key.forceDepMgmtVersions,
                                 .keepProvidedDependencies = key.keepProvidedDependencies},
                         value);
  return value;
}

std::shared_ptr<const ManagementSets> DerivedProject::sets(const SetsKey& key,
                                                           const std::function<ManagementSets()>& compute) const {
  auto same = [&key](const SetsKey& k) {
    // Both keys must agree on having an inherited set before either is dereferenced; two keys
    // without one are decided by the remaining fields.
    if (k.inherited.has_value() != key.inherited.has_value()) return false;
    if (k.inherited && !k.inherited->sameInstance(*key.inherited)) return false;
    return k.configuration == key.configuration && k.forceDepMgmtVersions == key.forceDepMgmtVersions &&
           k.keepProvidedDependencies == key.keepProvidedDependencies;
  };
  {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : sets_)
      if (same(k)) return v;
  }
  auto value = std::make_shared<const ManagementSets>(compute());
  std::lock_guard lock(mutex_);
  sets_.emplace_back(key, value);
  return value;
}

std::shared_ptr<const PropertyMap> DerivationMemo::ownProperties(const core::Project& project) {
  {
    std::lock_guard lock(mutex_);
    // Looked up and stored with an empty chain, so identity alone decides and a parent fetched
    // later does not invalidate the entry.
    if (auto found = find(ownProperties_, project, {})) return found;
  }
  std::shared_ptr<const PropertyMap> value = std::make_shared<const PropertyMap>(projectPropertyMap(project));
  std::lock_guard lock(mutex_);
  ownProperties_.insert_or_assign(project.identity(), Slot<PropertyMap>{project, {}, value});
  return value;
}

std::shared_ptr<const CompletionBasis> DerivationMemo::basis(const core::Project& project, const Chain& chain) {
  std::lock_guard lock(mutex_);
  return find(bases_, project, chain);
}

std::shared_ptr<const core::Orders::Closure> DerivationMemo::closure(
    const core::Orders::ConfigurationMap& configurations) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = closures_.find(configurations); it != closures_.end()) return it->second;
  }
  auto value = std::make_shared<const core::Orders::Closure>(core::Orders::allConfigurations0(configurations));
  std::lock_guard lock(mutex_);
  // If another thread stored the same map meanwhile, its closure is kept and returned here too.
  // Each distinct map thus has one closure address, which matters wherever closures are compared
  // by address.
  return closures_.try_emplace(configurations, value).first->second;
}

std::shared_ptr<const StrippedManagement> DerivationMemo::sharedStripped(
    const StripKey& key, const std::function<StrippedManagement()>& compute) {
  auto same = [&key](const StripKey& k) {
    return k.management.sameInstance(key.management) && k.configuration == key.configuration &&
           k.closure == key.closure && k.keepProvidedDependencies == key.keepProvidedDependencies &&
           k.forceDepMgmtVersions == key.forceDepMgmtVersions;
  };
  {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : stripped_)
      if (same(k)) return v;
  }
  auto value = std::make_shared<const StrippedManagement>(compute());
  std::lock_guard lock(mutex_);
  stripped_.emplace_back(key, value);
  return value;
}

core::Overrides DerivationMemo::merged(const core::Overrides& first, const core::Overrides& second) {
  // The key is ordered: merging a with b and b with a makes two entries.
  const std::pair<const void*, const void*> key{first.identity(), second.identity()};
  {
    std::lock_guard lock(mutex_);
    if (auto it = merged_.find(key); it != merged_.end()) return it->second[2];
  }
  core::Overrides value = core::Overrides::add({first, second});
  std::lock_guard lock(mutex_);
  // A thread that lost the race drops its own merge and returns the stored one; otherwise one pair
  // could yield two sets with different identities.
  return merged_.try_emplace(key, std::array<core::Overrides, 3>{first, second, value}).first->second[2];
}

void DerivationMemo::forgetBasis(const core::Project& project) {
  std::lock_guard lock(mutex_);
  bases_.erase(project.identity());
}

void DerivationMemo::keepBasis(const core::Project& project, const Chain& chain,
                               std::shared_ptr<const CompletionBasis> basis) {
  std::lock_guard lock(mutex_);
  // There is one slot per project, so a basis for a longer chain replaces the one kept for the
  // shorter chain.
  bases_.insert_or_assign(project.identity(), Slot<CompletionBasis>{project, chain, std::move(basis)});
}

}  // namespace pelorand::resolution
