#include <exception>

#include "brondel/config/command_runner.h"
#include "pelorand/os/child_process.h"
#include "pelorand/os/never_destroyed.h"

namespace brondel::config {
namespace {

class SystemCommandRunner final : public CommandRunner {
 public:
  [[nodiscard]] std::expected<CommandOutput, std::string> run(const std::vector<std::string>& words) const override {
    pelorand::os::ChildSpec spec;
    spec.command = words;
    spec.in = pelorand::os::Stdio::inherit();  // the program may ask on the terminal
    spec.out = pelorand::os::Stdio::pipe();
    spec.err = pelorand::os::Stdio::inherit();
    try {
      auto child = pelorand::os::ChildProcess::start(spec);
      CommandOutput result;
      // All output first: a program blocked on a full pipe would never exit.
      result.output = child.readAllStdout();
      result.exitCode = child.waitFor();
      return result;
    } catch (const std::exception& e) {
      return std::unexpected(std::string("Error running command: ") + e.what());
    }
  }
};

}  // namespace

const CommandRunner& systemCommandRunner() {
  static const pelorand::os::NeverDestroyed<SystemCommandRunner> runner;
  return *runner;
}

}  // namespace brondel::config
