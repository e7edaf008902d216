// How the Java-home finder runs its short probe commands and reads what they print.
// `CommandOutput` is the seam (a finder may be given another runner); `DefaultCommandOutput`
// starts a real child process.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace pelorand::jvm::util {

class CommandOutput {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;

  virtual ~CommandOutput() = default;

  // The whole output of `command` when it exits with status 0, else that (non-zero) status.
  // `mergeError` is the caller's wish about standard error; runners may capture it anyway.
  // A later pair of `extraEnv` replaces an earlier one of the same name and the inherited
  // value. A program that cannot be started, or output that cannot be read, throws
  // std::system_error.
  [[nodiscard]] virtual std::expected<std::string, std::int32_t> run(const std::vector<std::string>& command,
                                                                     bool mergeError, const Env& extraEnv) const = 0;

  [[nodiscard]] std::expected<std::string, std::int32_t> run(const std::vector<std::string>& command,
                                                             bool mergeError) const {
    return run(command, mergeError, {});
  }
};

// One child per call: standard input inherited, standard error always merged into the
// captured standard output, the bytes decoded as UTF-8 with U+FFFD for malformed parts, the
// text untrimmed. No time limit: a child that never ends keeps the call waiting.
class DefaultCommandOutput final : public CommandOutput {
 public:
  using CommandOutput::run;
  [[nodiscard]] std::expected<std::string, std::int32_t> run(const std::vector<std::string>& command, bool mergeError,
                                                             const Env& extraEnv) const override;
};

}  // namespace pelorand::jvm::util
