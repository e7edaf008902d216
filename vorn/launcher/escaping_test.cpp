/*
 * Checks the quoting in both modes against fixed pairs, reads the quoted forms back to the
 * original text, and covers the unusual inputs that the reader accepts and those it rejects. Most
 * cases sit in tables walked by a loop, whose expectations print the row's text so that a failing
 * one can be found.
 */
#include "vorn/launcher/escaping.h"

#include <gtest/gtest.h>

namespace vorn::launcher {
namespace {

struct QuoteCase {
  std::string text;
  std::string unicode;  // quoted in unicode mode
  std::string plain;    // quoted otherwise
};

TEST(Escaping, Literalize) {
  // A text holding a NUL needs the explicit length, since construction from a C string would stop
  // there and give an empty text.
  const QuoteCase cases[] = {
      {"a\"b\\", R"("a\"b\\")", R"("a\"b\\")"},
      {"\t\b\f\n\r", R"("\t\b\f\n\r")", R"("\t\b\f\n\r")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")", R"("\u0001\u001f")"},
      {std::string("\0", 1), R"("\u0000")", R"("\u0000")"},
      {"\x7f", R"("\u007f")", "\"\x7f\""},
      {"\xc3\xa9", R"("\u00e9")", "\"\xc3\xa9\""},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
      {"/plain/path-1.jar", R"("/plain/path-1.jar")", R"("/plain/path-1.jar")"},
      {"", R"("")", R"("")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Escaping::literalize(c.text, true), c.unicode) << c.text;
    EXPECT_EQ(Escaping::literalize(c.text, false), c.plain) << c.text;
    // value() throws on an error result, so a form that is wrongly rejected ends the test here and
    // the later rows do not run.
    EXPECT_EQ(Escaping::unliteralize(c.unicode).value(), c.text) << c.unicode;
    EXPECT_EQ(Escaping::unliteralize(c.plain).value(), c.text) << c.plain;
  }
}

TEST(Escaping, UnliteralizeForms) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("a"b")", "a\"b"},             // an inner quote is copied
      {R"("\u00E9")", "\xc3\xa9"},      // upper-case hex digits
      {R"("\u+041")", "A"},             // a sign is read as a number reader does
      {R"("\u-001")", "\xef\xbf\xbf"},  // -1: the low 16 bits, U+FFFF
      {R"("\ud800")", "\xed\xa0\x80"},  // a lone surrogate survives
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Escaping::unliteralize(cases[i].first).value(), cases[i].second) << cases[i].first;
  }
  // The surrogate's three bytes must decode to 0xD800 again, not to U+FFFD, for the same escape to
  // come back.
  EXPECT_EQ(Escaping::literalize(Escaping::unliteralize(R"("\ud800")").value(), true), R"("\ud800")");
}

TEST(Escaping, UnliteralizeErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "Invalid input: not a properly quoted literalized string"},
      {"\"", "Invalid input: not a properly quoted literalized string"},
      {"\"abc", "Invalid input: not a properly quoted literalized string"},
      {"", "Invalid input: not a properly quoted literalized string"},
      {R"("abc\")", "Invalid escape at end of string"},
      {R"("\x")", "Unknown escape sequence: \\x"},
      {R"("\/")", "Unknown escape sequence: \\/"},
      {R"("\u12")", "Incomplete unicode escape"},
      {R"("\uzzzz")", "Invalid unicode escape: \\uzzzz"},
      {R"("\u+")", "Incomplete unicode escape"},
      {R"("\u12+4")", "Invalid unicode escape: \\u12+4"},
      {R"("\u+abc")", ""},
  };
  for (const auto& [input, message] : cases) {
    auto result = Escaping::unliteralize(input);
    // An empty message marks a form that must be accepted: "+abc" reads as 0xABC.
    if (message.empty()) {
      EXPECT_TRUE(result.has_value()) << input;
    } else {
      ASSERT_FALSE(result.has_value()) << input;
      EXPECT_EQ(result.error(), message) << input;
    }
  }
}

TEST(Escaping, RoundTripOfEveryCodeUnitClass) {
  std::string text;
  for (int c = 0; c < 0x80; ++c) text += static_cast<char>(c);
  // Adds U+0080, U+2028, U+FFFF and U+10FFFF: sequences of two, three, three and four bytes, the
  // last one a surrogate pair in UTF-16.
  text += "\xc2\x80\xe2\x80\xa8\xef\xbf\xbf\xf4\x8f\xbf\xbf";
  for (bool unicode : {true, false}) {
    const std::string quoted = Escaping::literalize(text, unicode);
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    EXPECT_EQ(Escaping::unliteralize(quoted).value(), text);
  }
  // Compared as unsigned because a plain char may be signed, and a byte from 0x80 up would then be
  // negative and pass.
  for (char c : Escaping::literalize(text, true)) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

}  // namespace
}  // namespace vorn::launcher
