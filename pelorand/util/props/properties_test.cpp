/*
 * Feeds small texts to `parseProperties` and compares the entries, their order and the error
 * message; a last check covers the Latin-1 conversion.
 */
#include "pelorand/util/props/properties.h"

#include <gtest/gtest.h>

namespace pelorand::util {
namespace {

using Entries = std::vector<Properties::Entry>;

TEST(ParseProperties, Syntax) {
  // The text mixes LF, CR LF and a lone CR, and its last line has no ending. `odd` ends in two
  // backslashes, so `next` must remain an entry of its own.
  const auto table = parseProperties(
      "# generated\n"
      "! also a comment\n"
      "  defaultJvmId=zulu\\:17.0.14\n"
      "spaced  =  value with spaces  \n"
      "colon: v\n"
      "blank value\n"
      "empty=\n"
      "esc=a\\tb\\u00e9\\\\\n"
      "multi=one \\\n"
      "      two\r\n"
      "k\\=ey=v\n"
      "repeated=1\r"
      "odd=a\\\\\n"
      "next=b\n"
      "repeated=2");
  ASSERT_TRUE(table.has_value());
  // `repeated` keeps its first place, before `odd`, but has the value of the last line.
  const Entries expected = {
      {"defaultJvmId", "zulu:17.0.14"}, {"spaced", "value with spaces  "}, {"colon", "v"},
      {"blank", "value"},               {"empty", ""},                     {"esc", "a\tb\xc3\xa9\\"},
      {"multi", "one two"},             {"k=ey", "v"},                     {"repeated", "2"},
      {"odd", "a\\"},                   {"next", "b"},
  };
  EXPECT_EQ(table->entries(), expected);
  EXPECT_EQ(table->get("repeated"), "2");
  EXPECT_EQ(table->get("missing"), std::nullopt);
}

TEST(ParseProperties, UnicodeEscapes) {
  struct Case {
    std::string text;
    std::optional<std::string> value;
  };
  // No value means the parse must fail. A lone high surrogate is replaced and the `x` after it
  // kept; in the last case the key itself is faulty, as `=` is not a hexadecimal digit.
  const Case cases[] = {
      {"k=\\u0041\\u00e9", "A\xc3\xa9"},
      {"k=\\uD83D\\uDE00", "\xf0\x9f\x98\x80"},
      {"k=\\uD83Dx", "\xef\xbf\xbdx"},
      {"k=\\u12", std::nullopt},
      {"k=\\u12G4", std::nullopt},
      {"\\u00=v", std::nullopt},
  };
  for (const auto& c : cases) {
    auto table = parseProperties(c.text);
    if (c.value) {
      ASSERT_TRUE(table.has_value()) << c.text;
      EXPECT_EQ(table->get("k"), *c.value) << c.text;
    } else {
      ASSERT_FALSE(table.has_value()) << c.text;
      EXPECT_EQ(table.error().message(), "Malformed \\uxxxx encoding.");
    }
  }
}

TEST(ParseProperties, Latin1) { EXPECT_EQ(latin1ToUtf8("a\xe9\xff"), "a\xc3\xa9\xc3\xbf"); }

}  // namespace
}  // namespace pelorand::util
