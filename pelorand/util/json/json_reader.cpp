// The reader drives nlohmann/json's SAX parser over an iterator that counts the bytes it has
// handed out, so every event knows where it stands in the input. nlohmann's own error texts
// quote input bytes and are never used: on a fault we look at the input from the last event
// on and name what the grammar expected there.
#include "pelorand/util/json/json_reader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace pelorand::util::json {

std::string JsonError::message() const {
  std::string out = expected_;
  out += " at offset ";
  out += std::to_string(offset_);
  return out;
}

namespace {

// A forward iterator over the input bytes that records, in a counter shared with the reader,
// how many bytes the parser has taken.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*taken_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.at_ == b.at_; }

 private:
  const char* at_ = nullptr;
  std::size_t* taken_ = nullptr;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What the grammar allows after the last delivered event.
enum class After { Nothing, ObjectStart, Key, ArrayStart, Value };

class Adapter {
 public:
  using json = nlohmann::json;

  Adapter(std::string_view input, JsonEvents& handler, const ReadOptions& options)
      : input_(input), handler_(handler), options_(options) {}

  std::size_t* counter() { return &taken_; }

  // nlohmann's SAX interface.
  bool null() { return scalar([&](const Span& s) { return handler_.null(s); }, taken_); }
  bool boolean(bool value) {
    return scalar([&](const Span& s) { return handler_.boolean(value, s); }, taken_);
  }
  bool number_integer(json::number_integer_t) { return numberEvent(); }
  bool number_unsigned(json::number_unsigned_t) { return numberEvent(); }
  bool number_float(json::number_float_t, const std::string&) { return numberEvent(); }
  bool string(std::string& value) {
    return scalar([&](const Span& s) { return handler_.string(value, s); }, taken_);
  }
  bool binary(json::binary_t&) { return true; }  // never produced by the text parser

  bool key(std::string& name) {
    Span span = spanEndingAt(taken_);
    span.rawStart = span.start;
    lastEnd_ = taken_;
    after_ = After::Key;
    return handler_.key(name, span) || stopByHandler();
  }

  bool start_object(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = describeFault(position, ex.id);
    return false;
  }

  JsonError error() const { return error_.value_or(JsonError(std::string(kUnexpectedEnd), input_.size())); }

 private:
  struct Open {
    Span span;
  };

  template <class F>
  bool scalar(F deliver, std::size_t end) {
    Span span = spanEndingAt(end);
    lastEnd_ = taken_;
    after_ = After::Value;
    return deliver(span) || stopByHandler();
  }

  // The parser has read one byte past a number to see where it ends (none at the end of
  // input), and that byte may even be a digit ("01"): the number's end is found by its
  // grammar instead.
  bool numberEvent() {
    Span span = spanEndingAt(0);
    std::size_t end = numberEnd(span.start);
    span.end = end;
    lastEnd_ = end;
    after_ = After::Value;
    return handler_.number(span.text(input_), span) || stopByHandler();
  }

  bool open(bool array) {
    Span span = spanEndingAt(taken_);
    if (stack_.size() >= options_.maxDepth) {
      error_ = JsonError(std::string(kTooDeep), span.start);
      return false;
    }
    stack_.push_back({span});
    arrays_.push_back(array);
    lastEnd_ = taken_;
    after_ = array ? After::ArrayStart : After::ObjectStart;
    bool go = array ? handler_.startArray(span) : handler_.startObject(span);
    return go || stopByHandler();
  }

  bool close() {
    Span span = stack_.back().span;
    bool array = arrays_.back();
    stack_.pop_back();
    arrays_.pop_back();
    span.end = taken_;
    lastEnd_ = taken_;
    after_ = After::Value;
    bool go = array ? handler_.endArray(span) : handler_.endObject(span);
    return go || stopByHandler();
  }

  bool stopByHandler() {
    error_ = handler_.stopReason();
    return false;
  }

  std::size_t skipDigits(std::size_t i) const {
    while (i < input_.size() && isDigit(input_[i])) ++i;
    return i;
  }

