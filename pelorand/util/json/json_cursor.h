// A pull reader over one JSON text: the text is read whole by `readJson` (json_reader.h) into
// a token list, and decoders then take tokens one at a time, testing the next one, reading
// member names, strings, booleans, or capturing the raw bytes of a whole value.
//
// Because the text was checked before the first token is handed out, a decoder only meets
// well-formed JSON and reports shape problems of its own (`error`), at the offset of the
// token it did not expect. Objects entered with `enterObject` hold at most 1024 members:
// the 1025th name fails with "too many map inserts".
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/util/json/json_reader.h"

namespace pelorand::util::json {

enum class TokenKind { BeginObject, EndObject, BeginArray, EndArray, Key, String, Number, True, False, Null, End };

class JsonCursor {
 public:
  static constexpr std::size_t kMaxMembers = 1024;

  // Reads `input` (which must outlive the cursor) into tokens.
  [[nodiscard]] static std::expected<JsonCursor, JsonError> read(std::string_view input,
                                                                 const ReadOptions& options = {});

  std::string_view input() const noexcept { return input_; }
  TokenKind peek() const noexcept;
  // The span of the next token; at the end, an empty span at the end of the input.
  Span span() const noexcept;
  // An error naming `expected` at the start of the next token.
  JsonError error(std::string_view expected) const;

  // Takes the next token whatever it is (a whole value when it opens one: see skipValue).
  void skipValue();
  // The raw bytes of the next value (leading whitespace after its separator included), and
  // moves past it.
  std::string_view captureRaw();

  // Takes a null when it is next.
  bool skipNull();
  // A string's text, escapes resolved; nothing for null; else "expected '\"' or null".
  [[nodiscard]] std::expected<std::optional<std::string>, JsonError> readStringOrNull();
  // true or false; anything else is "illegal boolean".
  [[nodiscard]] std::expected<bool, JsonError> readBoolean();

  // Takes a '{' when it is next.
  bool enterObject();
  // Inside an entered object: the next member's name (the cursor then stands before its
  // value), or nothing once the closing '}' has been taken.
  [[nodiscard]] std::expected<std::optional<std::string>, JsonError> nextMember();

  // Takes a '[' when it is next.
  bool enterArray();
  // Takes a ']' when it is next.
  bool leaveArray();

 private:
  struct Token {
    TokenKind kind;
    Span span;
    std::string text;        // strings and member names
    std::size_t match = 0;   // for an opening bracket: the index of its closing one
  };
  class Collector;

  std::string_view input_;
  std::vector<Token> tokens_;
  std::size_t next_ = 0;
  std::vector<std::size_t> memberCounts_;
};

}  // namespace pelorand::util::json
