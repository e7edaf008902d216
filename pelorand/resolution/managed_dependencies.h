// Dependency management during derivation: how a project's own management and the
// overrides inherited from above fill in or force versions, add exclusions, give scopes and
// optional flags to the dependencies the project declares, and which overrides each of them
// carries further down. Also the merge of declaration lists in which a later list wins per
// managed key, and the selection of import references.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "pelorand/core/overrides.h"
#include "pelorand/core/variant.h"
#include "pelorand/resolution/properties.h"

namespace pelorand::resolution {

using KeepVariant = std::function<bool(const core::Variant&)>;
using ModuleVersion = std::pair<core::Module, version::VersionConstraint>;

// The entries with variants and dependencies updated, same order and length. `inherited` is
// absent when dependency overrides are disabled. Raises `core::InvalidCoordinate` when a
// substituted property makes a coordinate invalid.
Entries depsWithDependencyManagement0(const Entries& entries, const PropertyMap& properties,
                                      const std::optional<core::Overrides>& inherited,
                                      const core::Overrides& projectOverrides, bool forceDepMgmtVersions,
                                      const KeepVariant& keep);

// The override sets one call of `depsWithDependencyManagement0` works with: the project's
// own and the inherited ones with the properties substituted (their merge is read entry by
// entry), and what the project's dependencies carry further down (absent without inherited
// overrides).
struct ManagementSets {
  core::Overrides projectSub = core::Overrides::empty();
  std::optional<core::Overrides> inheritedSub;
  std::optional<core::Overrides> passedDown;
};
// The sets for entries already substituted and the project's overrides substituted.
// The project's management as it passes below its dependencies, worked out before the
// inherited set is known: `all` as if it held nothing, and the keys whose version that
// strip empties because the project declares another one (an inherited set holding such a
// key strips it otherwise).
struct StrippedManagement {
  core::Overrides all;
  std::vector<core::DependencyManagement::Key> emptied;
};
StrippedManagement strippedManagement(const Entries& substituted, const core::Overrides& projectSub,
                                      bool forceDepMgmtVersions, const KeepVariant& keep);
// The `emptied` keys of `strippedManagement`, without stripping: when there are none, the
// strip is that of a project declaring nothing, the same for every project with this set.
std::vector<core::DependencyManagement::Key> emptiedByDeclarations(const Entries& substituted,
                                                                   const core::Overrides& projectSub,
                                                                   bool forceDepMgmtVersions, const KeepVariant& keep);

// `Overrides::add` of two sets, in this order.
using MergeSets = std::function<core::Overrides(const core::Overrides&, const core::Overrides&)>;

// `properties` is asked for only when the inherited set holds a reference; `stripped`, when
// given, is `strippedManagement` of the same entries, set and request; `merge`, when given,
// merges the inherited set and the stripped one.
ManagementSets managementSets(const Entries& substituted, const std::function<const PropertyMap&()>& properties,
                              const std::optional<core::Overrides>& inherited, const core::Overrides& projectSub,
                              bool forceDepMgmtVersions, const KeepVariant& keep,
                              const StrippedManagement* stripped = nullptr, const MergeSets* merge = nullptr);
// The substituted entries with the sets applied: what `depsWithDependencyManagement0` gives.
Entries withManagement(const Entries& substituted, const ManagementSets& sets, bool forceDepMgmtVersions);

// What the sets change in one substituted entry, field by field, so that a caller changing
// more fields builds the dependency once: the variant, and the dependency's version,
// exclusions, optional flag and carried overrides.
struct ManagedFields {
  core::Variant variant;
  version::VersionConstraint versionConstraint;
  core::MinimizedExclusions minimizedExclusions;
  bool optional;
  core::Overrides overridesMap;
};
ManagedFields managedFields(const Entry& substituted, const ManagementSets& sets, bool forceDepMgmtVersions);

// The lists merged so that a later list wins per managed key: the last list's entries
// first, then the entries of the one before whose keys no later list has, and so on.
Entries addDependencies(const std::vector<Entries>& lists);

// (module, constraint) of every accepted entry's dependency, in order.
std::vector<ModuleVersion> importReferences(const Entries& entries,
                                            const std::function<bool(const Entry&)>& accept);

}  // namespace pelorand::resolution
