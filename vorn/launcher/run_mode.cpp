/*
 * Decides how a run starts from its first argument and the os.version property, repeats a client
 * run once on a version mismatch, and ends the process with its streams flushed.
 */
#include "vorn/launcher/run_mode.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "pelorand/util/props/system_properties.h"
#include "vorn/client/client_util.h"

namespace vorn::launcher {
namespace {

bool isNoDaemonTrigger(const std::string& arg) {
  for (const char* trigger : {"--interactive", "--no-server", "--no-daemon", "--repl", "--bsp", "--help"}) {
    if (arg == trigger) return true;
  }
  // Takes "-i" and anything longer, such as "-i5"; "--interactive" starts with two dashes, so it
  // needs its place in the list.
  return arg.starts_with("-i");
}

}  // namespace

bool chooseNoDaemonMode(const std::vector<std::string>& args) {
  if (!args.empty() && isNoDaemonTrigger(args.front())) return true;
  const std::optional<std::string> osVersion = pelorand::util::SystemProperties::get("os.version");
  // Without its first letter the search matches both "Microsoft" and "microsoft".
  return osVersion && (osVersion->find("icrosoft") != std::string::npos || osVersion->find("WSL") != std::string::npos);
}

std::int32_t runRetryingOnVersionMismatch(const std::function<std::int32_t()>& runOnce) {
  std::int32_t exitCode = runOnce();
  if (exitCode == client::ClientUtil::ExitServerCodeWhenVersionMismatch) exitCode = runOnce();
  return exitCode;
}

void endProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // _Exit runs no exit handlers or static destructors and need not flush, hence the flushes above.
  // A status of 256 becomes 0.
  std::_Exit(status & 0xFF);
}

}  // namespace vorn::launcher
