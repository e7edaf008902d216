// ResolutionParams: every knob of one resolution that is not a dependency, a repository or
// a cache: forced versions and properties, profiles, the Scala version policy, rules, version
// reconciliation, exclusions, profile-activation inputs, the default configuration and
// attributes, and engine switches. Strict and semantic-versioning reconciliation are not
// left to the engine: `actualReconciliation` gives it the default strategy for those groups
// and `actualRules` adds a failing strict rule for each of them instead.
//
//   ResolutionParams params({.maxIterations = 50, .profiles = {"dev"}});
//   for (const auto& [rule, onFailure] : params.actualRules()) enforce(*rule, onFailure);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/core/activation.h"
#include "pelorand/core/coordinates.h"
#include "pelorand/core/module.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/error/conflict/rule.h"
#include "pelorand/params/module_matchers.h"
#include "pelorand/util/record/record.h"
#include "pelorand/version/constraint_reconciliation.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::params {

using error::conflict::RuleRef;
using error::conflict::RuleResolution;

// A record without setters: Fields goes in at construction and is then only read. To vary one,
// copy fields(), edit the copy and construct a new record from it. Equality, text and hash go
// through recordShape, and the derived values are worked out from the same fields.
class ResolutionParams : public util::record::Derive<ResolutionParams> {
 public:
  using RuleEntry = std::pair<RuleRef, RuleResolution>;
  using ReconciliationEntry = std::pair<ModuleMatchers, version::ConstraintReconciliation>;

  // The 22 fields in declaration order, with their defaults.
  struct Fields {
    // Callers use designated initializers, which C++ accepts only in declaration order, so moving
    // a field can break them. recordShape lists the fields in this order as well.
    bool keepOptionalDependencies = false;
    std::int32_t maxIterations = 200;
    std::map<core::Module, version::VersionConstraint> forceVersion0 = {};
    std::map<std::string, std::string> forcedProperties = {};
    std::set<std::string> profiles = {};
    // Does two jobs: it is the selected constraint when set, and its mere presence turns forcing
    // on unless forceScalaVersionOpt says otherwise.
    std::optional<version::VersionConstraint> scalaVersionOpt0 = {};
    // Has three states: unset follows the presence of scalaVersionOpt0, while true and false
    // decide by themselves. A version with false here is selected but not forced.
    std::optional<bool> forceScalaVersionOpt = {};
    bool typelevel = false;
    // The order matters, because actualRules begins with this list as it stands.
    std::vector<RuleEntry> rules = {};
    // A list rather than a map, so the same matchers may occur twice. Each Strict or SemVer entry
    // then gives a rule of its own.
    std::vector<ReconciliationEntry> reconciliation0 = {};
    // Pairs in a list keep their order and allow a repeated key, unlike forcedProperties, which
    // holds one value per key.
    std::vector<std::pair<std::string, std::string>> properties = {};
    std::set<std::pair<core::Organization, core::ModuleName>> exclusions = {};
    std::optional<core::Activation::Os> osInfoOpt = {};
    std::optional<version::Version> jdkVersionOpt0 = {};
    bool useSystemOsInfo = true;
    bool useSystemJdkVersion = true;
    // Also the source of the default variant attributes when defaultVariantAttributes is unset.
    core::Configuration defaultConfiguration = core::Configuration::defaultRuntime();
    // Unset is read as false by doOverrideFullSuffix, but a record with false still differs from
    // one where this is unset.
    std::optional<bool> overrideFullSuffixOpt = {};
    // This and the next two optionals have no derived getter here, so whoever reads them has to
    // decide what unset means.
    std::optional<bool> keepProvidedDependencies = {};
    std::optional<bool> forceDepMgmtVersions = {};
    std::optional<bool> enableDependencyOverrides = {};
    std::optional<core::VariantSelector::AttributesBased> defaultVariantAttributes = {};
  };

  ResolutionParams() : ResolutionParams(Fields{}) {}
  explicit ResolutionParams(Fields fields);

  // The getters from here on that return references point into this record, so do not bind one to
  // a temporary ResolutionParams and use it afterwards.
  const Fields& fields() const noexcept { return f_; }
  bool keepOptionalDependencies() const noexcept { return f_.keepOptionalDependencies; }
  std::int32_t maxIterations() const noexcept { return f_.maxIterations; }
  const std::map<core::Module, version::VersionConstraint>& forceVersion0() const noexcept { return f_.forceVersion0; }
  const std::map<std::string, std::string>& forcedProperties() const noexcept { return f_.forcedProperties; }
  const std::set<std::string>& profiles() const noexcept { return f_.profiles; }
  const std::optional<version::VersionConstraint>& scalaVersionOpt0() const noexcept { return f_.scalaVersionOpt0; }
  const std::optional<bool>& forceScalaVersionOpt() const noexcept { return f_.forceScalaVersionOpt; }
  bool typelevel() const noexcept { return f_.typelevel; }
  const std::vector<RuleEntry>& rules() const noexcept { return f_.rules; }
  const std::vector<ReconciliationEntry>& reconciliation0() const noexcept { return f_.reconciliation0; }
  const std::vector<std::pair<std::string, std::string>>& properties() const noexcept { return f_.properties; }
  const std::set<std::pair<core::Organization, core::ModuleName>>& exclusions() const noexcept {
    return f_.exclusions;
  }
  const std::optional<core::Activation::Os>& osInfoOpt() const noexcept { return f_.osInfoOpt; }
  const std::optional<version::Version>& jdkVersionOpt0() const noexcept { return f_.jdkVersionOpt0; }
  bool useSystemOsInfo() const noexcept { return f_.useSystemOsInfo; }
  bool useSystemJdkVersion() const noexcept { return f_.useSystemJdkVersion; }
  const core::Configuration& defaultConfiguration() const noexcept { return f_.defaultConfiguration; }
  const std::optional<bool>& overrideFullSuffixOpt() const noexcept { return f_.overrideFullSuffixOpt; }
  const std::optional<bool>& keepProvidedDependencies() const noexcept { return f_.keepProvidedDependencies; }
  const std::optional<bool>& forceDepMgmtVersions() const noexcept { return f_.forceDepMgmtVersions; }
  const std::optional<bool>& enableDependencyOverrides() const noexcept { return f_.enableDependencyOverrides; }
  const std::optional<core::VariantSelector::AttributesBased>& defaultVariantAttributes() const noexcept {
    return f_.defaultVariantAttributes;
  }

