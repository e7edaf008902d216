/*
 * Runs readJson over small literal inputs and checks what it delivers and how it fails. Successful
 * reads go through a recording handler that turns each event into one line of text, so a whole
 * read is compared as a list of strings, offsets included. Failed reads are compared by their full
 * message, which pins both the wording and the byte offset. The remaining tests cover the depth
 * limit, a handler that stops the read, and the promise that messages hold no input text.
 */
#include "pelorand/util/json/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorand::util::json {
namespace {

// Writes every event as "kind:text@rawStart,start,end".
class Recorder : public JsonEvents {
 public:
  std::vector<std::string> events;
  // While this is left empty, a member named "" would stop the read, so inputs meant to run to
  // their end must not contain one.
  std::string stopAtKey;

  bool null(const Span& s) override { return add("null", "", s); }
  bool boolean(bool v, const Span& s) override { return add("bool", v ? "true" : "false", s); }
  bool number(std::string_view t, const Span& s) override { return add("num", std::string(t), s); }
  bool string(std::string& v, const Span& s) override { return add("str", v, s); }
  // The event is added before the name is compared, so the key that stops the read is still the
  // last one recorded.
  bool key(std::string& v, const Span& s) override { return add("key", v, s) && v != stopAtKey; }
  bool startObject(const Span& s) override { return add("{", "", s); }
  bool endObject(const Span& s) override { return add("}", "", s); }
  bool startArray(const Span& s) override { return add("[", "", s); }
  bool endArray(const Span& s) override { return add("]", "", s); }
  // The offset has no link to any input, so seeing it in a result shows that the handler's error
  // came through unchanged.
  JsonError stopReason() const override { return JsonError("stopped by handler", 42); }

 private:
  bool add(const std::string& kind, const std::string& text, const Span& s) {
    events.push_back(kind + ":" + text + "@" + std::to_string(s.rawStart) + "," + std::to_string(s.start) + "," +
                     std::to_string(s.end));
    return true;
  }
};

struct SpanCase {
  std::string input;
  std::vector<std::string> events;
};

TEST(JsonReader, DeliversEveryValueWithItsSpan) {
  // In the second case the comma before the string sits at 5, so its raw capture begins at the
  // blank at 6, its text at the quote at 7, and it ends at 12. The escape takes two input bytes
  // but is recorded as one line feed. A closing event repeats the start offsets of its opening one
  // and differs only in the end.
  const std::vector<SpanCase> cases = {
      {R"({"a": 1})", {"{:@0,0,1", "key:a@1,1,4", "num:1@5,6,7", "}:@0,0,8"}},
      // the number's span ends where the digits do, before the separator the parser peeked at
      {R"([1,2 , "x\n"])", {"[:@0,0,1", "num:1@1,1,2", "num:2@3,3,4", "str:x\n@6,7,12", "]:@0,0,13"}},
      {" true ", {"bool:true@0,1,5"}},
      {"12", {"num:12@0,0,2"}},  // a number that ends the input
      {"\t-0.5e+3\n", {"num:-0.5e+3@0,1,8"}},
      {R"({"k":{"n":null},"m":-1.5e3})",
       {"{:@0,0,1", "key:k@1,1,4", "{:@5,5,6", "key:n@6,6,9", "null:@10,10,14", "}:@5,5,15", "key:m@16,16,19",
        "num:-1.5e3@20,20,26", "}:@0,0,27"}},
      {"{ \"a\\u0062\" :\n false }", {"{:@0,0,1", "key:ab@2,2,11", "bool:false@13,15,20", "}:@0,0,22"}},
      {"[[],{}]", {"[:@0,0,1", "[:@1,1,2", "]:@1,1,3", "{:@4,4,5", "}:@4,4,6", "]:@0,0,7"}},
  };
  for (const auto& c : cases) {
    Recorder r;
    auto done = readJson(c.input, r);
    // The streamed text is evaluated only when the assertion fails; calling error() on a
    // successful result would be undefined.
    ASSERT_TRUE(done.has_value()) << c.input << ": " << done.error().message();
    EXPECT_EQ(r.events, c.events) << c.input;
  }
}

TEST(JsonReader, RawAndTextViewsCutTheInput) {
  std::string input = R"({"a":  "v\"x" })";
  Recorder r;
  ASSERT_TRUE(readJson(input, r));
  // Built by hand: the colon is at 4, two blanks follow, and the escaped string runs from 7 up to
  // 13. The last check of this test ties these numbers to what the reader delivered.
  Span s{5, 7, 13};
  EXPECT_EQ(s.raw(input), R"(  "v\"x")");
  EXPECT_EQ(s.text(input), R"("v\"x")");
  EXPECT_EQ(r.events[2], "str:v\"x@5,7,13");
}

struct ErrorCase {
  std::string input;
  std::string message;
};

