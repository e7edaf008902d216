// Password options: where a secret is to be found. The text form in the configuration file
// is "value:<secret>", "file:<path>", "env:<VARIABLE>", "command:<words>" or
// "command:[<JSON array of words>]". Parsing fetches nothing; `get` fetches the secret anew
// on every call (reads the file, looks the variable up, runs the command). No text form or
// message ever shows an inline secret.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brondel/config/command_runner.h"
#include "brondel/config/secret.h"
#include "pelorand/util/record/record.h"

namespace brondel::config {

// Why `get` could not fetch a secret; the message names the file, variable or command words.
struct PasswordError {
  std::string message;
  friend bool operator==(const PasswordError&, const PasswordError&) = default;
};

// "Value(****)", "File(<path>)", "Env(<name>)", "Command(List(<words>))".
class PasswordOption : public pelorand::util::record::DeriveCases<PasswordOption> {
 public:
  struct Value {
    Secret value;
    static constexpr auto recordShape() {
      return pelorand::util::record::shape("Value", pelorand::util::record::field("value", &Value::value));
    }
    PELORAND_RECORD_MEMBERS(Value)
  };
  struct File {
    std::filesystem::path path;
    static constexpr auto recordShape() {
      return pelorand::util::record::shape(
          "File", pelorand::util::record::field("path", &File::path)
                      .hash([](const std::filesystem::path& p) { return pelorand::util::hashing::ofString(p.native()); })
                      .text([](const std::filesystem::path& p) { return p.string(); }));
    }
    PELORAND_RECORD_MEMBERS(File)
  };
  struct Env {
    std::string name;
    static constexpr auto recordShape() {
      return pelorand::util::record::shape("Env", pelorand::util::record::field("name", &Env::name));
    }
    PELORAND_RECORD_MEMBERS(Env)
  };
  struct Command {
    std::vector<std::string> command;
    static constexpr auto recordShape() {
      return pelorand::util::record::shape("Command", pelorand::util::record::field("command", &Command::command));
    }
    PELORAND_RECORD_MEMBERS(Command)
  };
  using Kind = std::variant<Value, File, Env, Command>;

  static constexpr std::string_view kMalformed = "Malformed password value (expected \"value:password\")";
  static constexpr std::string_view kBadCommand = "Error decoding password command: ";

  explicit PasswordOption(Kind kind) : kind_(std::move(kind)) {}

  // The option a text stands for, or one of the two parse messages (kMalformed, or
  // kBadCommand followed by the JSON reader's message). A "file:" path holding a NUL
  // character, which no file system can name, is refused as well.
  [[nodiscard]] static std::expected<PasswordOption, std::string> parse(std::string_view text);

  // Fetches the secret; commands run through `runner`.
  [[nodiscard]] std::expected<Secret, PasswordError> get(const CommandRunner& runner) const;
  [[nodiscard]] std::expected<Secret, PasswordError> get() const { return get(systemCommandRunner()); }

  const Kind& kind() const noexcept { return kind_; }

 private:
  friend pelorand::util::record::Access;
  const Kind& recordCases() const noexcept { return kind_; }
  Kind kind_;
};

}  // namespace brondel::config

template <>
struct std::hash<brondel::config::PasswordOption> {
  std::size_t operator()(const brondel::config::PasswordOption& o) const noexcept;
};
