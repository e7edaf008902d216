// Resolution: the immutable state of one dependency resolution — its inputs (roots, forced
// versions, reconciliation, filtering and mapping functions, profile-activation inputs,
// properties, default configuration, behaviour flags, BOMs, default variant attributes)
// and its progress (dependency set, conflicts, fetched projects, fetch errors, derived
// dependencies). Every change makes a new state; a state's lazy members are computed once,
// on first use, and never carried into copies. The derived dependencies survive from state
// to state through `finalDependenciesCache`, into which each copy by `copyWithCache` folds
// the state's own memo.
//
// States compare structurally (the fixed-point test of the step) but hash by identity, so
// they get no std::hash: no hashed container may keep two equal states apart.
//
//   Resolution r = Resolution().withRootDependencies({dep});
//   r = r.addToProjectCache0({{key, lookupResult}});
//   Resolution next = r.nextIfNoMissing();
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "pelorand/core/activation.h"
#include "pelorand/core/artifact.h"
#include "pelorand/core/bom_dependency.h"
#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
#include "pelorand/core/overrides.h"
#include "pelorand/core/project.h"
#include "pelorand/core/repository.h"
#include "pelorand/core/variant.h"
#include "pelorand/core/variant_error.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/resolution/dependency_set.h"
#include "pelorand/resolution/shared_map.h"
#include "pelorand/resolution/shared_table.h"
#include "pelorand/util/record/record.h"
#include "pelorand/version/constraint_reconciliation.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::resolution {

struct ChainContext;
namespace step {
struct StepData;
struct NextData;
struct MergeInput;
struct StepContext;
}  // namespace step

using core::Dependency;
using core::Module;
using core::Project;
using version::VersionConstraint;

// A project key: the module and the version constraint it is fetched for.
using ProjectKey = std::pair<Module, VersionConstraint>;

struct ProjectKeyHash {
  std::size_t operator()(const ProjectKey& k) const noexcept {
    return std::hash<Module>{}(k.first) * 31u + std::hash<VersionConstraint>{}(k.second);
  }
};

using ProjectKeySet = std::unordered_set<ProjectKey, ProjectKeyHash>;

// A derived dependency list, shared by the states of a chain rather than copied; compares
// by content.
class DerivedList {
 public:
  DerivedList();
  explicit DerivedList(std::vector<Dependency> dependencies);
  const std::vector<Dependency>& get() const noexcept { return *p_; }
  // The shared list behind this value: equal for copies.
  const void* identity() const noexcept { return p_.get(); }
  friend bool operator==(const DerivedList& a, const DerivedList& b) { return a.p_ == b.p_ || *a.p_ == *b.p_; }
  std::string toString() const;

 private:
  std::shared_ptr<const std::vector<Dependency>> p_;
};

class Resolution {
 public:
  // Function fields compare by identity of the function object; null means none.
  using Filter = std::shared_ptr<const std::function<bool(const Dependency&)>>;
  using Reconciliation = std::shared_ptr<const std::function<version::ConstraintReconciliation(const Module&)>>;
  using MapDependencies = std::shared_ptr<const std::function<Dependency(const Dependency&)>>;

  using ForceVersions = std::map<Module, VersionConstraint>;
  // The two caches that grow to the size of the graph share most of their structure
  // between states; the error cache stays small.
  using ProjectCache = SharedTable<ProjectKey, core::LookupResult, ProjectKeyHash>;
  using ErrorCache = SharedMap<ProjectKey, std::vector<std::string>, ProjectKeyHash>;
  using FinalDependenciesCache = SharedTable<Dependency, DerivedList>;
  using Conflicts = std::unordered_set<Dependency>;
  using Properties = std::vector<std::pair<std::string, std::string>>;
  using ForceProperties = std::map<std::string, std::string>;
  using UserActivations = std::optional<std::map<std::string, bool>>;
  using ProjectEntry = std::pair<ProjectKey, core::LookupResult>;
  using ErrorEntry = std::pair<ProjectKey, std::vector<std::string>>;

