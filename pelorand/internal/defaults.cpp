#include "pelorand/internal/defaults.h"

#include <mutex>

namespace pelorand::internal {

std::string Defaults::scalaVersion() { return ""; }

const version::VersionConstraint& Defaults::scalaVersionConstraint() {
  // A function-local static: its first use is guarded, later uses see the one value.
  // Never destroyed: work still running on pool threads may read it while the process exits.
  static const version::VersionConstraint& constraint = *new version::VersionConstraint(scalaVersion());
  return constraint;
}

}  // namespace pelorand::internal
