// The launcher's one door to the dependency resolver: the daemon class path at the launcher's
// own version and the Java home of a managed JVM. Both are called only when the launcher's
// memo files (see VornProcessLauncher::cachedComputedValue0) have no usable answer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::launcher {

class PelorandClient {
 public:
  static constexpr std::string_view daemonOrganization = "com.tovrane";
  static constexpr std::string_view daemonModuleName = "vorn-runner-daemon_3";

  // The files of the daemon's class path. Throws std::runtime_error naming the daemon
  // module and the launcher version when they cannot be obtained.
  static std::vector<std::string> resolveVornDaemon();
  // The Java home folder of the JVM `jvmId` (for example "zulu:17.0.14"), downloaded and
  // unpacked when missing. The JVM index is read on every call, also for an installed JVM.
  // Throws pelorand::jvm::JvmException carrying the JVM manager's error.
  static std::filesystem::path resolveJavaHome(std::string_view jvmId);
};

}  // namespace vorn::launcher
