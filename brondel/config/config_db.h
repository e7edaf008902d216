// The configuration store: one JSON file flattened to a table from full key names
// ("repositories.default") to the raw JSON text of each value, decoded on demand by a key
// (key.h). A member whose value is an object has no entry of its own, only its descendants
// do; a member named "a.b" and a member "b" inside "a" give the same full name, and the one
// later in the file wins. The store is read-only and immutable.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <variant>

#include "brondel/config/entry_error.h"
#include "brondel/config/key.h"
#include "pelorand/util/json/json_reader.h"

namespace brondel::config {

// The error of reading the store or one of its entries: a message and what caused it (the
// JSON reader's error for the file, the entry error for one key). No message holds a value.
class ConfigDbFormatError {
 public:
  using Cause = std::variant<std::monostate, pelorand::util::json::JsonError, EntryError>;

  ConfigDbFormatError(std::string message, Cause cause) : message_(std::move(message)), cause_(std::move(cause)) {}

  const std::string& message() const noexcept { return message_; }
  const Cause& cause() const noexcept { return cause_; }
  // The message and every cause below it, joined by ": ".
  std::string describe() const;

  friend bool operator==(const ConfigDbFormatError&, const ConfigDbFormatError&) = default;

 private:
  std::string message_;
  Cause cause_;
};

// An existing store file that could not be read (no permission, a folder, a FIFO).
struct ConfigDbReadError {
  std::filesystem::path path;
  std::string reason;  // the system's text ("Permission denied"), or "not a regular file"
  // "Error reading config DB <path>: <reason>".
  std::string message() const;
};

class ConfigDb {
 public:
  // Looked up by any text (heterogeneous lookup), so a lookup copies nothing.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>()(name); }
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
  };
  // Names and values live in one arena per store: a store is built once and freed whole.
  using RawEntries = std::pmr::unordered_map<std::pmr::string, std::pmr::string, NameHash, NameEqual>;
  using ConfigDbFormatError = config::ConfigDbFormatError;
  using OpenError = std::variant<ConfigDbFormatError, ConfigDbReadError>;

  static constexpr std::size_t kMaxNesting = 512;

  // The store of these name -> raw value entries.
  explicit ConfigDb(const std::unordered_map<std::string, std::string>& entries);

  static ConfigDb empty();

  // Reads the store at `path`: no file there (or a dangling link, or a path whose existence
  // cannot be established) gives the empty store. Only a regular file (or a link to one) is
  // read; anything else is a read error, as is a file that cannot be opened or read, or one
  // of more than pelorand::util::kMaxTextBytes (64 MiB), refused before it is held.
  [[nodiscard]] static std::expected<ConfigDb, OpenError> open(const std::filesystem::path& path);

  // Flattens one store text. The top level must be an object of at most 1024 members or null,
  // nested no deeper than kMaxNesting; else "Error parsing config DB" followed by " " and
  // `path` when given, caused by the reader's error. A nested object of more than 1024
  // members stands whole under its name.
  [[nodiscard]] static std::expected<ConfigDb, ConfigDbFormatError> apply(std::string_view bytes,
                                                                          std::optional<std::string> path = {});

  const RawEntries& rawEntries() const noexcept { return table_->entries; }

  // The entry under the key's full name decoded by the key: nothing when there is no entry,
  // "Error parsing <full name> value" (caused by the entry error) when it does not decode.
  template <class T>
  [[nodiscard]] std::expected<std::optional<T>, ConfigDbFormatError> get(const Key<T>& key) const {
    std::string fullName = key.fullName();
    auto found = rawEntries().find(std::string_view(fullName));
    if (found == rawEntries().end()) return std::optional<T>();
    auto value = key.parse(found->second);
    if (!value) return std::unexpected(ConfigDbFormatError("Error parsing " + fullName + " value", value.error()));
    return std::optional<T>(std::move(*value));
  }

  friend bool operator==(const ConfigDb& a, const ConfigDb& b) { return a.rawEntries() == b.rawEntries(); }
  // "ConfigDb(<n> entries)": values, and even names, may hold secrets.
  std::string toString() const;

 private:
  // Immutable, so copies share it.
  struct Table {
    explicit Table(std::size_t sizeHint) : arena(sizeHint), entries(&arena) {}
    std::pmr::monotonic_buffer_resource arena;
    RawEntries entries;
  };
  explicit ConfigDb(std::shared_ptr<const Table> table) : table_(std::move(table)) {}

  std::shared_ptr<const Table> table_;
};

}  // namespace brondel::config
