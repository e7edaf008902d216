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

namespace brondel::config {

// Why `get` could not fetch a secret; the message names the file, variable or command words.
struct PasswordError {
  std::string message;
  friend bool operator==(const PasswordError&, const PasswordError&) = default;
};

class PasswordOption {
 public:
  struct Value {
    Secret value;
    friend bool operator==(const Value&, const Value&) = default;
  };
  struct File {
    std::filesystem::path path;
    friend bool operator==(const File&, const File&) = default;
  };
  struct Env {
    std::string name;
    friend bool operator==(const Env&, const Env&) = default;
  };
  struct Command {
    std::vector<std::string> command;
    friend bool operator==(const Command&, const Command&) = default;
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

  friend bool operator==(const PasswordOption&, const PasswordOption&) = default;
  std::int32_t hashCode() const;
  // "Value(****)", "File(<path>)", "Env(<name>)", "Command(List(<words>))".
  std::string toString() const;

 private:
  Kind kind_;
};

}  // namespace brondel::config

template <>
struct std::hash<brondel::config::PasswordOption> {
  std::size_t operator()(const brondel::config::PasswordOption& o) const noexcept;
};
