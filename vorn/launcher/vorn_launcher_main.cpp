/*
 * Ends the process with the build's exit status, whichever run mode is chosen. In daemon mode,
 * VornServerLauncher supplies the steps that prepare the daemon folder and start its JVM, and
 * runDaemonMode turns most failures into status 1. A failed no-daemon run instead throws through
 * main.
 */
#include "vorn/launcher/vorn_launcher_main.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <new>

#include "vorn/client/server_launcher.h"
#include "pelorand/os/environment.h"
#include "vorn/constants/out_files.h"
#include "vorn/launcher/failure_report.h"
#include "vorn/launcher/run_mode.h"
#include "vorn/launcher/vorn_process_launcher.h"

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;

// The daemon client of this launcher: daemons are the JVMs of VornProcessLauncher.
class VornServerLauncher final : public client::ServerLauncher {
 public:
  using ServerLauncher::ServerLauncher;

 protected:
  [[nodiscard]] std::optional<pelorand::os::ChildProcess> initServer(const fs::path& daemonDir, client::Locks&) override {
    // The folder must exist by now: launchVornDaemon resolves it with fs::canonical, which throws
    // on a missing path.
    return VornProcessLauncher::launchVornDaemon(daemonDir);
  }
  void preparedaemonDir(const fs::path& daemonDir) override { VornProcessLauncher::prepareVornRunFolder(daemonDir); }
};

[[noreturn]] void runDaemonMode(const std::vector<std::string>& args) {
  int exitCode = 1;
  try {
    std::vector<std::string> clientArgs = VornProcessLauncher::vornOpts();
    // Configured options go first: "--a" from the settings and "b" typed by the user give "--a b".
    clientArgs.insert(clientArgs.end(), args.begin(), args.end());
    VornServerLauncher launcher(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, pelorand::os::processEnvironment(),
                                std::move(clientArgs));
    const fs::path daemonDir = fs::path(constants::OutFiles::out()) / constants::OutFiles::vornDaemon;
    const std::optional<std::string> javaHome = VornProcessLauncher::javaHome();
    exitCode = runRetryingOnVersionMismatch([&] { return launcher.run(daemonDir, javaHome).exitCode; });
  } catch (const std::bad_alloc&) {
    // bad_alloc is a std::exception too, so without this clause the last handler would catch it
    // and build a report while memory is short.
    throw;
  } catch (const client::DaemonExitedError&) {
    endProcess(1);  // the report is out already
  } catch (const std::exception&) {
    std::cerr << "Vorn client failed with unknown exception\n" << describeFailure(std::current_exception());
    endProcess(1);
  }
  endProcess(exitCode);
}

}  // namespace

void VornLauncherMain::main(const std::vector<std::string>& args) {
  const bool noDaemon = chooseNoDaemonMode(args);
  VornProcessLauncher::ensureSetUp();
  // The run folder is already deleted when launchVornNoDaemon returns, so ending the process here
  // skips no clean-up of it.
  if (noDaemon) endProcess(VornProcessLauncher::launchVornNoDaemon(args));
  runDaemonMode(args);
}

}  // namespace vorn::launcher
