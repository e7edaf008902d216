/*
 * Checks the joining of key names, the decoding of raw JSON by the plain kinds of key, the make-up
 * of entry errors and the printed names of the levels. Four constant keys, one per kind, are
 * shared by the tests; keys do not change once built, so the order of the tests does not matter.
 * Decoding is tested through outcome(), which flattens a value or an error to one text, so a
 * single table can serve keys of four value types.
 */
#include "brondel/config/key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brondel::config {
namespace {

const StringEntry kString{{"a"}, "s", SpecificationLevel::MUST, "a text"};
const StringListEntry kList{{"repositories"}, "default", SpecificationLevel::RESTRICTED, "a list"};
const BooleanEntry kBoolean{{}, "flag", SpecificationLevel::SHOULD, "a flag"};
// This prefix and name are part of an expected result: the malformed password row quotes
// "github.token".
const PasswordEntry kPassword{{"github"}, "token", SpecificationLevel::EXPERIMENTAL, "a token"};

TEST(Key, FullNameJoinsPrefixAndName) {
  struct Case {
    std::vector<std::string> prefix;
    std::string name;
    std::string full;
  };
  // An empty prefix adds no leading dot, and a dot inside a name is kept, so the last row reads as
  // if it had the prefix "java" though its prefix is empty.
  const std::vector<Case> cases = {
      {{"repositories"}, "default", "repositories.default"},
      {{}, "interactive", "interactive"},
      {{"a", "b"}, "c", "a.b.c"},
      {{}, "java.properties", "java.properties"},
  };
  for (const auto& c : cases) {
    BooleanEntry key(c.prefix, c.name, SpecificationLevel::MUST, "");
    EXPECT_EQ(key.fullName(), c.full);
    EXPECT_EQ(key.name(), c.name);
    EXPECT_EQ(key.prefix(), c.prefix);
  }
}

// The outcome of a parse as one text: the value, or the entry error with its cause.
template <class T>
std::string outcome(const Key<T>& key, std::string_view json) {
  // The call goes through the Key<T> base to the override of the key passed in. T picks the branch
  // below at compile time; a new value type falls to the list branch and must be a range of
  // strings to compile.
  auto v = key.parse(json);
  if (!v) return "error: " + v.error().describe();
  if constexpr (std::is_same_v<T, bool>) {
    return *v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "text: " + *v;
  } else if constexpr (std::is_same_v<T, PasswordOption>) {
    // A plain value prints as Value(****), so the password rows check the kind of option but not
    // the secret itself.
    return v->toString();
  } else {
    std::string out = "list:";
    for (const auto& e : *v) out += " [" + e + "]";
    return out;
  }
}

TEST(Key, PlainKindsDecodeTheirJsonShapes) {
  struct Case {
    std::string kind;
    std::string json;
    std::string result;
  };
  // Offsets count from 0 in the raw entry: in ["a", 1] the 1 stands at 6. For a string, null gives
  // "expected '"'" while 12 gives "expected '"' or null", since only null is caught before the
  // reader's own check. Text after the value, as in "a" "b", is refused by the whole read in
  // decodeWhole, before the codec runs.
  const std::vector<Case> cases = {
      {"string", R"("abc")", "text: abc"},
      {"string", R"(  "a\u0062\n")", "text: ab\n"},
      {"string", "null", "error: Error parsing config JSON: expected '\"' at offset 0"},
      {"string", "12", "error: Error parsing config JSON: expected '\"' or null at offset 0"},
      {"string", R"("a" "b")", "error: Error parsing config JSON: expected end of input at offset 4"},
      {"list", R"(["a","b"])", "list: [a] [b]"},
      {"list", R"( ["b", "a", "b"] )", "list: [b] [a] [b]"},
      {"list", R"(["\u0061b"])", "list: [ab]"},
      {"list", "[]", "list:"},
      {"list", "null", "list:"},
      {"list", R"("central")", "error: Error parsing config JSON: expected '[' or null at offset 0"},
      {"list", R"(["a", 1])", "error: Error parsing config JSON: expected '\"' or null at offset 6"},
      {"list", R"(["a" "b"])", "error: Error parsing config JSON: expected ']' or ',' at offset 5"},
      {"list", R"(["a", null])", "error: Error parsing config JSON: expected '\"' at offset 6"},
      {"list", R"(["a", ["b"]])", "error: Error parsing config JSON: expected '\"' or null at offset 6"},
      {"list", R"(["a"] x)", "error: Error parsing config JSON: expected end of input at offset 6"},
      {"boolean", "true", "true"},
      {"boolean", " false", "false"},
      {"boolean", R"("true")", "error: Error parsing config JSON: illegal boolean at offset 0"},
      {"boolean", "null", "error: Error parsing config JSON: illegal boolean at offset 0"},
      {"boolean", "true,", "error: Error parsing config JSON: expected end of input at offset 4"},
      {"boolean", "", "error: Error parsing config JSON: unexpected end of input at offset 0"},
      {"password", R"("value:s3")", "Value(****)"},
      {"password", R"("env:TOKEN")", "Env(TOKEN)"},
      {"password", R"("command:[\"a\", \"b c\"]")", "Command(List(a, b c))"},
      {"password", R"("s3")",
       "error: Malformed entry github.token, Malformed password value (expected \"value:password\")"},
      {"password", "[]", "error: Error parsing config JSON: expected '\"' or null at offset 0"},
  };
  for (const auto& c : cases) {
    // A kind that matches none of the three names falls through to kPassword.
    std::string got = c.kind == "string"   ? outcome(kString, c.json)
                      : c.kind == "list"   ? outcome(kList, c.json)
                      : c.kind == "boolean" ? outcome(kBoolean, c.json)
                                            : outcome(kPassword, c.json);
    EXPECT_EQ(got, c.result) << c.kind << " " << c.json;
  }
}

TEST(Key, EntryErrorsCarryTheirKindAndCause) {
  // error() may be called only on a failed parse; a string where a list belongs makes sure of
  // that.
  auto e = kList.parse(R"("x")").error();
  EXPECT_EQ(e.kind(), EntryError::Kind::JsonReaderError);
  EXPECT_EQ(e.message(), "Error parsing config JSON");
  // ASSERT ends the test here when there is no cause, since the next line dereferences it.
  ASSERT_TRUE(e.cause().has_value());
  EXPECT_EQ(e.cause()->expected(), "expected '[' or null");

  // A malformed entry has no reader error behind it: its problems go into the message in the order
  // given, joined by ", ", and cause() stays empty.
  auto m = EntryError::malformedEntry("repositories.credentials", {"first problem", "second problem"});
  EXPECT_EQ(m.kind(), EntryError::Kind::MalformedEntry);
  EXPECT_EQ(m.message(), "Malformed entry repositories.credentials, first problem, second problem");
  EXPECT_FALSE(m.cause().has_value());
}

TEST(Key, LevelsPrintTheirNames) {
  EXPECT_EQ(toString(SpecificationLevel::MUST), "MUST");
  EXPECT_EQ(toString(SpecificationLevel::SHOULD), "SHOULD");
  EXPECT_EQ(toString(SpecificationLevel::IMPLEMENTATION), "IMPLEMENTATION");
  EXPECT_EQ(toString(SpecificationLevel::RESTRICTED), "RESTRICTED");
  EXPECT_EQ(toString(SpecificationLevel::EXPERIMENTAL), "EXPERIMENTAL");
}

}  // namespace
}  // namespace brondel::config
