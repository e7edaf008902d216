// How a password command is run: the program named by the first word with the other words
// as its arguments, directly (no shell), in the current folder and environment, with
// standard input and error inherited and standard output collected to its end before the
// wait. `systemCommandRunner` does that with real child processes; tests may pass their own.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace brondel::config {

struct CommandOutput {
  std::string output;  // every byte the program wrote to its standard output
  int exitCode = 0;    // its exit status, or 128 + the signal that ended it
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // The program's output and status, or why it could not be started.
  [[nodiscard]] virtual std::expected<CommandOutput, std::string> run(const std::vector<std::string>& words) const = 0;
};

const CommandRunner& systemCommandRunner();

}  // namespace brondel::config
