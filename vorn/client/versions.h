// Versions of the artifacts the launcher fetches besides the daemon: the JVM index and the
// terminal helper library, read once from the properties text compiled into the executable.
#pragma once

#include <string>

namespace vorn::client {

class Versions {
 public:
  static const std::string& pelorandJvmIndexVersion();
  // Names the per-user folder of the unpacked terminal helper library.
  static const std::string& jlineNativeVersion();
};

}  // namespace vorn::client
