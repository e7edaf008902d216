// Completing a fetched project before it enters the resolution's project cache: its active
// profiles, its imported BOMs and its parent folded into one override set, the parent's
// dependencies and properties inherited, its version and packaging substituted. Also which
// parents and BOMs must be fetched before a project can be completed. Nothing is fetched:
// parents and BOMs come from the cache, and those that are not there are done without.
//
// These are members of the resolution state over what it holds; the state passes its
// project cache, error cache and activation inputs in `CacheView`. A substituted reference
// that makes a coordinate invalid raises `core::InvalidCoordinate` out of these calls, and
// properties that expand beyond bounds `PropertyExpansionTooLarge`.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "pelorand/core/activation.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/profile.h"
#include "pelorand/core/project.h"
#include "pelorand/core/variant.h"
#include "pelorand/resolution/derivation_memo.h"
#include "pelorand/resolution/managed_dependencies.h"
#include "pelorand/resolution/parents.h"
#include "pelorand/resolution/properties.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/version/version.h"

namespace pelorand::resolution {

struct ModuleVersionHash {
  std::size_t operator()(const ModuleVersion& k) const noexcept {
    return std::hash<core::Module>{}(k.first) * 31u + std::hash<version::VersionConstraint>{}(k.second);
  }
};
using ModuleVersionSet = std::unordered_set<ModuleVersion, ModuleVersionHash>;

// What completion reads of the resolution state.
struct CacheView {
  // Where the chain of states keeps what it works out per project; none works it out anew.
  DerivationMemo* memo = nullptr;
  // The completed project cached under a key; none when the key is not cached.
  ProjectLookup project;
  // Whether the key's fetch failed (it is in the error cache).
  std::function<bool(const ModuleVersion&)> failed = [](const ModuleVersion&) { return false; };
  core::Activation::Os os = core::Activation::Os::empty();
  std::optional<version::Version> jdkVersion;
  std::optional<UserActivations> userActivations;
  bool enableDependencyOverrides = true;
};

// A BOM import: under the configuration "import", or an attribute variant whose dependency
// asks for a platform.
bool isImport(const core::Variant& variant, const core::Dependency& dependency);

// What completion and the requirements share: the cached parents, the active profiles, the
// project with its profiles' properties, and the property map of it all.
struct CompletionBasis {
  std::vector<core::Project> chain;
  std::vector<core::Profile> activeProfiles;
  core::Project working;
  // The resolved properties, worked out when a text to substitute first holds a reference.
  const ResolvedProperties& properties() const;
  // The keys of the import entries of the project and its active profiles (lazy).
  util::Lazy<ModuleVersionSet> imports;
  util::Lazy<ResolvedProperties> propertyMap;
  // Whether a property value of the chain, the working project or its built-in ones holds a
  // reference (lazy).
  util::Lazy<bool> references;
  // Whether the substitutions of `properties()` were made (and charged) already, for the
  // expansion check or for the map itself; guarded by `checkMutex`.
  mutable std::mutex checkMutex;
  mutable bool checked = false;
  mutable bool mapped = false;
};
// With a memo in the view, a basis asked for with `keep` stays there for the completion of
// the project (which takes it), so that a project held back is worked out once.
std::shared_ptr<const CompletionBasis> completionBasis(const core::Project& project, const CacheView& cache,
                                                       bool keep = false);

core::Project withDependencyManagement(const core::Project& project, const CacheView& cache);

// The keys the project needs directly: its parent alone while that is neither cached nor
// failed, else its own and its active profiles' imports.
ModuleVersionSet dependencyManagementRequirements0(const core::Project& project, const CacheView& cache);
// Every key reachable through the requirements of cached projects that is neither cached
// nor failed.
ModuleVersionSet dependencyManagementMissing0(const core::Project& project, const CacheView& cache);

}  // namespace pelorand::resolution
