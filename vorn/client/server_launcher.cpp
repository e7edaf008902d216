#include "vorn/client/server_launcher.h"

#include <stdexcept>
#include <utility>

namespace vorn::client {

ServerLauncher::ServerLauncher(int stdinFd, int stdoutFd, int stderrFd, constants::EnvVars env,
                               std::vector<std::string> args, std::int32_t forceFailureForTestingMillis)
    : stdin_(stdinFd),
      stdout_(stdoutFd),
      stderr_(stderrFd),
      env_(std::move(env)),
      args_(std::move(args)),
      forceFailureForTestingMillis_(forceFailureForTestingMillis) {}

ServerLauncher::Result ServerLauncher::run(const std::filesystem::path& daemonDir, const std::optional<std::string>&) {
  (void)forceFailureForTestingMillis_;
  throw std::runtime_error("Daemon mode is not available in this build of the vorn launcher yet (daemon folder " +
                           daemonDir.string() + "); run with --no-daemon");
}

}  // namespace vorn::client
