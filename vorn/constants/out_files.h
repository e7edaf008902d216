// The output folder under which the launcher keeps everything it writes in a project, and
// the names of the folders inside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::constants {

class OutFiles {
 public:
  // VORN_OUTPUT_DIR as it was at first use, or nothing when it was not set or empty.
  static const std::optional<std::string>& envOutOrNull();
  // The output folder: VORN_OUTPUT_DIR when set and not empty, else "out". Relative values
  // are taken against the working folder.
  static const std::string& out();

  static constexpr std::string_view vornDaemon = "vorn-daemon";
  static constexpr std::string_view vornNoDaemon = "vorn-no-daemon";
  static constexpr std::string_view vornLauncher = "vorn-launcher";
};

}  // namespace vorn::constants
