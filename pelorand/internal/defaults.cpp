#include "pelorand/internal/defaults.h"

#include <mutex>

namespace pelorand::internal {

std::string Defaults::scalaVersion() { return ""; }

const version::VersionConstraint& Defaults::scalaVersionConstraint() {
  // A function-local static: its first use is guarded, later uses see the one value.
  static const version::VersionConstraint constraint(scalaVersion());
  return constraint;
}

}  // namespace pelorand::internal
