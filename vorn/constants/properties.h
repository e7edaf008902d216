// Reading the properties-file text (key=value lines, "#" and "!" comments, backslash escapes,
// continued lines) in which the launcher's build constants are compiled in.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vorn::constants {

using PropertiesTable = std::map<std::string, std::string, std::less<>>;

// Parses a whole properties text; a repeated key keeps its last value.
PropertiesTable parseProperties(std::string_view text);

// A properties text compiled into the executable, parsed once when built.
class EmbeddedProperties {
 public:
  EmbeddedProperties(const unsigned char* data, std::size_t size)
      : table_(parseProperties(std::string_view(reinterpret_cast<const char*>(data), size))) {}

  const PropertiesTable& table() const noexcept { return table_; }
  // The value of `key`; the empty text when there is none.
  const std::string& get(std::string_view key) const {
    static const std::string none;
    auto it = table_.find(key);
    return it == table_.end() ? none : it->second;
  }

 private:
  PropertiesTable table_;
};

}  // namespace vorn::constants
