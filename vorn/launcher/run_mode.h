// How a launcher run starts and ends: the choice between no-daemon and daemon mode, and the
// process exit with the run's status.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn::launcher {

// True when the first argument is a no-daemon trigger ("--no-daemon", "--interactive",
// "--no-server", "--repl", "--bsp", "--help" or anything starting with "-i"), or when the
// kernel release ("os.version") is one of Windows Subsystem for Linux.
bool chooseNoDaemonMode(const std::vector<std::string>& args);

// Runs the daemon client once and, when the daemon answers with the version-mismatch code
// (101), exactly once more; returns the last exit code.
std::int32_t runRetryingOnVersionMismatch(const std::function<std::int32_t()>& runOnce);

// Flushes the standard streams and ends the process at once with the low 8 bits of
// `status`; the launcher's background threads do not hold it.
[[noreturn]] void endProcess(int status);

}  // namespace vorn::launcher
