// DerivationMemo: what the derivation works out once per cached project and reuses while one
// chain of resolution states lasts: each project's final property map (its parents'
// properties in front, resolved), the property map of a project alone, and each fetched
// project's completion basis. An entry is keyed by the project and the very parent records
// it was computed with, so a chain that has grown since (a parent fetched later) is worked
// out again. Safe to use from several threads.
//
//   DerivationMemo memo;
//   auto properties = memo.finalProperties(project, parents(project, lookup));
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pelorand/core/orders.h"
#include "pelorand/core/overrides.h"
#include "pelorand/core/project.h"
#include "pelorand/resolution/configuration_selection.h"
#include "pelorand/resolution/managed_dependencies.h"
#include "pelorand/resolution/parents.h"
#include "pelorand/resolution/properties.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::resolution {

struct CompletionBasis;

// What every derivation from one cached project, with one parent chain, shares: its final
// property map, its dependencies and its overrides with those properties substituted, and
// the override sets per inherited set and request. The map is worked out only when some text
// to substitute holds a reference.
class DerivedProject {
 public:
  DerivedProject(core::Project project, std::vector<core::Project> chain)
      : project_(std::move(project)), chain_(std::move(chain)) {}

  const PropertyMap& properties() const;
  // The closure of the project's configurations as the memo shares it (none without one).
  const std::shared_ptr<const core::Orders::Closure>& closure(class DerivationMemo* memo) const;
  // The project's `dependencies0` through `withProperties0`.
  const Entries& substituted() const;
  // `configurationNames` of the project.
  const std::optional<ConfigurationNames>& names() const;
  // What a request for a configuration selects: the configurations it includes through
  // `parentConfigurations`, and, when the project defines it, its closure (with "provided"
  // when kept).
  struct Selection {
    ConfigurationNames outcome;
    std::optional<ConfigurationNames> included;
  };
  const Selection& selection(const core::Configuration& configuration, bool keepProvidedDependencies,
                             const core::Orders::Closure& closure) const;
  // The project's `overrides` through `withProperties`.
  const core::Overrides& management() const;

  // What a request for a configuration selects the sets by; the inherited set by identity.
  struct SetsKey {
    std::optional<core::Overrides> inherited;
    std::string configuration;
    bool forceDepMgmtVersions;
    bool keepProvidedDependencies;
  };
  // The sets kept under the key, else `compute()` kept and returned.
  std::shared_ptr<const ManagementSets> sets(const SetsKey& key,
                                             const std::function<ManagementSets()>& compute) const;
  // The management stripped for a request before the inherited set is known (the key's
  // inherited set is not read), kept likewise.
  std::shared_ptr<const StrippedManagement> stripped(const SetsKey& key,
                                                     const std::function<StrippedManagement()>& compute) const;

 private:
  core::Project project_;
  std::vector<core::Project> chain_;
  util::Lazy<PropertyMap> properties_;
  util::Lazy<std::optional<Entries>> substituted_;
  util::Lazy<core::Overrides> management_;
  util::Lazy<std::optional<ConfigurationNames>> names_;
  util::Lazy<std::shared_ptr<const core::Orders::Closure>> closure_;
  mutable std::vector<std::pair<std::pair<core::Configuration, bool>, std::unique_ptr<const Selection>>> selections_;
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<SetsKey, std::shared_ptr<const ManagementSets>>> sets_;
  mutable std::vector<std::pair<SetsKey, std::shared_ptr<const StrippedManagement>>> stripped_;
};

// `projectProperties` as a map of a copy of the project with the properties of the chain's
// projects, one after the other, in front of its own.
PropertyMap propertyMapAfter(const core::Project& project, const std::vector<core::Project>& chain);

class DerivationMemo {
 public:
  // Nearest parent first, as `parents` gives it.
  using Chain = std::vector<core::Project>;

  // `projectProperties` of the project with the chain's properties in front, as a map, with
  // what derivations from the project share.
  std::shared_ptr<const DerivedProject> derivedProject(const core::Project& project, const Chain& chain);
  // The same, looking the chain up only while it can still grow: a kept chain that ends
  // with a project without parent stays what it is, since cached projects never change.
  std::shared_ptr<const DerivedProject> derivedProject(const core::Project& project, const ProjectLookup& lookup);
  // `projectProperties` of the project alone, as a map (what an imported BOM is read with).
  std::shared_ptr<const PropertyMap> ownProperties(const core::Project& project);

  // The completion basis kept for the project and this chain, if any. A basis is kept while
  // its project waits to be completed, and taken when it is.
  std::shared_ptr<const CompletionBasis> basis(const core::Project& project, const Chain& chain);
  void keepBasis(const core::Project& project, const Chain& chain, std::shared_ptr<const CompletionBasis> basis);
  void forgetBasis(const core::Project& project);

  // What a request strips of a project's management when the project's own declarations
  // empty no version of it: the same for every project with that set, so kept per set (by
  // identity), request and closure of configurations.
  struct StripKey {
    core::Overrides management;
    std::string configuration;
    const void* closure;
    bool keepProvidedDependencies;
    bool forceDepMgmtVersions;
  };
  std::shared_ptr<const StrippedManagement> sharedStripped(const StripKey& key,
                                                           const std::function<StrippedManagement()>& compute);
  // `Overrides::add` of the two sets, kept per pair (by identity), so that equal merges are
  // the same set and compare by identity.
  core::Overrides merged(const core::Overrides& first, const core::Overrides& second);

  // `Orders::allConfigurations0` of the configurations, kept per distinct map: most
  // projects of a resolution have the same few.
  std::shared_ptr<const core::Orders::Closure> closure(const core::Orders::ConfigurationMap& configurations);

 private:
  template <class T>
  struct Slot {
    core::Project project;  // keeps the keyed record alive, so its address is not reused
    Chain chain;
    std::shared_ptr<const T> value;
    bool complete = false;
  };
  template <class T>
  using Slots = std::unordered_map<const void*, Slot<T>>;

  template <class T>
  std::shared_ptr<const T> find(const Slots<T>& slots, const core::Project& project, const Chain& chain);

  std::mutex mutex_;
  Slots<DerivedProject> derived_;
  Slots<PropertyMap> ownProperties_;
  Slots<CompletionBasis> bases_;
  std::map<core::Orders::ConfigurationMap, std::shared_ptr<const core::Orders::Closure>> closures_;
  std::vector<std::pair<StripKey, std::shared_ptr<const StrippedManagement>>> stripped_;
  struct PairHash {
    std::size_t operator()(const std::pair<const void*, const void*>& p) const noexcept {
      return std::hash<const void*>{}(p.first) * 31u + std::hash<const void*>{}(p.second);
    }
  };
  // The sets, kept alive with their merge so that their identities stay theirs.
  std::unordered_map<std::pair<const void*, const void*>, std::array<core::Overrides, 3>, PairHash> merged_;
};

}  // namespace pelorand::resolution
