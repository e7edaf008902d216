#include "pelorand/internal/defaults.h"

#include <mutex>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::internal {

std::string Defaults::scalaVersion() { return ""; }

const version::VersionConstraint& Defaults::scalaVersionConstraint() {
  // A function-local static: its first use is guarded, later uses see the one value.
  static const os::NeverDestroyed<version::VersionConstraint> constraint(scalaVersion());
  return *constraint;
}

}  // namespace pelorand::internal
