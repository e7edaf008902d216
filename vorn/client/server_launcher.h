// The daemon client: makes sure one build daemon serves a daemon folder (starting one when
// none is alive), connects to it over the loopback interface, sends the handshake and
// relays the run's output, input and exit code. The launcher supplies how a daemon is
// started and how the folder is prepared by deriving from ServerLauncher.
//
// Two locks of the folder coordinate launchers and the daemon: "launcherLock", held by one
// launcher while it checks, starts and waits for the daemon, and "daemonLock", held by the
// daemon for as long as it lives. Before the handshake, which carries the whole environment,
// the client checks that the folder, its "socketPort" file and the listening socket belong
// to the current user.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorn/client/locks.h"
#include "vorn/client/loopback_socket.h"
#include "pelorand/os/child_process.h"
#include "pelorand/os/environment.h"
#include "vorn/constants/proxy_stream.h"

namespace vorn::client {

// The daemon this launcher started ended before it was ready. Its report ("Vorn daemon exited
// unexpectedly!" and the daemon's output) is on the launcher's standard error already, so the
// entry ends with status 1 and adds nothing.
class DaemonExitedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What only tests set on a ServerLauncher.
struct ServerLauncherOptions {
  // From 1 up: once the pumps run, wait this long and fail the run (`forceTestFailure`).
  std::int32_t forceFailureForTestingMillis = -1;
  // How long the client tries to reach the port named in "socketPort", after a first try.
  std::chrono::milliseconds connectWindow{10000};
};

class ServerLauncher {
 public:
  struct Result {
    std::filesystem::path daemonDir;
    std::int32_t exitCode = 0;
  };

  // The thread "outPump" around the output pump of one connection. It holds the connection
  // for as long as it runs; destruction waits for its end.
  class PumperThread {
   public:
    PumperThread(std::shared_ptr<constants::ProxyStream::Pumper> runnable, std::shared_ptr<LoopbackSocket> connection);
    ~PumperThread();
    PumperThread(const PumperThread&) = delete;
    PumperThread& operator=(const PumperThread&) = delete;
    void start();
    void join();
    std::int32_t exitCode() const { return runnable->exitCode(); }
    bool receivedEndFrame() const { return runnable->receivedEndFrame(); }

    const std::shared_ptr<constants::ProxyStream::Pumper> runnable;

   private:
    std::shared_ptr<LoopbackSocket> connection_;
    std::thread thread_;
  };

  using Options = ServerLauncherOptions;

  ServerLauncher(int stdinFd, int stdoutFd, int stderrFd, pelorand::os::EnvVars env, std::vector<std::string> args,
                 Options options = {});
  virtual ~ServerLauncher() = default;
  ServerLauncher(const ServerLauncher&) = delete;
  ServerLauncher& operator=(const ServerLauncher&) = delete;

  // Runs the client once against `daemonDir`; `javaHome` goes to the daemon in the handshake.
  // Fatal problems are thrown, except a started daemon that dies before it is ready: that
  // is reported on standard error with its captured output, and the process ends with 1.
  Result run(const std::filesystem::path& daemonDir, const std::optional<std::string>& javaHome);

  // Checks the folder, finds or starts the daemon under "launcherLock", then connects to the
  // port in "socketPort" within the connect window and checks who listens there. Throws
  // PeerCheckError on a refusal and "Failed to connect to server" (the last failure nested)
  // when the window passes.
  std::shared_ptr<LoopbackSocket> launchConnectToServer(const std::filesystem::path& daemonDir);

  // Writes the handshake to `connection`, starts "outPump" and "inPump" and returns the
  // former; the caller joins it and reads its exit code.
  std::unique_ptr<PumperThread> startStreamPumpers(const std::shared_ptr<LoopbackSocket>& connection,
                                                   const std::optional<std::string>& javaHome);

  // With a failure-injection delay of 1 or more: sleeps that long, then throws
  // "Force failure for testing: <daemonDir>".
  void forceTestFailure(const std::filesystem::path& daemonDir);

  int stdinFd() const { return stdin_; }
  int stdoutFd() const { return stdout_; }
  int stderrFd() const { return stderr_; }
  const pelorand::os::EnvVars& env() const { return env_; }
  const std::vector<std::string>& args() const { return args_; }

 protected:
  // Starts a daemon for the folder and returns its process, or nothing.
  [[nodiscard]] virtual std::optional<pelorand::os::ChildProcess> initServer(const std::filesystem::path& daemonDir, Locks& locks) = 0;
  // Prepares the folder before connecting.
  virtual void preparedaemonDir(const std::filesystem::path& daemonDir) = 0;

 private:
  class InputPump;

  void waitForDaemon(const std::filesystem::path& daemonDir);
  // Writes the report and throws DaemonExitedError.
  [[noreturn]] void reportDeadDaemon(const std::filesystem::path& daemonDir);
  // Says on standard error that the daemon ended the run without an exit code.
  void reportUnfinishedRun(const std::filesystem::path& daemonDir, std::int32_t exitCode);
  std::shared_ptr<LoopbackSocket> connectToDaemon(int folderFd, const std::filesystem::path& daemonDir);
  void stopInputPump();

  int stdin_, stdout_, stderr_;
  pelorand::os::EnvVars env_;
  std::vector<std::string> args_;
  Options options_;
  std::shared_ptr<InputPump> inputPump_;
};

}  // namespace vorn::client
