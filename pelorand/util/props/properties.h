// The one reader of properties texts (key=value lines, "#" and "!" comments, backslash
// escapes, continued lines): the launcher's compiled-in constants, mirror files and
// credential files. Keys keep the order in which they first appear.
//
//   auto table = parseProperties(text);     // Properties or PropertiesError
//   if (table) auto to = table->get("a.to"); // absent when the key is missing
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelorand::util {

class Properties {
 public:
  using Entry = std::pair<std::string, std::string>;

  // A key already present keeps its place and takes the new value.
  void set(std::string key, std::string value);
  std::optional<std::string> get(std::string_view key) const;
  const std::string* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::size_t size() const { return entries_.size(); }
  // In order of first appearance.
  const std::vector<Entry>& entries() const { return entries_; }

  friend bool operator==(const Properties& a, const Properties& b) { return a.entries_ == b.entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

struct PropertiesError {
  std::string text;
  // The 1-based line on which the faulty logical line starts; the line's text is never
  // quoted, as it may hold a secret.
  std::size_t line = 0;
  const std::string& message() const { return text; }
  friend bool operator==(const PropertiesError&, const PropertiesError&) = default;
};

// Parses a whole properties text given as UTF-8; a repeated key keeps its last value.
// A "\u" escape without four hexadecimal digits is the one error.
[[nodiscard]] std::expected<Properties, PropertiesError> parseProperties(std::string_view text);

// A properties text compiled into the executable, parsed once when built; a malformed one
// reads as empty.
class EmbeddedProperties {
 public:
  EmbeddedProperties(const unsigned char* data, std::size_t size)
      : table_(parseProperties(std::string_view(reinterpret_cast<const char*>(data), size)).value_or(Properties())) {}

  const Properties& table() const noexcept { return table_; }
  // The value of `key`; the empty text when there is none.
  const std::string& get(std::string_view key) const {
    static const std::string none;
    const std::string* value = table_.find(key);
    return value ? *value : none;
  }

 private:
  Properties table_;
};

// ISO-8859-1 bytes (one character per byte) as UTF-8, for files in that encoding.
std::string latin1ToUtf8(std::string_view bytes);

}  // namespace pelorand::util