  // The 23 fields, in declaration order (that of equality, the text form and the field
  // view). Defaults are those of `Resolution()`.
  struct Fields {
    std::vector<Dependency> rootDependencies;
    DependencySet dependencySet = DependencySet::empty();
    ForceVersions forceVersions0;
    Conflicts conflicts;
    ProjectCache projectCache0;
    ErrorCache errorCache;
    FinalDependenciesCache finalDependenciesCache;
    Filter filter;
    Reconciliation reconciliation0;
    core::Activation::Os osInfo = core::Activation::Os::empty();
    std::optional<version::Version> jdkVersion0;
    UserActivations userActivations;
    MapDependencies mapDependencies;
    Properties extraProperties;
    ForceProperties forceProperties;
    core::Configuration defaultConfiguration = core::Configuration::defaultRuntime();
    bool keepProvidedDependencies = false;
    bool forceDepMgmtVersions = false;
    bool enableDependencyOverrides = true;
    std::vector<Dependency> bomDependencies;
    std::vector<std::pair<Module, std::string>> bomModuleVersions;
    std::vector<core::BomDependency> boms;
    core::VariantSelector::AttributesBased defaultVariantAttributes = core::VariantSelector::AttributesBased::empty();
  };

  // Every field at its default, a new empty memo.
  Resolution();
  explicit Resolution(Fields fields);
  static Resolution apply() { return Resolution(); }

  const Fields& fields() const noexcept;
  const std::vector<Dependency>& rootDependencies() const noexcept { return fields().rootDependencies; }
  const DependencySet& dependencySet() const noexcept { return fields().dependencySet; }
  const ForceVersions& forceVersions0() const noexcept { return fields().forceVersions0; }
  const Conflicts& conflicts() const noexcept { return fields().conflicts; }
  const ProjectCache& projectCache0() const noexcept { return fields().projectCache0; }
  const ErrorCache& errorCache() const noexcept { return fields().errorCache; }
  const FinalDependenciesCache& finalDependenciesCache() const noexcept { return fields().finalDependenciesCache; }
  const Filter& filter() const noexcept { return fields().filter; }
  const Reconciliation& reconciliation0() const noexcept { return fields().reconciliation0; }
  const core::Activation::Os& osInfo() const noexcept { return fields().osInfo; }
  const std::optional<version::Version>& jdkVersion0() const noexcept { return fields().jdkVersion0; }
  const UserActivations& userActivations() const noexcept { return fields().userActivations; }
  const MapDependencies& mapDependencies() const noexcept { return fields().mapDependencies; }
  const Properties& extraProperties() const noexcept { return fields().extraProperties; }
  const ForceProperties& forceProperties() const noexcept { return fields().forceProperties; }
  const core::Configuration& defaultConfiguration() const noexcept { return fields().defaultConfiguration; }
  bool keepProvidedDependencies() const noexcept { return fields().keepProvidedDependencies; }
  bool forceDepMgmtVersions() const noexcept { return fields().forceDepMgmtVersions; }
  bool enableDependencyOverrides() const noexcept { return fields().enableDependencyOverrides; }
  const std::vector<Dependency>& bomDependencies() const noexcept { return fields().bomDependencies; }
  const std::vector<std::pair<Module, std::string>>& bomModuleVersions() const noexcept {
    return fields().bomModuleVersions;
  }
  const std::vector<core::BomDependency>& boms() const noexcept { return fields().boms; }
  const core::VariantSelector::AttributesBased& defaultVariantAttributes() const noexcept {
    return fields().defaultVariantAttributes;
  }

  // Copies with one field replaced: always a new state, with a new empty memo and no lazy
  // value computed. No value is checked.
  Resolution withRootDependencies(std::vector<Dependency> value) const;
  Resolution withDependencySet(DependencySet value) const;
  Resolution withForceVersions0(ForceVersions value) const;
  Resolution withConflicts(Conflicts value) const;
  Resolution withProjectCache0(ProjectCache value) const;
  Resolution withErrorCache(ErrorCache value) const;
  Resolution withFinalDependenciesCache(FinalDependenciesCache value) const;
  Resolution withFilter(Filter value) const;
  Resolution withReconciliation0(Reconciliation value) const;
  Resolution withOsInfo(core::Activation::Os value) const;
  Resolution withJdkVersion0(std::optional<version::Version> value) const;
  Resolution withUserActivations(UserActivations value) const;
  Resolution withMapDependencies(MapDependencies value) const;
  Resolution withExtraProperties(Properties value) const;
  Resolution withForceProperties(ForceProperties value) const;
  Resolution withDefaultConfiguration(core::Configuration value) const;
  Resolution withKeepProvidedDependencies(bool value) const;
  Resolution withForceDepMgmtVersions(bool value) const;
  Resolution withEnableDependencyOverrides(bool value) const;
  Resolution withBoms(std::vector<core::BomDependency> value) const;
  Resolution withDefaultVariantAttributes(core::VariantSelector::AttributesBased value) const;

