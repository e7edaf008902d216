// Keys of the configuration store. A key names one entry (its prefix and name joined by ".")
// and decodes that entry's raw JSON into a value of its kind: `StringEntry`,
// `StringListEntry`, `BooleanEntry`, `PasswordEntry`, and the credentials kinds of
// credentials.h. Keys are immutable; the catalogue (keys.h) builds every one of them.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "brondel/config/entry_error.h"
#include "brondel/config/json_codecs.h"
#include "brondel/config/password_option.h"
#include "brondel/config/specification_level.h"

namespace brondel::config {

// What every key holds, whatever its value type.
class KeyBase {
 public:
  KeyBase(std::vector<std::string> prefix, std::string name, SpecificationLevel specificationLevel,
          std::string description);
  virtual ~KeyBase() = default;
  KeyBase(const KeyBase&) = delete;
  KeyBase& operator=(const KeyBase&) = delete;

  virtual const std::string& name() const noexcept { return name_; }
  virtual const std::vector<std::string>& prefix() const noexcept { return prefix_; }
  // The prefix and the name joined by ".".
  std::string fullName() const;
  SpecificationLevel specificationLevel() const noexcept { return specificationLevel_; }
  const std::string& description() const noexcept { return description_; }

 private:
  std::vector<std::string> prefix_;
  std::string name_;
  SpecificationLevel specificationLevel_;
  std::string description_;
};

template <class T>
class Key : public KeyBase {
 public:
  using Value = T;
  using EntryError = config::EntryError;
  using KeyBase::KeyBase;

  // Decodes one entry's raw bytes; no side effects.
  [[nodiscard]] virtual std::expected<T, EntryError> parse(std::string_view json) const = 0;
};

// A key whose value is read by one JSON codec; a reader error becomes a `JsonReaderError`.
template <class T>
class KeyWithJsonCodec : public Key<T> {
 public:
  using Codec = std::expected<T, JsonError> (*)(JsonCursor&);

  KeyWithJsonCodec(std::vector<std::string> prefix, std::string name, SpecificationLevel level,
                   std::string description, Codec jsonCodec)
      : Key<T>(std::move(prefix), std::move(name), level, std::move(description)), jsonCodec_(jsonCodec) {}

  Codec jsonCodec() const noexcept { return jsonCodec_; }

  [[nodiscard]] std::expected<T, EntryError> parse(std::string_view json) const override {
    auto value = decodeWhole(json, jsonCodec_);
    if (!value) return std::unexpected(EntryError::jsonReaderError(value.error()));
    return std::move(*value);
  }

 private:
  Codec jsonCodec_;
};

class StringEntry final : public KeyWithJsonCodec<std::string> {
 public:
  StringEntry(std::vector<std::string> prefix, std::string name, SpecificationLevel level, std::string description)
      : KeyWithJsonCodec(std::move(prefix), std::move(name), level, std::move(description), requiredStringJsonCodec) {}
};

class StringListEntry final : public KeyWithJsonCodec<std::vector<std::string>> {
 public:
  StringListEntry(std::vector<std::string> prefix, std::string name, SpecificationLevel level,
                  std::string description)
      : KeyWithJsonCodec(std::move(prefix), std::move(name), level, std::move(description), stringListJsonCodec) {}
};

class BooleanEntry final : public KeyWithJsonCodec<bool> {
 public:
  BooleanEntry(std::vector<std::string> prefix, std::string name, SpecificationLevel level, std::string description)
      : KeyWithJsonCodec(std::move(prefix), std::move(name), level, std::move(description), booleanJsonCodec) {}
};

// A password option stored as a JSON string in its text form ("value:…", "file:…", ...).
// A string the option parser refuses is a `MalformedEntry` carrying the parser's message.
class PasswordEntry final : public Key<PasswordOption> {
 public:
  using Key::Key;
  [[nodiscard]] std::expected<PasswordOption, EntryError> parse(std::string_view json) const override;
};

}  // namespace brondel::config
