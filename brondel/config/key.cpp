/*
 * Joins a key's prefix and name into its full name, and decodes a password entry in two stages:
 * the JSON string first, then the option text inside it.
 */
#include "brondel/config/key.h"

namespace brondel::config {

KeyBase::KeyBase(std::vector<std::string> prefix, std::string name, SpecificationLevel specificationLevel,
                 std::string description)
    : prefix_(std::move(prefix)),
      name_(std::move(name)),
      specificationLevel_(specificationLevel),
      description_(std::move(description)) {}

std::string KeyBase::fullName() const {
  std::string out;
  for (const auto& p : prefix_) {
    out += p;
    out += '.';
  }
  out += name_;
  return out;
}

std::expected<PasswordOption, EntryError> PasswordEntry::parse(std::string_view json) const {
  auto text = decodeWhole(json, requiredStringJsonCodec);
  if (!text) return std::unexpected(EntryError::jsonReaderError(text.error()));
  auto option = PasswordOption::parse(*text);
  // The option parser sees only the text, so the key's full name is added here to say which entry
  // failed.
  if (!option) return std::unexpected(EntryError::malformedEntry(fullName(), {option.error()}));
  return std::move(*option);
}

}  // namespace brondel::config
