// The ASCII helpers: which bytes each class takes, and that nothing outside ASCII is
// lowered, folded or trimmed.
#include "pelorand/util/text/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pelorand::util::ascii {
namespace {

TEST(Ascii, CharacterClasses) {
  struct Case {
    char c;
    bool spaceOrControl, whitespace, spaceOrTab, lineBreak;
  };
  const Case cases[] = {
      {' ', true, true, true, false},      {'\t', true, true, true, false},   {'\n', true, true, false, true},
      {'\r', true, true, false, true},     {'\v', true, true, false, false},  {'\f', true, true, false, false},
      {'\0', true, false, false, false},   {'\x1f', true, false, false, false}, {'!', false, false, false, false},
      {'\x7f', false, false, false, false}, {'\xa0', false, false, false, false}, {'\xff', false, false, false, false},
  };
  for (const auto& c : cases) {
    const int code = static_cast<unsigned char>(c.c);
    EXPECT_EQ(isSpaceOrControl(c.c), c.spaceOrControl) << code;
    EXPECT_EQ(isWhitespace(c.c), c.whitespace) << code;
    EXPECT_EQ(isSpaceOrTab(c.c), c.spaceOrTab) << code;
    EXPECT_EQ(isLineBreak(c.c), c.lineBreak) << code;
  }
}

TEST(Ascii, LowerCaseAndComparison) {
  EXPECT_EQ(toLower("Windows 11 @[Z]"), "windows 11 @[z]");
  // UTF-8 of "İ" and "É": bytes above 0x7f stay as they are.
  EXPECT_EQ(toLower("\xc4\xb0\xc3\x89X"), "\xc4\xb0\xc3\x89x");
  EXPECT_EQ(toLower('@'), '@');
  EXPECT_EQ(toLower('['), '[');

  EXPECT_TRUE(equalsIgnoreCase("Content-Length", "content-LENGTH"));
  EXPECT_TRUE(equalsIgnoreCase("", ""));
  EXPECT_FALSE(equalsIgnoreCase("true", "true "));
  EXPECT_FALSE(equalsIgnoreCase("@", "`"));  // one apart from 'A' and 'a', not letters
  EXPECT_FALSE(equalsIgnoreCase("\xc3\x89", "\xc3\xa9"));
  EXPECT_TRUE(startsWithIgnoreCase("HTTPS://host/x", "https://"));
  EXPECT_FALSE(startsWithIgnoreCase("http", "https://"));
}

TEST(Ascii, Trimming) {
  EXPECT_EQ(trimSpaceAndControls(" \t\x01 1.0\r\n\x1f"), "1.0");
  EXPECT_EQ(trimSpaceAndControls("\xa0x\xa0"), "\xa0x\xa0");
  EXPECT_EQ(trimSpaceAndControls(" \n "), "");
  EXPECT_EQ(trimSpaceAndControls(""), "");
  EXPECT_EQ(trimSpaceAndControls("a b"), "a b");
  EXPECT_EQ(trimIf("\r\n x \r\n", isSpaceOrTab), "\r\n x \r\n");
  EXPECT_EQ(trimIf("\t x \t", isSpaceOrTab), "x");
  EXPECT_EQ(trimStartIf(" \tx \r\n", isSpaceOrTab), "x \r\n");
  EXPECT_EQ(trimEndIf(" \tx \r\n", isWhitespace), " \tx");
  // A view into the argument, not a copy.
  const std::string_view text = "  abc  ";
  EXPECT_EQ(trimSpaceAndControls(text).data(), text.data() + 2);
  static_assert(trimSpaceAndControls("  k ") == "k");
}

}  // namespace
}  // namespace pelorand::util::ascii
