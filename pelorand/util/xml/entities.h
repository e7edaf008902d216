// Rewriting of the HTML Latin-1 entity names ("&nbsp;", "&eacute;", ...) into numeric
// character references, done on downloaded XML before it is parsed: XML predefines only
// five named entities, and repository files often use the HTML ones without declaring them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pelorand::util {

namespace Entities {

// (reference as written, numeric replacement), e.g. ("&nbsp;", "&#160;"): the 90 Latin-1
// names of HTML 4 without those holding digits, in code-point order.
std::span<const std::pair<std::string_view, std::string_view>> entities();

// The same pairs keyed by reference; built on first use and kept for the process.
const std::unordered_map<std::string_view, std::string_view>& map();

}  // namespace Entities

namespace compatibility {

struct EntityPosition {
  std::size_t start;  // index of the '&'
  std::size_t end;    // index just past the ';'
  friend bool operator==(const EntityPosition&, const EntityPosition&) = default;
};

// The next "&letters;" at or after `from`; only ASCII letters form a name.
[[nodiscard]] std::optional<EntityPosition> entityIdx(std::string_view text, std::size_t from);

// Drops a leading byte order mark and replaces every reference found in the table. A text
// with neither comes back as the same buffer (it is moved through, never copied).
std::string substituteEntities(std::string text);

// The rewrite without taking ownership: nullopt when the text needs no change.
[[nodiscard]] std::optional<std::string> substituteEntitiesIfNeeded(std::string_view text);

// The name under which the parse operations apply the rewrite.
inline std::string xmlPreprocess(std::string text) { return substituteEntities(std::move(text)); }

}  // namespace compatibility

}  // namespace pelorand::util
