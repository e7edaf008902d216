// Helpers the launcher shares with the daemon client: reading option files, the system
// properties that count as set by the user, and the daemon's version-mismatch exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vorn/constants/environment.h"

namespace vorn::client {

class ClientUtil {
 public:
  // The daemon's exit code for "launcher and daemon versions differ": run the client again.
  static constexpr std::int32_t ExitServerCodeWhenVersionMismatch = 101;

  // The lines of an option file, interpolated with `vars`, skipping blank lines and "#"
  // comments; leading and trailing blanks of kept lines stay. A file that cannot be opened
  // gives the empty list; a reference to an unset variable throws std::invalid_argument.
  static std::vector<std::string> readOptsFileLines(const std::filesystem::path& file, const constants::EnvVars& vars);

  // The system properties whose name, up to its first ".", is none of the runtime's own
  // groups ("path", "line", "native", "sun", "os", "java", "file", "jdk", "user").
  static std::map<std::string, std::string> getUserSetProperties();
};

}  // namespace vorn::client
