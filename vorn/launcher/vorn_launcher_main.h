// The launcher's entry: chooses between a one-off no-daemon JVM and a run against the
// project's build daemon, and ends the process with the run's exit status.
#pragma once

#include <string>
#include <vector>

namespace vorn::launcher {

class VornLauncherMain {
 public:
  // `args` are the arguments left after CommandLine::takeOutRuntimeArguments. Never returns.
  // Failures of a no-daemon run propagate to the caller, which reports them as uncaught.
  [[noreturn]] static void main(const std::vector<std::string>& args);
  // True when these arguments and the kernel release call for no-daemon mode.
  static bool chooseNoDaemon(const std::vector<std::string>& args);
  // Flushes the standard streams and ends the process at once (daemon threads do not hold it).
  [[noreturn]] static void endProcess(int status);
};

}  // namespace vorn::launcher
