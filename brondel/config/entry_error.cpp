/*
 * Builds the two kinds of configuration entry error and their texts; an error carries either a
 * JSON cause or a list of problems, never both.
 */
#include "brondel/config/entry_error.h"

namespace brondel::config {

EntryError EntryError::jsonReaderError(pelorand::util::json::JsonError cause) {
  return EntryError(Kind::JsonReaderError, "Error parsing config JSON", std::move(cause), {});
}

EntryError EntryError::malformedEntry(const std::string& fullName, std::vector<std::string> problems) {
  std::string message = "Malformed entry ";
  message += fullName;
  for (const auto& p : problems) {
    message += ", ";
    message += p;
  }
  return EntryError(Kind::MalformedEntry, std::move(message), std::nullopt, std::move(problems));
}

std::string EntryError::describe() const {
  // A malformed entry has no cause, and its message already lists the problems.
  if (!cause_) return message_;
  return message_ + ": " + cause_->message();
}

}  // namespace brondel::config