  // The end of the well-formed number that starts at `i`.
  std::size_t numberEnd(std::size_t i) const {
    if (i < input_.size() && input_[i] == '-') ++i;
    if (i < input_.size() && input_[i] == '0') {
      ++i;
    } else {
      i = skipDigits(i);
    }
    if (i < input_.size() && input_[i] == '.') i = skipDigits(i + 1);
    if (i < input_.size() && (input_[i] == 'e' || input_[i] == 'E')) {
      ++i;
      if (i < input_.size() && (input_[i] == '+' || input_[i] == '-')) ++i;
      i = skipDigits(i);
    }
    return i;
  }

  std::size_t skipSpace(std::size_t i) const {
    while (i < input_.size() && isSpace(input_[i])) ++i;
    return i;
  }

  // The span of the token that ends at `end`: whitespace, at most one ':' or ',', whitespace,
  // then the token.
  Span spanEndingAt(std::size_t end) const {
    std::size_t i = skipSpace(lastEnd_);
    std::size_t rawStart = lastEnd_;
    if (i < input_.size() && (input_[i] == ':' || input_[i] == ',')) {
      rawStart = i + 1;
      i = skipSpace(i + 1);
    }
    if (after_ == After::Nothing) rawStart = 0;
    return Span{rawStart, i, end};
  }

  JsonError at(std::string_view expected, std::size_t offset) const {
    if (offset >= input_.size()) return JsonError(std::string(kUnexpectedEnd), input_.size());
    return JsonError(std::string(expected), offset);
  }

  JsonError expectValue(std::size_t i) const {
    if (i >= input_.size()) return at(kUnexpectedEnd, i);
    char c = input_[i];
    if (c == '"') return at("invalid string", i);
    if (c == '-' || isDigit(c)) return at("invalid number", i);
    if (c == 't' || c == 'f' || c == 'n') return at("invalid literal", i);
    return at("expected value", i);
  }

  JsonError expectKey(std::size_t i, bool orEnd) const {
    if (i < input_.size() && input_[i] == '"') return at("invalid string", i);
    return at(orEnd ? "expected '\"' or '}'" : "expected '\"'", i);
  }

  JsonError afterKey(std::size_t i) const {
    if (i >= input_.size() || input_[i] != ':') return at("expected ':'", i);
    return expectValue(skipSpace(i + 1));
  }

  // Replays the grammar from the last event to the fault. `position` is the parser's count of
  // bytes read, one more than the input size when it met the end of input.
  JsonError describeFault(std::size_t position, int id) const {
    if (position > input_.size()) return JsonError(std::string(kUnexpectedEnd), input_.size());
    std::size_t i = skipSpace(lastEnd_);
    if (id == 406) {
      bool separator = i < input_.size() && (input_[i] == ':' || input_[i] == ',');
      return at("number out of range", separator ? skipSpace(i + 1) : i);
    }
    switch (after_) {
      case After::Nothing:
      case After::ArrayStart:
        return expectValue(i);
      case After::ObjectStart:
        return expectKey(i, true);
      case After::Key:
        return afterKey(i);
      case After::Value:
        break;
    }
    if (stack_.empty()) return at(kExpectedEndOfInput, i);
    bool array = arrays_.back();
    if (i >= input_.size() || input_[i] != ',') return at(array ? kExpectedArrayEnd : kExpectedObjectEnd, i);
    i = skipSpace(i + 1);
    if (array) return expectValue(i);
    if (i < input_.size() && input_[i] == '"') {
      // A well-formed name would have been delivered; only its string can be at fault.
      return at("invalid string", i);
    }
    return expectKey(i, false);
  }

  std::string_view input_;
  JsonEvents& handler_;
  const ReadOptions& options_;
  std::size_t taken_ = 0;
  std::size_t lastEnd_ = 0;
  After after_ = After::Nothing;
  std::vector<Open> stack_;
  std::vector<bool> arrays_;
  std::optional<JsonError> error_;
};

}  // namespace

std::expected<void, JsonError> readJson(std::string_view input, JsonEvents& handler, const ReadOptions& options) {
  // The parser would skip a byte-order mark silently; a JSON text must not start with one.
  if (input.starts_with("\xEF\xBB\xBF")) return std::unexpected(JsonError(std::string(kByteOrderMark), 0));
  Adapter adapter(input, handler, options);
  CountingIterator first(input.data(), adapter.counter());
  CountingIterator last(input.data() + input.size(), adapter.counter());
  bool ok = nlohmann::json::sax_parse(first, last, &adapter, nlohmann::json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return std::unexpected(adapter.error());
  return {};
}

}  // namespace pelorand::util::json