TEST(JsonReader, NamesWhatWasExpectedAndWhere) {
  // Offsets point at the token at fault, not at the byte where the parser gave up: a bad escape is
  // reported at the opening quote of its string. In [01] the number ends after the 0 by its
  // grammar, so the fault is the 1 at offset 2. In {"a":1,} the comma has been passed, so only a
  // name may follow, while {,} could still have closed.
  const std::vector<ErrorCase> cases = {
      {"", "unexpected end of input at offset 0"},
      {"   ", "unexpected end of input at offset 3"},
      {R"({"a":1 "b":2})", "expected '}' or ',' at offset 7"},
      {R"(["a" "b"])", "expected ']' or ',' at offset 5"},
      {R"([1x])", "expected ']' or ',' at offset 2"},
      {R"([01])", "expected ']' or ',' at offset 2"},
      {R"({"a":1)", "unexpected end of input at offset 6"},
      {R"(["abc)", "unexpected end of input at offset 5"},
      {R"({"a":)", "unexpected end of input at offset 5"},
      {"{} x", "expected end of input at offset 3"},
      {"{}{}", "expected end of input at offset 2"},
      {"\xEF\xBB\xBF{}", "byte-order mark not allowed at offset 0"},
      {R"({"a" 1})", "expected ':' at offset 5"},
      {R"({"a":})", "expected value at offset 5"},
      {R"({,})", "expected '\"' or '}' at offset 1"},
      {R"({"a":1,})", "expected '\"' at offset 7"},
      {R"([1,])", "expected value at offset 3"},
      {R"([tru])", "invalid literal at offset 1"},
      {R"(["a\q"])", "invalid string at offset 1"},
      {R"({"a\q":1})", "invalid string at offset 1"},
      {R"({"a":1,"b\q":1})", "invalid string at offset 7"},
      {"[\"a\x01\"]", "invalid string at offset 1"},
      {"[\"\xC3\x28\"]", "invalid string at offset 1"},  // ill-formed UTF-8
      {"1e999", "number out of range at offset 0"},
      {"[1, 1e999]", "number out of range at offset 4"},
      {R"({"a":-})", "invalid number at offset 5"},
  };
  for (const auto& c : cases) {
    Recorder r;
    auto done = readJson(c.input, r);
    // Must come before error() is called, and ends the whole test at the first input that is
    // wrongly accepted.
    ASSERT_FALSE(done.has_value()) << c.input;
    EXPECT_EQ(done.error().message(), c.message) << c.input;
  }
}

TEST(JsonReader, MessagesNeverQuoteTheInput) {
  // Each input reaches a different message: end of input, missing brace or comma, invalid string,
  // missing colon, expected value, invalid literal. A new input must contain the text searched for
  // below, or it proves nothing.
  const std::vector<std::string> inputs = {
      R"({"user":"value:hunter2-secret)", R"({"user":"value:hunter2-secret" x})", R"(["value:hunter2-secret\q"])",
      R"({"value:hunter2-secret" 1})", R"(value:hunter2-secret)", R"([tvalue:hunter2-secret])"};
  for (const auto& input : inputs) {
    JsonEventsBase h;
    auto done = readJson(input, h);
    ASSERT_FALSE(done.has_value()) << input;
    EXPECT_EQ(done.error().message().find("hunter2"), std::string::npos) << done.error().message();
  }
}

TEST(JsonReader, BoundsTheNesting) {
  // The default limit is 512 and is tested before a container is pushed, so the 512th bracket sees
  // 511 open ones and passes.
  for (std::size_t depth : {std::size_t{1}, std::size_t{511}, std::size_t{512}}) {
    std::string input = std::string(depth, '[') + std::string(depth, ']');
    JsonEventsBase h;
    EXPECT_TRUE(readJson(input, h).has_value()) << depth;
  }
  // The 513th bracket stands at offset 512. The far deeper input fails at the same place because
  // the read stops there.
  for (std::size_t depth : {std::size_t{513}, std::size_t{200000}}) {
    std::string input = std::string(depth, '[') + std::string(depth, ']');
    JsonEventsBase h;
    auto done = readJson(input, h);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message(), "nesting too deep at offset 512");
  }
  std::string objects;
  // Each round adds five bytes, so the fourth brace stands at offset 15 and is the first to exceed
  // a depth of 3. The text is otherwise well formed, leaving depth as the only possible fault.
  for (int i = 0; i < 4; ++i) objects += R"({"a":)";
  objects += "1}}}}";
  JsonEventsBase h;
  auto done = readJson(objects, h, ReadOptions{.maxDepth = 3});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), JsonError("nesting too deep", 15));
}

TEST(JsonReader, AHandlerMayStopTheRead) {
  Recorder r;
  r.stopAtKey = "stop";
  auto done = readJson(R"({"a":1,"stop":2,"c":3})", r);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(), "stopped by handler at offset 42");
  // The key is the last event, so neither its value nor the later member was delivered.
  EXPECT_EQ(r.events.back(), "key:stop@7,7,13");
}

}  // namespace
}  // namespace pelorand::util::json
