// The failures of variant or configuration selection for one dependency. They are values
// handed back to the caller, which keeps each paired with its dependency; as exceptions they
// carry the same message.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/module.h"
#include "pelorand/core/variant.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::core {

class DependencyError : public std::runtime_error {
 public:
  explicit DependencyError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

class VariantError : public DependencyError {
 public:
  enum class Kind { NoVariantFound, FoundTooManyVariants, CannotFindEquivalentVariants };
  using Candidates = std::vector<std::pair<Variant::Attributes, std::map<std::string, std::string>>>;

  // "No variant found in " + module + ":" + version + " for " + selector + " among:\n" + descriptions
  static VariantError NoVariantFound(const Module& module, const version::Version& version,
                                     const VariantSelector::AttributesBased& attributes, const Candidates& variants);
  // "Found too many variants in " + module + ":" + version + " for " + selector + ":\n" + descriptions
  static VariantError FoundTooManyVariants(const Module& module, const version::Version& version,
                                           const VariantSelector::AttributesBased& attributes,
                                           const Candidates& variants);
  // "Cannot find equivalent variants for configuration " + configuration + " of " + module + ":" + constraint
  static VariantError CannotFindEquivalentVariants(const Module& module,
                                                   const version::VersionConstraint& versionConstraint,
                                                   const Configuration& configuration);

  // One description per variant: its name + ": {", one line per attribute ("$" names last,
  // each group sorted by name then value), then "}".
  static std::vector<std::string> desc(const Candidates& variants);

  Kind kind() const noexcept { return kind_; }
  // The qualified type name, ": " and the message.
  std::string toString() const;

  friend bool operator==(const VariantError& a, const VariantError& b) {
    return a.kind_ == b.kind_ && a.message() == b.message();
  }

 private:
  VariantError(Kind kind, const std::string& message) : DependencyError(message), kind_(kind) {}
  Kind kind_;
};

}  // namespace pelorand::core
