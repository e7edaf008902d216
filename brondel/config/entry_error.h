// The errors of decoding one configuration entry: the JSON did not fit the key's kind
// (`JsonReaderError`, with the reader's error as cause) or its content was refused
// (`MalformedEntry`, with the problem texts). Messages never hold the entry's value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pelorand/util/json/json_reader.h"

namespace brondel::config {

class EntryError {
 public:
  enum class Kind { JsonReaderError, MalformedEntry };

  // "Error parsing config JSON", caused by `cause`.
  static EntryError jsonReaderError(pelorand::util::json::JsonError cause);
  // "Malformed entry " + fullName + ", " + problems joined by ", ".
  static EntryError malformedEntry(const std::string& fullName, std::vector<std::string> problems);

  Kind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  const std::optional<pelorand::util::json::JsonError>& cause() const noexcept { return cause_; }
  const std::vector<std::string>& problems() const noexcept { return problems_; }
  // The message, then ": " and the cause's message when there is one.
  std::string describe() const;

  friend bool operator==(const EntryError&, const EntryError&) = default;

 private:
  EntryError(Kind kind, std::string message, std::optional<pelorand::util::json::JsonError> cause,
             std::vector<std::string> problems)
      : kind_(kind), message_(std::move(message)), cause_(std::move(cause)), problems_(std::move(problems)) {}

  Kind kind_;
  std::string message_;
  std::optional<pelorand::util::json::JsonError> cause_;
  std::vector<std::string> problems_;
};

}  // namespace brondel::config
