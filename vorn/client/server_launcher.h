// The daemon client: makes sure one build daemon serves a daemon folder, connects to it and
// relays one run. The launcher supplies how a daemon is started and how the folder is
// prepared by deriving from ServerLauncher.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vorn/constants/child_process.h"
#include "vorn/constants/environment.h"

namespace vorn::client {

// The lock pair ("launcherLock", "daemonLock") of one daemon folder.
class Locks;

class ServerLauncher {
 public:
  struct Result {
    std::filesystem::path daemonDir;
    std::int32_t exitCode = 0;
  };

  // `forceFailureForTestingMillis` below 1 switches the failure injection off.
  ServerLauncher(int stdinFd, int stdoutFd, int stderrFd, constants::EnvVars env, std::vector<std::string> args,
                 std::int32_t forceFailureForTestingMillis);
  virtual ~ServerLauncher() = default;
  ServerLauncher(const ServerLauncher&) = delete;
  ServerLauncher& operator=(const ServerLauncher&) = delete;

  // Runs the client once against `daemonDir`; `javaHome` goes to the daemon in the handshake.
  // Fatal problems are thrown.
  Result run(const std::filesystem::path& daemonDir, const std::optional<std::string>& javaHome);

  int stdinFd() const { return stdin_; }
  int stdoutFd() const { return stdout_; }
  int stderrFd() const { return stderr_; }
  const constants::EnvVars& env() const { return env_; }
  const std::vector<std::string>& args() const { return args_; }

 protected:
  // Starts a daemon for the folder and returns its process, or nothing.
  virtual std::optional<constants::ChildProcess> initServer(const std::filesystem::path& daemonDir, Locks& locks) = 0;
  // Prepares the folder before connecting.
  virtual void preparedaemonDir(const std::filesystem::path& daemonDir) = 0;

 private:
  int stdin_, stdout_, stderr_;
  constants::EnvVars env_;
  std::vector<std::string> args_;
  std::int32_t forceFailureForTestingMillis_;
};

}  // namespace vorn::client