  // `rules`, then a failing strict rule per strict or semantic-versioning reconciliation
  // entry; computed once per record.
  const std::vector<RuleEntry>& actualRules() const;
  // `reconciliation0` with the strict and semantic-versioning strategies made the default.
  std::vector<ReconciliationEntry> actualReconciliation() const;
  // The given defaultVariantAttributes come first, then the attributes equivalent to
  // defaultConfiguration, then the empty selector.
  core::VariantSelector::AttributesBased finalDefaultVariantAttributes() const;
  bool doForceScalaVersion() const;
  bool doOverrideFullSuffix() const;
  // The given version, or the library's default constraint when there is none. It does not tell
  // whether the version is forced; ask doForceScalaVersion for that.
  version::VersionConstraint selectedScalaVersionConstraint() const;

 private:
  friend util::record::Access;
  // Writes an entry as (matchers,strategy) with no space after the comma. An empty list gives
  // List(), as in the text of a default record.
  static std::string reconciliationText(const std::vector<ReconciliationEntry>& entries) {
    std::vector<std::string> items;
    for (const auto& [matchers, strategy] : entries) {
      items.push_back("(" + matchers.toString() + "," + std::string(strategy.toString()) + ")");
    }
    return util::text::framed("List", items);
  }
  // The hash of the record is taken from the text of its fields, so equal rules have to print
  // alike here.
  static std::string rulesText(const std::vector<RuleEntry>& entries) {
    std::vector<std::string> items;
    for (const auto& [rule, onFailure] : entries) {
      items.push_back("(" + rule.toString() + "," + std::string(onFailure.toString()) + ")");
    }
    return util::text::framed("List", items);
  }
  // A new member of Fields must be added here too, or equality, text and hash would overlook it.
  // memo_ is left out on purpose: a record whose rules were already computed must equal a fresh
  // one with the same fields.
  static constexpr auto recordShape() {
    using util::record::field;
    // Through the nested field struct; each getter returns a reference.
#define PELORAND_PARAMS_FIELD(name) \
  field(#name, [](const ResolutionParams& p) -> const decltype(Fields::name)& { return p.f_.name; })
    // The order here is the order of the printed values: a default record starts with false for
    // keepOptionalDependencies and 200 for maxIterations.
    return util::record::shape(
               "ResolutionParams", PELORAND_PARAMS_FIELD(keepOptionalDependencies),
               PELORAND_PARAMS_FIELD(maxIterations), PELORAND_PARAMS_FIELD(forceVersion0),
               PELORAND_PARAMS_FIELD(forcedProperties), PELORAND_PARAMS_FIELD(profiles),
               PELORAND_PARAMS_FIELD(scalaVersionOpt0), PELORAND_PARAMS_FIELD(forceScalaVersionOpt),
               PELORAND_PARAMS_FIELD(typelevel), PELORAND_PARAMS_FIELD(rules).text([](const auto& v) { return rulesText(v); }),
               PELORAND_PARAMS_FIELD(reconciliation0).text([](const auto& v) { return reconciliationText(v); }), PELORAND_PARAMS_FIELD(properties),
               PELORAND_PARAMS_FIELD(exclusions), PELORAND_PARAMS_FIELD(osInfoOpt),
               PELORAND_PARAMS_FIELD(jdkVersionOpt0), PELORAND_PARAMS_FIELD(useSystemOsInfo),
               PELORAND_PARAMS_FIELD(useSystemJdkVersion), PELORAND_PARAMS_FIELD(defaultConfiguration),
               PELORAND_PARAMS_FIELD(overrideFullSuffixOpt), PELORAND_PARAMS_FIELD(keepProvidedDependencies),
               PELORAND_PARAMS_FIELD(forceDepMgmtVersions), PELORAND_PARAMS_FIELD(enableDependencyOverrides),
               PELORAND_PARAMS_FIELD(defaultVariantAttributes))
        // Several field types have no 32-bit hash of their own; equal records have equal
        // texts, so the text's hash serves.
        .withHash([](const ResolutionParams& p) { return util::hashing::ofString(util::record::fieldsText(p)); });
#undef PELORAND_PARAMS_FIELD
  }

  // Only declared here, which std::shared_ptr allows because the deleter is fixed where the object
  // is made. A std::unique_ptr would need the full type wherever the record is destroyed.
  struct Memo;
  // The cached rules are derived from this, so code that changed it after actualRules had run
  // would leave the old list in place.
  Fields f_;
  // Copies of a record share one memo, so a list computed through one serves them all. That is
  // right only because copies also hold the same fields.
  std::shared_ptr<Memo> memo_;
};

}  // namespace pelorand::params

// Stands after the namespace has closed, since std::hash cannot be specialized from inside
// pelorand::params.
PELORAND_RECORD_STD_HASH(pelorand::params::ResolutionParams)
