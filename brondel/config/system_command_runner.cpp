#include "brondel/config/command_runner.h"

namespace brondel::config {
namespace {

// Replaced by real child processes once the operating-system layer is in place.
class UnwiredRunner final : public CommandRunner {
 public:
  std::expected<CommandOutput, std::string> run(const std::vector<std::string>&) const override {
    return std::unexpected(std::string("Error running command: child processes are not available"));
  }
};

}  // namespace

const CommandRunner& systemCommandRunner() {
  static const UnwiredRunner runner;
  return runner;
}

}  // namespace brondel::config
