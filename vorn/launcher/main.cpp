// The `vorn` executable.
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "vorn/launcher/command_line.h"
#include "vorn/launcher/failure_report.h"
#include "vorn/launcher/run_mode.h"
#include "vorn/launcher/vorn_launcher_main.h"
#include "vorn/launcher/vorn_process_launcher.h"

// Before the static objects of the rest of the launcher are built: the probe then runs while
// they are, and while the settings are read.
__attribute__((constructor(101))) static void startSystemJavaProbeEarly() {
  vorn::launcher::VornProcessLauncher::startSystemJavaProbeEarly();
}

int main(int argc, char** argv) {
  // A closed output pipe must show up as a failed write, not end the launcher silently.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const std::vector<std::string> raw(argv + 1, argv + argc);
    vorn::launcher::VornLauncherMain::main(vorn::launcher::CommandLine::takeOutRuntimeArguments(raw));
  } catch (...) {
    std::cerr << "Uncaught failure in the vorn launcher: " << vorn::launcher::describeFailure(std::current_exception());
    vorn::launcher::endProcess(1);
  }
}
