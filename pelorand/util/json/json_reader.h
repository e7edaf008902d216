// The one JSON reader of the code base: a streaming reader that delivers the values of one
// JSON text to a `JsonEvents` handler together with the byte spans they occupy, and reports
// every problem as a `JsonError` ("<what was expected> at offset <N>").
//
// Use it in one of two ways:
//  - implement `JsonEvents` (or derive from `JsonEventsBase` and override what you need) and
//    call `readJson`; the handler sees every value once, in document order, and may stop the
//    read with an error of its own (`JsonEvents::stopReason`);
//  - or read the text into a `JsonCursor` (json_cursor.h) and pull tokens from it, which is
//    the simpler form for decoders of small fixed shapes.
//
// What the reader guarantees:
//  - The whole input is one JSON value (RFC 8259) surrounded by optional whitespace (space,
//    tab, line feed, carriage return); anything after it, and a byte-order mark before it,
//    is an error. Strings must be valid UTF-8; a number beyond the double range is refused.
//  - It does not recurse: nesting is bounded by `ReadOptions::maxDepth` (objects and arrays
//    both count; the outermost container is depth 1), so hostile input cannot exhaust the
//    stack.
//  - Error texts never quote input bytes: a message names what was expected and the byte
//    offset of the fault (0-based). The texts a caller may rely on are the constants below;
//    other reader texts may change wording.
//  - Spans are offsets into the input given to `readJson`: `start`..`end` is the value's own
//    text (quotes of a string included, escapes unresolved), `rawStart` is where the value's
//    raw capture begins: right after the ':' of its member, the '[' or ',' before it in an
//    array, or 0 for the top-level value. The bytes from `rawStart` to `start` are whitespace.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace pelorand::util::json {

// Texts of the reader's errors that callers and their tests may match exactly.
inline constexpr std::string_view kExpectedObjectEnd = "expected '}' or ','";
inline constexpr std::string_view kExpectedArrayEnd = "expected ']' or ','";
inline constexpr std::string_view kUnexpectedEnd = "unexpected end of input";
inline constexpr std::string_view kTooManyMapInserts = "too many map inserts";
inline constexpr std::string_view kExpectedEndOfInput = "expected end of input";
inline constexpr std::string_view kByteOrderMark = "byte-order mark not allowed";
inline constexpr std::string_view kTooDeep = "nesting too deep";

// One reader error: what was expected (or what went wrong) and where.
class JsonError {
 public:
  JsonError(std::string expected, std::size_t offset) : expected_(std::move(expected)), offset_(offset) {}

  const std::string& expected() const noexcept { return expected_; }
  std::size_t offset() const noexcept { return offset_; }
  // expected() + " at offset " + offset().
  std::string message() const;

  friend bool operator==(const JsonError&, const JsonError&) = default;

 private:
  std::string expected_;
  std::size_t offset_;
};

// Where one value (or a member name) lies in the input; see the header comment.
struct Span {
  std::size_t rawStart = 0;
  std::size_t start = 0;
  std::size_t end = 0;

  std::string_view text(std::string_view input) const { return input.substr(start, end - start); }
  std::string_view raw(std::string_view input) const { return input.substr(rawStart, end - rawStart); }
  friend bool operator==(const Span&, const Span&) = default;
};

// The receiver of a read. Every callback returns true to go on, false to stop: `readJson`
// then returns `stopReason()`. Texts handed over by reference belong to the handler for the
// duration of the call and may be moved from.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;

  virtual bool null(const Span& span) = 0;
  virtual bool boolean(bool value, const Span& span) = 0;
  // `text` is the number as written (a view into the input).
  virtual bool number(std::string_view text, const Span& span) = 0;
  // A string value, escapes resolved.
  virtual bool string(std::string& value, const Span& span) = 0;
  // A member name, escapes resolved; `span` covers its quotes (rawStart == start).
  virtual bool key(std::string& name, const Span& span) = 0;
  // The opening bracket: span.end is one past it.
  virtual bool startObject(const Span& span) = 0;
  // The whole object, from its '{' (and rawStart) to one past its '}'.
  virtual bool endObject(const Span& span) = 0;
  virtual bool startArray(const Span& span) = 0;
  virtual bool endArray(const Span& span) = 0;

  // Why the handler stopped; asked only after a callback returned false.
  virtual JsonError stopReason() const = 0;
};

// A handler that accepts everything; override the callbacks you need.
class JsonEventsBase : public JsonEvents {
 public:
  bool null(const Span&) override { return true; }
  bool boolean(bool, const Span&) override { return true; }
  bool number(std::string_view, const Span&) override { return true; }
  bool string(std::string&, const Span&) override { return true; }
  bool key(std::string&, const Span&) override { return true; }
  bool startObject(const Span&) override { return true; }
  bool endObject(const Span&) override { return true; }
  bool startArray(const Span&) override { return true; }
  bool endArray(const Span&) override { return true; }
  JsonError stopReason() const override { return JsonError("stopped", 0); }
};

struct ReadOptions {
  std::size_t maxDepth = 512;
};

// Reads `input` as one JSON text, delivering its events to `handler`. On failure the events
// before the fault have been delivered; the error is the reader's or the handler's.
[[nodiscard]] std::expected<void, JsonError> readJson(std::string_view input, JsonEvents& handler,
                                                      const ReadOptions& options = {});

}  // namespace pelorand::util::json
