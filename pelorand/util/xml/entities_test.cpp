/*
 * Tests the entity table, the scan for the next reference and the rewriting of whole texts. The
 * table is compared with a separate list of names and code points, from which keys, replacements
 * and decoded characters are worked out. Each name is also sent through `xmlParseDom`, so the test
 * covers the way from a named reference to the character in the tree. The scan and the rewrite are
 * then driven by case lists of text and expected result, and a last test checks that an unchanged
 * text keeps its buffer.
 */
#include "pelorand/util/xml/entities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorand/util/xml/xml_parse.h"

namespace pelorand::util {
namespace {

using compatibility::EntityPosition;
using compatibility::entityIdx;
using compatibility::substituteEntities;

// Holds the bare name and the number, so that the expected strings are computed rather than copied
// from the table under test.
struct NamedCodePoint {
  const char* name;
  char32_t codePoint;
};

// HTML 4's Latin-1 names without the six that hold digits (178, 179, 185, 188 to 190).
const std::vector<NamedCodePoint> kLatin1Names = {
    {"nbsp", 160}, {"iexcl", 161}, {"cent", 162}, {"pound", 163}, {"curren", 164}, {"yen", 165},
    {"brvbar", 166}, {"sect", 167}, {"uml", 168}, {"copy", 169}, {"ordf", 170}, {"laquo", 171},
    {"not", 172}, {"shy", 173}, {"reg", 174}, {"macr", 175}, {"deg", 176}, {"plusmn", 177},
    {"acute", 180}, {"micro", 181}, {"para", 182}, {"middot", 183}, {"cedil", 184},
    {"ordm", 186}, {"raquo", 187}, {"iquest", 191}, {"Agrave", 192}, {"Aacute", 193},
    {"Acirc", 194}, {"Atilde", 195}, {"Auml", 196}, {"Aring", 197}, {"AElig", 198},
    {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202}, {"Euml", 203},
    {"Igrave", 204}, {"Iacute", 205}, {"Icirc", 206}, {"Iuml", 207}, {"ETH", 208},
    {"Ntilde", 209}, {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212}, {"Otilde", 213},
    {"Ouml", 214}, {"times", 215}, {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218},
    {"Ucirc", 219}, {"Uuml", 220}, {"Yacute", 221}, {"THORN", 222}, {"szlig", 223},
    {"agrave", 224}, {"aacute", 225}, {"acirc", 226}, {"atilde", 227}, {"auml", 228},
    {"aring", 229}, {"aelig", 230}, {"ccedil", 231}, {"egrave", 232}, {"eacute", 233},
    {"ecirc", 234}, {"euml", 235}, {"igrave", 236}, {"iacute", 237}, {"icirc", 238},
    {"iuml", 239}, {"eth", 240}, {"ntilde", 241}, {"ograve", 242}, {"oacute", 243},
    {"ocirc", 244}, {"otilde", 245}, {"ouml", 246}, {"divide", 247}, {"oslash", 248},
    {"ugrave", 249}, {"uacute", 250}, {"ucirc", 251}, {"uuml", 252}, {"yacute", 253},
    {"thorn", 254}, {"yuml", 255},
};

// Encodes one or two bytes, which is enough below 0x800; the names above end at 255. For 233
// (0xE9) the lead byte is 0xC0 | 3 = 0xC3 and the second 0x80 | 0x29 = 0xA9.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(Entities, TableHoldsTheLatin1NamesInCodePointOrderAndEachRewritesAndDecodes) {
  const auto table = Entities::entities();
  // An assertion that ends the test, because the loop indexes `table` by positions of the other
  // list.
  ASSERT_EQ(table.size(), kLatin1Names.size());
  // Building the map drops repeated keys, so an equal size also shows that the names are distinct.
  ASSERT_EQ(Entities::map().size(), kLatin1Names.size());
  for (std::size_t i = 0; i < kLatin1Names.size(); ++i) {
    const auto& [name, codePoint] = kLatin1Names[i];
    const std::string key = "&" + std::string(name) + ";";
    const std::string replacement = "&#" + std::to_string(static_cast<unsigned>(codePoint)) + ";";
    SCOPED_TRACE(key);
    EXPECT_EQ(table[i].first, key);
    EXPECT_EQ(table[i].second, replacement);
    EXPECT_EQ(Entities::map().at(key), replacement);
    EXPECT_EQ(substituteEntities("x" + key + "y"), "x" + replacement + "y");

    auto root = compatibility::xmlParseDom("<a>" + key + "</a>");
    // The root is dereferenced next, so a parse error has to end the test here.
    ASSERT_TRUE(root.has_value()) << root.error();
    EXPECT_EQ((*root)->textContent(), utf8(codePoint));
  }
}

TEST(Entities, PredefinedXmlNamesAreNotInTheTable) {
  // These stay as written in the rewrite: turning "&lt;" into a bare '<' would change the markup.
  for (const char* key : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
    EXPECT_FALSE(Entities::map().contains(key)) << key;
  }
}

TEST(EntityIdx, FindsTheNextReference) {
  struct Case {
    const char* text;
    std::size_t from;
    std::optional<EntityPosition> expected;
  };
  // Positions are byte offsets, with `end` one past the ';': "a&b;c" has its '&' at 1 and its ';'
  // at 3, giving {1, 4}.
  const std::vector<Case> cases = {
      {"", 0, std::nullopt},
      {"plain", 0, std::nullopt},
      {"&nbsp;", 0, EntityPosition{0, 6}},
      {"a&b;c", 0, EntityPosition{1, 4}},
      {"a&b;c", 2, std::nullopt},                    // from past the '&'
      {"&;", 0, std::nullopt},                       // no letters
      {"& nbsp;", 0, std::nullopt},                  // a blank ends it
      {"&nbsp", 0, std::nullopt},                    // letters run to the end
      {"&#160;", 0, std::nullopt},                   // numeric references are not names
      {"&sup2;", 0, std::nullopt},                   // a digit ends the name
      {"&amp&nbsp;", 0, EntityPosition{4, 10}},      // resumes at the second '&'
      {"&&x;", 0, EntityPosition{1, 4}},
      {"&a;&b;", 3, EntityPosition{3, 6}},
      {"&\xC3\xA9;", 0, std::nullopt},               // only ASCII letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entityIdx(c.text, c.from), c.expected) << c.text << " from " << c.from;
  }
}

TEST(SubstituteEntities, RewritesKnownNamesAndCopiesEverythingElse) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    std::string expected;
  };
  // Names are matched by case, so "&EACUTE;" stays while "&Eacute;" changes. A mark is dropped
  // only at the very start and only once, so of two leading marks the second remains.
  const std::vector<Case> cases = {
      {"&amp;&lt;&gt;&quot;&apos;", "&amp;&lt;&gt;&quot;&apos;"},
      {"&Eacute;&eacute;&EACUTE;", "&#201;&#233;&EACUTE;"},
      {"&Agrave;&agrave;", "&#192;&#224;"},
      {"&sup2;&frac12;", "&sup2;&frac12;"},
      {"&nbsp &; & x &#160;", "&nbsp &; & x &#160;"},
      {"&amp&nbsp;", "&amp&#160;"},
      {"end &copy;", "end &#169;"},
      {"end &copy", "end &copy"},
      {"<![CDATA[&nbsp;]]><!-- &shy; --><a b='&deg;'/>", "<![CDATA[&#160;]]><!-- &#173; --><a b='&#176;'/>"},
      {"&unknown; &nbsp;", "&unknown; &#160;"},
      {bom + "<a/>", "<a/>"},
      {bom + "&nbsp;", "&#160;"},
      {bom, ""},
      {"a" + bom + "b", "a" + bom + "b"},
      {bom + bom + "x", bom + "x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(substituteEntities(c.text), c.expected) << c.text;
    // `xmlPreprocess` forwards to the same rewrite, so both must agree on each case.
    EXPECT_EQ(compatibility::xmlPreprocess(c.text), c.expected) << c.text;
  }
}

TEST(SubstituteEntities, TextWithoutMarkOrReferenceIsTheSameBuffer) {
  // Long enough to be stored on the heap in the usual `std::string` implementations, where a move
  // hands over the pointer. A short text kept inside the string object would change its address
  // when moved.
  std::string text(200, 'x');
  // The '&' makes the scan look closer, but a blank ends the letters, so no reference is found.
  text += "&amp no reference here";
  // Must be read before the move below, after which `text` no longer has a specified content.
  const char* before = text.data();
  EXPECT_FALSE(compatibility::substituteEntitiesIfNeeded(text).has_value());
  const std::string after = substituteEntities(std::move(text));
  EXPECT_EQ(after.data(), before);
}

}  // namespace
}  // namespace pelorand::util
