/*
 * Combines constraints by handing them to VersionConstraint::merge whatever kind_ is, and supplies
 * the display name that the record's text and hash are built from.
 */
#include "pelorand/version/constraint_reconciliation.h"

#include <functional>
#include <string>

namespace pelorand::version {

std::optional<VersionConstraint> ConstraintReconciliation::reconcile(
    std::span<const VersionConstraint> constraints) const {
  // The three strategies agree today; they stay distinct values for configuration.
  return VersionConstraint::merge(constraints);
}

std::optional<VersionConstraint> ConstraintReconciliation::reconcile(
    std::initializer_list<VersionConstraint> constraints) const {
  return VersionConstraint::merge(constraints);
}

std::string_view ConstraintReconciliation::toString() const {
  switch (kind_) {
    case Kind::Default: return "Default";
    case Kind::SemVer: return "SemVer";
    case Kind::Strict: return "Strict";
  }
  // Reached only if kind_ holds none of the enumerators, since each case above returns.
  return "";
}


std::size_t ConstraintReconciliation::hash() const { return util::record::hash(*this); }
}  // namespace pelorand::version