  // The four values replaced; `finalDependenciesCache` extended by this state's memo.
  Resolution copyWithCache(std::vector<Dependency> rootDependencies, DependencySet dependencySet,
                           Conflicts conflicts, ErrorCache errorCache) const;
  // The error cache extended by the entries (a present key gets the new messages); the
  // memo folded.
  Resolution addToErrorCache0(const std::vector<ErrorEntry>& entries) const;
  // The memo folded and every entry added to the project cache, its project rewritten with
  // the extra and forced properties and completed by `withDependencyManagement` against
  // this state. Throws std::logic_error ("assertion failed: Projects already added in
  // resolution: ...") when a key is already cached; nothing is built then.
  Resolution addToProjectCache0(const std::vector<ProjectEntry>& entries) const;

  // ---- The fixed-point step ----

  using DerivedOrError = std::expected<std::vector<Dependency>, core::VariantError>;
  using Errors = std::vector<std::pair<Dependency, core::VariantError>>;
  struct TransitiveDependenciesAndErrors {
    Errors errors;
    std::vector<Dependency> dependencies;
  };
  using ReconciledVersions = std::unordered_map<Module, VersionConstraint>;
  struct NextDependenciesAndConflicts {
    std::vector<Dependency> conflicts;
    std::vector<Dependency> merged;
    ReconciledVersions reconciledVersions;
  };
  using ReverseDependencies = std::unordered_map<Dependency, std::vector<Dependency>>;

  // The direct dependencies of one dependency, memoised per state (successes only).
  DerivedOrError finalDependencies0(const Dependency& dependency) const;
  const std::unordered_set<Dependency>& dependencies() const;
  const TransitiveDependenciesAndErrors& transitiveDependenciesAndErrors() const;
  const std::vector<Dependency>& transitiveDependencies() const { return transitiveDependenciesAndErrors().dependencies; }
  const NextDependenciesAndConflicts& nextDependenciesAndConflicts() const;
  const ReverseDependencies& reverseDependencies() const;
  const std::unordered_set<Dependency>& remainingDependencies() const;
  const std::unordered_set<Dependency>& newDependencies() const;
  const Resolution& nextNoMissingUnsafe() const;
  const ProjectKeySet& missingFromCache() const;
  // Nothing is missing and the state is a fixed point.
  bool isDone() const;
  // Steps while nothing is missing and the state keeps changing, at most this many steps;
  // a state that has not settled by then is returned as it is (and is not done).
  static constexpr int kMaxSteps = 200;
  Resolution nextIfNoMissing() const;

  // ---- Members over the derivation (BOMs, completion, dependency management) ----

  const std::vector<core::BomDependency>& globalBomModuleVersions() const;
  const std::vector<core::BomDependency>& allBomModuleVersions() const;
  bool hasAllBoms() const;
  const core::Overrides& bomDepMgmtOverrides() const;
  const std::vector<Dependency>& processedRootDependencies() const;
  Project withDependencyManagement(const Project& project) const;
  ProjectKeySet dependencyManagementMissing0(const Project& project) const;

  // ---- Result views ----

  using ErrorList = std::vector<std::pair<ProjectKey, std::vector<std::string>>>;
  using RetainedVersions = std::unordered_map<Module, version::Version>;

