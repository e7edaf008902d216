// BomDependency: a BOM (a module whose dependency management is imported) named by module,
// version constraint, configuration and the force-override-versions flag. A plain value.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/module.h"
#include "pelorand/util/record/record.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::core {

class BomDependency : public util::record::Derive<BomDependency> {
 public:
  BomDependency(Module module, version::VersionConstraint versionConstraint, Configuration config,
                bool forceOverrideVersions)
      : module_(std::move(module)),
        versionConstraint_(std::move(versionConstraint)),
        config_(std::move(config)),
        forceOverrideVersions_(forceOverrideVersions) {}
  static BomDependency apply(Module module, version::VersionConstraint versionConstraint, Configuration config,
                             bool forceOverrideVersions) {
    return BomDependency(std::move(module), std::move(versionConstraint), std::move(config), forceOverrideVersions);
  }

  const Module& module() const noexcept { return module_; }
  const version::VersionConstraint& versionConstraint() const noexcept { return versionConstraint_; }
  const Configuration& config() const noexcept { return config_; }
  bool forceOverrideVersions() const noexcept { return forceOverrideVersions_; }
  // The project key of the BOM.
  std::pair<Module, version::VersionConstraint> moduleVersionConstraint() const { return {module_, versionConstraint_}; }

  // toString: "BomDependency(" + module repr + ", " + the constraint's own text form + ", " +
  // configuration + ", " + flag + ")".
  // As inside a dependency's text form: the constraint as written (asString).
  std::string toStringAsWritten() const;

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    return util::record::shape("BomDependency", util::record::field("module", &BomDependency::module_),
                               util::record::field("versionConstraint", &BomDependency::versionConstraint_),
                               util::record::field("config", &BomDependency::config_),
                               util::record::field("forceOverrideVersions", &BomDependency::forceOverrideVersions_));
  }

  Module module_;
  version::VersionConstraint versionConstraint_;
  Configuration config_;
  bool forceOverrideVersions_;
};

}  // namespace pelorand::core

PELORAND_RECORD_STD_HASH(pelorand::core::BomDependency)
