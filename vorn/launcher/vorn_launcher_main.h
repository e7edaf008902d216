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
};

}  // namespace vorn::launcher