  ErrorList errors0() const;
  const ReconciledVersions& reconciledVersions() const { return nextDependenciesAndConflicts().reconciledVersions; }
  // Throws std::runtime_error ("Cannot find <module>:<constraint> in projectCache") when a
  // reconciled version has no cached project; stays uncomputed then.
  const RetainedVersions& retainedVersions() const;
  // How a view rewrites the dependencies it returns: to the retained versions (or else to the
  // reconciled constraints), and to a configuration the dependee has.
  struct UpdateOptions {
    bool withRetainedVersions = false;
    bool withReconciledVersions = false;
    bool withFallbackConfig = false;
  };
  DerivedOrError dependenciesOf0(const Dependency& dependency, UpdateOptions options) const;
  std::unordered_set<Dependency> minimizedDependencies(UpdateOptions options) const;
  std::vector<Dependency> orderedDependencies0(bool keepOverrides, bool reconciled) const;
  std::vector<Dependency> orderedDependencies() const { return orderedDependencies0(false, true); }
  Dependency updated(const Dependency& dependency, UpdateOptions options) const;
  // Throws std::runtime_error ("No reconciled version found for <module>") when the
  // module has no reconciled version.
  std::optional<std::set<core::Configuration>> configsOf(const Dependency& dependency) const;

  // ---- Dependency artifacts ----

  using AnyPublication = std::variant<core::VariantPublication, core::Publication>;
  using DependencyArtifact = std::tuple<Dependency, AnyPublication, core::Artifact>;
  std::vector<DependencyArtifact> dependencyArtifacts0(
      const std::optional<std::vector<core::Classifier>>& classifiers,
      const std::optional<core::VariantSelector::AttributesBased>& attributeOverrides, bool classpathOrder) const;
  // The artifact types that count as main artifacts by default.
  static const std::set<core::Type>& defaultTypes();

  // ---- Record glue ----

  // From the one field list in resolution.cpp. Same instance, else the 23 fields in order;
  // the memo and lazy values take no part.
  friend bool operator==(const Resolution& a, const Resolution& b);
  // The identity of this state, computed once: equal states normally hash differently.
  std::int32_t hashCode() const;
  std::string toString() const;
  static int productArity() noexcept;
  // Throws util::record::IndexOutOfBounds outside 0..22.
  util::record::Element productElement(int i) const;
  std::vector<util::record::Element> productIterator() const;
  std::string productPrefix() const;
  bool sameInstance(const Resolution& other) const noexcept { return d_ == other.d_; }

  // Entries in this state's memo (for tests of the memo's folding).
  std::size_t memoSize() const;

  // What this state's chain works out once and reuses (the engine's own): the state that
  // holds it hands it to the next state of the chain it builds, and makes a new one when it
  // has handed it on already.
  std::shared_ptr<ChainContext> chainContext() const;

  struct Data;

 private:
  explicit Resolution(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  Resolution(Fields fields, std::shared_ptr<ChainContext> context);
  // The context, taken from this state for the next one of its chain, which has the fields
  // `next`. Throws std::logic_error when they differ in a field fixed along a chain.
  std::shared_ptr<ChainContext> handOffContext(const Fields& next) const;
  // Back from a state equal to this one that took it and is dropped (its fixed fields
  // checked likewise).
  void reclaimContext(const Resolution& from) const;
  template <class F>
  Resolution changed(F&& change) const;
  FinalDependenciesCache foldedCache() const;
  // `finalDependencies0` without copying the list; `permanent`, when given, tells whether
  // the list is one the chain keeps (memoised, or nothing for a dependency that is not
  // transitive) rather than nothing for a project not fetched yet.
  [[nodiscard]] std::expected<DerivedList, core::VariantError> derived0(const Dependency& dependency,
                                                          bool* permanent = nullptr) const;
  // The step over the ids of the chain's context: the merge, then what the next state holds.
  const step::StepData& stepData() const;
  // The merge's input (the first piece of `stepData`), with the chain's facts when `facts`.
  step::MergeInput gatherMergeInput(step::StepContext& context, bool facts) const;
  const step::NextData& nextData() const;
  // Whether this state holds the chain's context of that serial (the facts of the chain are
  // its own then).
  bool holds(std::uint64_t serial) const;
  // The cache entry of the dependee's reconciled version (null when not cached); throws as
  // `configsOf` does.
  const core::LookupResult* reconciledEntry(const Dependency& dependency) const;

  std::shared_ptr<const Data> d_;
};

}  // namespace pelorand::resolution
