/*
 * Checks the cursor's typed reads, raw captures, member limit and passing on of reader errors.
 * Cursors keep a view of their input, so each test uses a literal or a string that lives as long
 * as the cursor.
 */
#include "pelorand/util/json/json_cursor.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorand::util::json {
namespace {

JsonCursor cursorOf(std::string_view input) {
  auto c = JsonCursor::read(input);
  // Throwing makes the test fail, as a fatal assertion cannot be used in a function that returns a
  // value.
  if (!c) throw std::runtime_error(c.error().message());
  return std::move(*c);
}

TEST(JsonCursor, ReadsScalarsAndNamesTheUnexpectedToken) {
  auto c = cursorOf(R"([ "a\u0062", null, true, 1, {}])");
  ASSERT_TRUE(c.enterArray());
  EXPECT_EQ(c.readStringOrNull().value(), std::optional<std::string>("ab"));
  EXPECT_EQ(c.readStringOrNull().value(), std::nullopt);
  EXPECT_EQ(c.readBoolean().value(), true);
  // The failed read does not take the number at offset 25, so the next read reports the same
  // place.
  EXPECT_EQ(c.readStringOrNull().error().message(), "expected '\"' or null at offset 25");
  EXPECT_EQ(c.readBoolean().error().message(), "illegal boolean at offset 25");
  c.skipValue();
  EXPECT_EQ(c.peek(), TokenKind::BeginObject);
  c.skipValue();
  EXPECT_TRUE(c.leaveArray());
  EXPECT_EQ(c.peek(), TokenKind::End);
  // With no token left, the error stands at the input's length, 31.
  EXPECT_EQ(c.readBoolean().error().message(), "illegal boolean at offset 31");
}

TEST(JsonCursor, CapturesWholeValuesWithTheirLeadingSpace) {
  std::string input = R"({"a": [1, {"b": [2]}] , "c":	"x\n", "d" :{} })";
  auto c = cursorOf(input);
  ASSERT_TRUE(c.enterObject());
  EXPECT_EQ(c.nextMember().value(), std::optional<std::string>("a"));
  // The capture starts right after the colon and ends at the closing bracket, so the space before
  // the comma is left out.
  EXPECT_EQ(c.captureRaw(), R"( [1, {"b": [2]}])");
  EXPECT_EQ(c.nextMember().value(), std::optional<std::string>("c"));
  EXPECT_EQ(c.captureRaw(), "\t\"x\\n\"");
  EXPECT_EQ(c.nextMember().value(), std::optional<std::string>("d"));
  EXPECT_EQ(c.captureRaw(), "{}");
  EXPECT_EQ(c.nextMember().value(), std::nullopt);
  EXPECT_EQ(c.peek(), TokenKind::End);
}

TEST(JsonCursor, AnObjectHoldsAtMost1024Members) {
  for (int members : {1024, 1025}) {
    std::string input = "{";
    for (int i = 0; i < members; ++i) input += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":0";
    input += "}";
    auto c = cursorOf(input);
    ASSERT_TRUE(c.enterObject());
    std::optional<JsonError> failure;
    int read = 0;
    while (true) {
      auto m = c.nextMember();
      if (!m) {
        failure = m.error();
        break;
      }
      if (!*m) break;
      ++read;
      c.skipValue();
    }
    if (members == 1024) {
      EXPECT_FALSE(failure.has_value());
      EXPECT_EQ(read, 1024);
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->expected(), "too many map inserts");
      // Names count from m0, so the 1025th is m1024; adding 1 steps from the comma to its opening
      // quote.
      EXPECT_EQ(failure->offset(), input.rfind(",\"m1024\"") + 1);
    }
  }
}

TEST(JsonCursor, ReadErrorsComeFromTheReader) {
  // The whole text is read first, so no cursor comes back even though the first string is well
  // formed. The offset is that of the second string's quote, past the space at 4.
  auto c = JsonCursor::read(R"(["a" "b"])");
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message(), "expected ']' or ',' at offset 5");
}

}  // namespace
}  // namespace pelorand::util::json
