// BomDependency: a BOM (a module whose dependency management is imported) named by module,
// version constraint, configuration and the force-override-versions flag. A plain value.
#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <utility>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/module.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::core {

class BomDependency {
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

  friend bool operator==(const BomDependency&, const BomDependency&) = default;
  std::int32_t hashCode() const;
  // "BomDependency(" + module repr + ", " + the constraint's own text form + ", " +
  // configuration + ", " + flag + ")"
  std::string toString() const;
  // As inside a dependency's text form: the constraint as written (asString).
  std::string toStringAsWritten() const;

  int productArity() const noexcept { return 4; }
  std::any productElement(int i) const;
  std::string productPrefix() const { return "BomDependency"; }

 private:
  Module module_;
  version::VersionConstraint versionConstraint_;
  Configuration config_;
  bool forceOverrideVersions_;
};

}  // namespace pelorand::core

template <>
struct std::hash<pelorand::core::BomDependency> {
  std::size_t operator()(const pelorand::core::BomDependency& b) const {
    return pelorand::util::hashing::spread(b.hashCode());
  }
};
