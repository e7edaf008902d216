/*
 * Checks the parser on one text that packs in the syntax cases, then the lookup wrapper, then the
 * compiled-in build constants.
 */
#include "vorn/constants/properties.h"

#include <gtest/gtest.h>

#include "vorn/constants/build_info.h"

namespace vorn::constants {
namespace {

TEST(ParseProperties, Syntax) {
  const auto table = parseProperties(
      "# generated\n"
      "! also a comment\n"
      "  defaultJvmId=zulu\\:17.0.14\n"
      "spaced  =  value with spaces\n"
      "colon: v\n"
      "blank value\n"
      "empty=\n"
      "esc=a\\tb\\u00e9\\\\\n"
      "multi=one \\\n"
      "      two\r\n"
      "k\\=ey=v\n"
      "repeated=1\n"
      "repeated=2");
  // The escaped colon and equals sign stay in their parts, the continued line loses its indent,
  // and the last repeated value wins.
  const PropertiesTable expected = {
      {"defaultJvmId", "zulu:17.0.14"}, {"spaced", "value with spaces"}, {"colon", "v"},  {"blank", "value"},
      {"empty", ""},                    {"esc", "a\tb\xc3\xa9\\"},        {"multi", "one two"}, {"k=ey", "v"},
      {"repeated", "2"},
  };
  EXPECT_EQ(table, expected);
}

TEST(EmbeddedProperties, KeysAndMissingKeys) {
  static const unsigned char text[] = "a=1\nb = two\n";
  // The array ends in a zero octet that is not part of the text, hence the - 1.
  const EmbeddedProperties p(text, sizeof text - 1);
  EXPECT_EQ(p.get("a"), "1");
  EXPECT_EQ(p.get("b"), "two");
  EXPECT_EQ(p.get("c"), "");
  EXPECT_EQ(p.table().size(), 2u);
}

TEST(BuildInfo, CompiledInValues) {
  EXPECT_EQ(BuildInfo::vornVersion(), VORN_EXPECTED_VERSION);
  EXPECT_EQ(BuildInfo::vornBinPlatform(), "1");
  EXPECT_EQ(BuildInfo::buildInfoProperties().size(), 2u);
}

}  // namespace
}  // namespace vorn::constants
