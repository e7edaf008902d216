// Defaults: the Scala version a resolution assumes when its parameters name none. The build
// records no default Scala version, so it is the empty text and its constraint the empty one.
#pragma once

#include <string>

#include "pelorand/version/version_constraint.h"

namespace pelorand::internal {

class Defaults {
 public:
  static std::string scalaVersion();
  // The lazy constraint of `scalaVersion`, built once and shared.
  static const version::VersionConstraint& scalaVersionConstraint();
};

}  // namespace pelorand::internal
