/*
 * Runs one command as a child process and returns its decoded text or its non-zero status. The
 * spec is filled first, then the child is started, drained and waited for, in that order.
 */
#include "pelorand/jvm/util/command_output.h"

#include "brondel/config/utf8.h"
#include "pelorand/os/child_process.h"
#include "pelorand/os/environment.h"

namespace pelorand::jvm::util {

std::expected<std::string, std::int32_t> DefaultCommandOutput::run(const std::vector<std::string>& command,
                                                                   bool /*mergeError*/, const Env& extraEnv) const {
  os::ChildSpec spec;
  spec.command = command;
  // Without extra pairs the spec's environment stays unset; with them it is a copy of ours,
  // overlaid in pair order.
  if (!extraEnv.empty()) {
    os::EnvVars env = os::processEnvironment();
    for (const auto& [name, value] : extraEnv) env.insert_or_assign(name, value);
    spec.environment = std::move(env);
  }
  spec.in = os::Stdio::inherit();
  spec.out = os::Stdio::pipe();
  spec.err = os::Stdio::intoStdout();
  os::ChildProcess child = os::ChildProcess::start(spec);
  // Read to the end before waiting, so a child with more output than the pipe holds ends.
  const std::string bytes = child.readAllStdout();
  const int status = child.waitFor();
  // Output already read is dropped here.
  if (status != 0) return std::unexpected(static_cast<std::int32_t>(status));
  return brondel::config::decodeUtf8Lossy(bytes);
}

}  // namespace pelorand::jvm::util
