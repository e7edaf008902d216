/*
 * Reads one JSON value per call off a cursor; the list decoder runs the required-string decoder on
 * each element, so a null in a list fails just as a lone null does.
 */
#include "brondel/config/json_codecs.h"

namespace brondel::config {

std::expected<std::optional<std::string>, JsonError> stringJsonCodec(JsonCursor& in) { return in.readStringOrNull(); }

std::expected<std::string, JsonError> requiredStringJsonCodec(JsonCursor& in) {
  // Refusing null here means the optional read below holds a string, so the double dereference has
  // one to move.
  if (in.peek() == pelorand::util::json::TokenKind::Null) return std::unexpected(in.error("expected '\"'"));
  auto text = in.readStringOrNull();
  if (!text) return std::unexpected(text.error());
  return std::move(**text);
}

std::expected<std::vector<std::string>, JsonError> stringListJsonCodec(JsonCursor& in) {
  std::vector<std::string> out;
  if (in.skipNull()) return out;
  if (!in.enterArray()) return std::unexpected(in.error("expected '[' or null"));
  while (!in.leaveArray()) {
    auto element = requiredStringJsonCodec(in);
    if (!element) return std::unexpected(element.error());
    out.push_back(std::move(*element));
  }
  return out;
}

std::expected<bool, JsonError> booleanJsonCodec(JsonCursor& in) { return in.readBoolean(); }

}  // namespace brondel::config
