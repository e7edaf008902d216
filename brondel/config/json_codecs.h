// The decoders of the plain entry kinds, each reading one JSON value from a cursor that
// stands before it: a text, a list of texts, a boolean. Errors are the reader's, at the
// offset of the token that did not fit.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/util/json/json_cursor.h"

namespace brondel::config {

using pelorand::util::json::JsonCursor;
using pelorand::util::json::JsonError;

// A string, escapes resolved; null gives nothing; else "expected '\"' or null".
[[nodiscard]] std::expected<std::optional<std::string>, JsonError> stringJsonCodec(JsonCursor& in);
// A string that must be there: null is refused with "expected '\"'".
[[nodiscard]] std::expected<std::string, JsonError> requiredStringJsonCodec(JsonCursor& in);
// An array of strings in file order (duplicates kept), or null for the empty list; else
// "expected '[' or null". A null element is refused: no reader of a list can use it.
[[nodiscard]] std::expected<std::vector<std::string>, JsonError> stringListJsonCodec(JsonCursor& in);
// true or false; anything else "illegal boolean".
[[nodiscard]] std::expected<bool, JsonError> booleanJsonCodec(JsonCursor& in);

// Reads `json` whole and decodes it with `codec`.
template <class T>
[[nodiscard]] std::expected<T, JsonError> decodeWhole(std::string_view json,
                                                      std::expected<T, JsonError> (*codec)(JsonCursor&)) {
  auto cursor = JsonCursor::read(json);
  if (!cursor) return std::unexpected(cursor.error());
  return codec(*cursor);
}

}  // namespace brondel::config
