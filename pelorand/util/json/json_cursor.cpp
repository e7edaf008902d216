/*
 * Turns JSON text into a flat token list and steps through it by index. read hands the text to
 * readJson, whose events Collector appends as tokens, and the cursor's methods then test or take
 * the token at next_. A typed read that meets the wrong token leaves next_ alone, so the caller
 * can try another read or report an error there. Strings and names are moved out of their tokens
 * when taken.
 */
#include "pelorand/util/json/json_cursor.h"

namespace pelorand::util::json {

class JsonCursor::Collector final : public JsonEvents {
 public:
  explicit Collector(std::vector<Token>& tokens) : tokens_(tokens) {}

  bool null(const Span& s) override { return add(TokenKind::Null, s); }
  bool boolean(bool v, const Span& s) override { return add(v ? TokenKind::True : TokenKind::False, s); }
  bool number(std::string_view, const Span& s) override { return add(TokenKind::Number, s); }
  bool string(std::string& v, const Span& s) override { return add(TokenKind::String, s, std::move(v)); }
  bool key(std::string& v, const Span& s) override { return add(TokenKind::Key, s, std::move(v)); }
  bool startObject(const Span& s) override { return open(TokenKind::BeginObject, s); }
  bool startArray(const Span& s) override { return open(TokenKind::BeginArray, s); }
  bool endObject(const Span& s) override { return close(TokenKind::EndObject, s); }
  bool endArray(const Span& s) override { return close(TokenKind::EndArray, s); }
  JsonError stopReason() const override { return JsonError("stopped", 0); }

 private:
  bool add(TokenKind kind, const Span& span, std::string text = {}) {
    tokens_.push_back(Token{kind, span, std::move(text)});
    return true;
  }
  bool open(TokenKind kind, const Span& span) {
    // Taken before add, so the size is the index the opening token is about to get.
    opens_.push_back(tokens_.size());
    return add(kind, span);
  }
  // For [1] the opening token is at index 0 and the number at 1, so match becomes 2, the index the
  // closing token gets below. That token's span covers only the bracket, so an error there points
  // at the bracket and not at the start of the value.
  bool close(TokenKind kind, const Span& whole) {
    std::size_t opening = opens_.back();
    opens_.pop_back();
    tokens_[opening].match = tokens_.size();
    tokens_[opening].span.end = whole.end;  // the opening token stands for the whole value
    return add(kind, Span{whole.end - 1, whole.end - 1, whole.end});
  }

  std::vector<Token>& tokens_;
  // The innermost open bracket is last. Indexes stay valid when tokens_ reallocates, as pointers
  // would not.
  std::vector<std::size_t> opens_;
};

std::expected<JsonCursor, JsonError> JsonCursor::read(std::string_view input, const ReadOptions& options) {
  JsonCursor cursor;
  cursor.input_ = input;
  Collector collector(cursor.tokens_);
  if (auto done = readJson(input, collector, options); !done) return std::unexpected(done.error());
  return cursor;
}

TokenKind JsonCursor::peek() const noexcept {
  return next_ < tokens_.size() ? tokens_[next_].kind : TokenKind::End;
}

Span JsonCursor::span() const noexcept {
  if (next_ < tokens_.size()) return tokens_[next_].span;
  return Span{input_.size(), input_.size(), input_.size()};
}

JsonError JsonCursor::error(std::string_view expected) const { return JsonError(std::string(expected), span().start); }

void JsonCursor::skipValue() {
  if (next_ >= tokens_.size()) return;
  const Token& t = tokens_[next_];
  // Jumps past the closing bracket without visiting what lies between. An object entered with
  // enterObject should still be left through nextMember, which alone drops its member count.
  next_ = (t.kind == TokenKind::BeginObject || t.kind == TokenKind::BeginArray) ? t.match + 1 : next_ + 1;
}

std::string_view JsonCursor::captureRaw() {
  // Copied before skipValue moves on, since span() describes whichever token is next.
  Span s = span();
  skipValue();
  return s.raw(input_);
}

bool JsonCursor::skipNull() {
  if (peek() != TokenKind::Null) return false;
  ++next_;
  return true;
}

std::expected<std::optional<std::string>, JsonError> JsonCursor::readStringOrNull() {
  if (skipNull()) return std::optional<std::string>();
  if (peek() != TokenKind::String) return std::unexpected(error("expected '\"' or null"));
  return std::optional<std::string>(std::move(tokens_[next_++].text));
}

std::expected<bool, JsonError> JsonCursor::readBoolean() {
  TokenKind k = peek();
  if (k != TokenKind::True && k != TokenKind::False) return std::unexpected(error("illegal boolean"));
  ++next_;
  return k == TokenKind::True;
}

bool JsonCursor::enterObject() {
  if (peek() != TokenKind::BeginObject) return false;
  ++next_;
  // One count per entered object, so members of a nested object do not add to the outer one's.
  memberCounts_.push_back(0);
  return true;
}

// Needs a preceding enterObject, and the previous member's value must have been taken, or the next
// token is not a key and this fails.
std::expected<std::optional<std::string>, JsonError> JsonCursor::nextMember() {
  if (peek() == TokenKind::EndObject) {
    ++next_;
    memberCounts_.pop_back();
    return std::optional<std::string>();
  }
  if (peek() != TokenKind::Key) return std::unexpected(error("expected '\"'"));
  // Checked before next_ moves, so the error's offset is that of the name that is one too many.
  if (++memberCounts_.back() > kMaxMembers) return std::unexpected(error(kTooManyMapInserts));
  return std::optional<std::string>(std::move(tokens_[next_++].text));
}

bool JsonCursor::enterArray() {
  if (peek() != TokenKind::BeginArray) return false;
  ++next_;
  return true;
}

bool JsonCursor::leaveArray() {
  if (peek() != TokenKind::EndArray) return false;
  ++next_;
  return true;
}

}  // namespace pelorand::util::json
