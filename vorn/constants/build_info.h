// The launcher's own build constants (version and binary platform), read once from the
// properties text compiled into the executable.
#pragma once

#include <string>

#include "pelorand/util/props/properties.h"

namespace vorn::constants {

class BuildInfo {
 public:
  // The launcher's version; the key of the daemon class path memo and $VORN_VERSION.
  static const std::string& vornVersion();
  // The binary platform number; $VORN_BIN_PLATFORM.
  static const std::string& vornBinPlatform();
  // The whole parsed table.
  static const pelorand::util::Properties& buildInfoProperties();
};

}  // namespace vorn::constants
