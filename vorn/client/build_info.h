// The daemon client's build constants: the launcher version sent in the handshake and the
// default managed JVM, read once from the properties text compiled into the executable.
#pragma once

#include <string>

#include "pelorand/util/props/properties.h"

namespace vorn::client {

class BuildInfo {
 public:
  static const std::string& vornVersion();
  // The managed JVM used when neither a setting nor a system Java applies.
  static const std::string& defaultJvmId();
  static const pelorand::util::Properties& buildInfoProperties();
};

}  // namespace vorn::client
