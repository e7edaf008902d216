/*
 * Checks how texts split into items, which separator is reported before each one, how single
 * UTF-16 units are classified and which inputs a big number refuses. The main table reads the
 * items through Version::items and compares them in printed form, so one row fixes the kind, value
 * and order of the items at once. Separators do not show in that form, so they are checked
 * separately through VersionTokenizer::apply.
 */
#include "pelorand/version/version_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorand/version/rich_char.h"
#include "pelorand/version/version.h"

namespace pelorand::version {
namespace {

// The printed form names the kind, so Number(1) and BigNumber(1) stay distinct here even though
// they rank alike.
std::string describe(std::string_view text) {
  std::string out;
  for (const VersionItem& item : Version::items(text)) {
    if (!out.empty()) out += ", ";
    out += item.toString();
  }
  return out;
}

struct TokenCase {
  std::string text;
  std::string items;
};

TEST(VersionTokenizer, SplitsTextsIntoItems) {
  // A change of character class starts a new item without any separator: "1.0a1" gives 1, 0, a and
  // 1. In "1.-" the dot is followed at once by another separator, which yields a zero, and the end
  // of the text after the hyphen yields a second one. In "1.+" the plus sign does double duty: it
  // makes the part after the dot Max and then opens empty build metadata. Nine digits still give a
  // Number, ten a BigNumber, whatever their value.
  const std::vector<TokenCase> cases = {
      {"", "Number(0)"},
      {"1.0", "Number(1), Number(0)"},
      {"1.0-RC1", "Number(1), Number(0), Tag(rc), Number(1)"},
      {"2.13.0-M3", "Number(2), Number(13), Number(0), Tag(m), Number(3)"},
      {"1.0a1", "Number(1), Number(0), Tag(a), Number(1)"},
      {"1..2", "Number(1), Number(0), Number(2)"},
      {"1-", "Number(1), Number(0)"},
      {"-1", "Number(0), Number(1)"},
      {".5", "Number(0), Number(5)"},
      {"0001", "Number(1)"},
      {"1.999999999", "Number(1), Number(999999999)"},
      {"1.1000000000", "Number(1), BigNumber(1000000000)"},
      {"1.x", "Number(1), Max"},
      {"1.X", "Number(1), Max"},
      {"1-x", "Number(1), Tag(x)"},
      {"x", "Tag(x)"},
      {"1.*", "Number(1), Max"},
      {"1.**", "Number(1), Tag(**)"},
      {"1-*", "Number(1), Tag(*)"},
      {"1.+", "Number(1), Max, BuildMetadata()"},
      {"1+", "Number(1), BuildMetadata()"},
      {"+", "Number(0), BuildMetadata()"},
      {"1.0+Build.5", "Number(1), Number(0), BuildMetadata(Build.5)"},
      {"1.0-min", "Number(1), Number(0), Min"},
      {"MAX", "Max"},
      {"1.0~beta", "Number(1), Number(0), Tag(~), Tag(beta)"},
      {"1.0 final", "Number(1), Number(0), Tag( ), Tag(final)"},
      // Edge cases.
      {".", "Number(0), Number(0)"},
      {"-", "Number(0), Number(0)"},
      {"_", "Number(0), Number(0)"},
      {"MIN", "Min"},
      {"Min", "Min"},
      {"min", "Min"},
      {"123456789", "Number(123456789)"},
      {"1234567890", "BigNumber(1234567890)"},
      {"0000000001", "BigNumber(1)"},
      {"99999999999999999999999", "BigNumber(99999999999999999999999)"},
      {"1.0+b.1-2", "Number(1), Number(0), BuildMetadata(b.1-2)"},
      {"1.0+B+x.Y", "Number(1), Number(0), BuildMetadata(B+x.Y)"},
      {" 1.0", "Tag( ), Number(1), Number(0)"},
      {"1_2", "Number(1), Number(2)"},
      {"1-2", "Number(1), Number(2)"},
      {"1.-", "Number(1), Number(0), Number(0)"},
      {"1.x.x", "Number(1), Max, Max"},
      {"1_x", "Number(1), Tag(x)"},
      {"1x", "Number(1), Tag(x)"},
      {"1.0.RELEASE", "Number(1), Number(0), Tag(release)"},
      {"1.0!", "Number(1), Number(0), Tag(!)"},
      // Arabic-Indic digits for 12.
      {"\u0661\u0662", "Number(12)"},
      // Devanagari digits, ten of them: a big number.
      {"\u0967\u0966\u0966\u0966\u0966\u0966\u0966\u0966\u0966\u0966",
       "BigNumber(1000000000)"},
      // MATHEMATICAL DOUBLE-STRUCK DIGIT ONE lies outside the BMP: class other.
      {"1.\U0001D7D9", "Number(1), Tag(\U0001D7D9)"},
      // Letters of other scripts, lower-cased with the full mapping.
      {"1.0-\u00C9T\u00C9", "Number(1), Number(0), Tag(\u00E9t\u00E9)"},
      {"\u0130", "Tag(i\u0307)"},                         // capital I with dot above
      {"I", "Tag(i)"},                                    // no Turkish dotless i
      {"\u039F\u03A3", "Tag(\u03BF\u03C2)"},              // final sigma
      {"\u03A3\u039F", "Tag(\u03C3\u03BF)"},              // sigma that is not final
      {"1\u2163", "Number(1), Tag(\u2173)"},              // ROMAN NUMERAL FOUR (Nl) is other
      // A letter outside the BMP is other and still lower-cased with its run.
      {"1-\U00010400", "Number(1), Tag(\U00010428)"},
      // Bytes that are not UTF-8 are characters of class other, kept as they are.
      {"1.\xff\xfe", "Number(1), Tag(\xff\xfe)"},
      {"1+\xff", "Number(1), BuildMetadata(\xff)"},
      {"1.\xc3", "Number(1), Tag(\xc3)"},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(describe(c.text), c.items) << "text [" << c.text << "]";
  }
}

TEST(VersionTokenizer, ReportsTheSeparatorBeforeEachItem) {
  using Sep = VersionTokenizer::Separator;
  // Uses each separator once. No separator stands between 4 and a, so that pair reports None, and
  // the dot in b.c is not reported because the plus sign has already claimed the rest of the text.
  VersionTokenizer::Result r = VersionTokenizer::apply("1.2-3_4a+b.c");
  EXPECT_EQ(r.first.toString(), "Number(1)");
  std::vector<std::string> rest;
  for (const auto& [sep, item] : r.rest) {
    // toString returns a string_view, which has to become a std::string before text can be
    // appended to it.
    rest.push_back(std::string(VersionTokenizer::toString(sep)) + " " + item.toString());
  }
  EXPECT_EQ(rest, (std::vector<std::string>{"Dot Number(2)", "Hyphen Number(3)",
                                            "Underscore Number(4)", "None Tag(a)",
                                            "Plus BuildMetadata(b.c)"}));
  // An empty text still yields its first item, a zero, but no pairs after it.
  EXPECT_TRUE(VersionTokenizer::apply("").rest.empty());
  EXPECT_EQ(VersionTokenizer::toString(Sep::None), "None");
}

TEST(RichChar, ClassifiesByGeneralCategory) {
  using compatibility::RichChar;
  // The functions take one UTF-16 unit at a time, so a character outside the BMP can only be
  // tested by a surrogate half.
  struct Case {
    char16_t unit;
    bool letter;
    bool digit;
  };
  // Only decimal digits (Nd) count as digits. A superscript two or a Roman numeral is neither
  // letter nor digit, so it ends a digit run and becomes part of a tag. A combining accent is no
  // letter either, so an accented letter written as base plus accent splits into two items.
  const std::vector<Case> cases = {
      {u'a', true, false},      {u'Z', true, false},      {u'7', false, true},
      {u'.', false, false},     {u' ', false, false},     {u'~', false, false},
      {u'\u00E9', true, false},  // é, Ll
      {u'\u01C5', true, false},  // Dž, Lt
      {u'\u02B0', true, false},  // modifier letter small h, Lm
      {u'\u4E2D', true, false},  // CJK, Lo
      {u'\u0663', false, true},  // Arabic-Indic three, Nd
      {u'\u00B2', false, false},  // superscript two, No
      {u'\u2163', false, false},  // Roman numeral four, Nl
      {u'\u0301', false, false},  // combining acute, Mn
      {char16_t(0xD835), false, false},  // high surrogate
  };
  for (const Case& c : cases) {
    // The cast to int makes a failure print the unit's number instead of a character.
    EXPECT_EQ(RichChar::letter(c.unit), c.letter) << int(c.unit);
    EXPECT_EQ(RichChar::digit(c.unit), c.digit) << int(c.unit);
    EXPECT_EQ(RichChar::letterOrDigit(c.unit), c.letter || c.digit) << int(c.unit);
  }
  EXPECT_EQ(RichChar::digitValue(u'\u0663'), 3);
  // The tokenizer asks for a value only after classifying a unit as a digit, so this -1 does not
  // enter its sums.
  EXPECT_EQ(RichChar::digitValue(u'x'), -1);
}

TEST(VersionItem, BigNumberRejectsNonDigits) {
  // At least one digit is required. Texts split by the tokenizer cannot cause this exception,
  // since it passes ten or more digits.
  EXPECT_THROW(VersionItem::bigNumber(""), std::invalid_argument);
  EXPECT_THROW(VersionItem::bigNumber("12a"), std::invalid_argument);
  // Stripping leading zeros has to leave one digit behind, so zero does not end up as an empty
  // number.
  EXPECT_EQ(VersionItem::bigNumber("000").toString(), "BigNumber(0)");
}

}  // namespace
}  // namespace pelorand::version
