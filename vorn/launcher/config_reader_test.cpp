/*
 * Checks how header values become setting texts, from single scalars and lists to a complete build
 * file. Most cases parse a header text directly; one goes through a temporary file to cover the
 * prefix removal as well. The error tests check for a fragment of the message, not the full
 * wording.
 */
#include "vorn/launcher/config_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace vorn::launcher {
namespace {

using ::testing::HasSubstr;
using Texts = std::vector<std::string>;

// One entry "k: <value>" per case: the text the setting gets.
TEST(ConfigReader, ScalarsFollowTheJsonSchema) {
  // Quoting decides the kind: 21.00 is a number and is rewritten as "21.0", while its quoted form
  // stays "21.00". The pairs 9999999.0 and 10000000.0, and 0.001 and 0.0001, lie on either side of
  // the limits where the "E" form begins.
  const std::pair<std::string, std::string> cases[] = {
      {"17", "17"},
      {"-5", "-5"},
      {"-0", "0"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"21.00", "21.0"},
      {"0.1", "0.1"},
      {"1.", "1.0"},
      {"-1.5e+3", "-1500.0"},
      {"1e5", "100000.0"},
      {"9999999.0", "9999999.0"},
      {"10000000.0", "1.0E7"},
      {"1.25E10", "1.25E10"},
      {"0.001", "0.001"},
      {"0.0001", "1.0E-4"},
      {"-0.0", "-0.0"},
      {"1e400", "Infinity"},
      {"true", "true"},
      {"false", "false"},
      {"'17'", "17"},
      {"\"21.00\"", "21.00"},
      {"!!str 21.00", "21.00"},
      // YAML 1.1 guesses that are plain texts here
      {"yes", "yes"},
      {"No", "No"},
      {"on", "on"},
      {"True", "True"},
      {"~", "~"},
      {"Null", "Null"},
      {"NULL", "NULL"},
      {"012", "012"},
      {"0x1F", "0x1F"},
      {"0o17", "0o17"},
      {"+1", "+1"},
      {"1_000", "1_000"},
      {".inf", ".inf"},
      {".5", ".5"},
      {"1e", "1e"},
      {"zulu:17.0.14", "zulu:17.0.14"},
      {"'null'", "null"},
  };
  for (const auto& [yaml, text] : cases) {
    auto header = ConfigReader::parseYaml("k: " + yaml);
    EXPECT_EQ(ConfigReader::settingTexts(header, "k"), Texts{text}) << yaml;
  }
}

TEST(ConfigReader, SettingValues) {
  // An empty result has several causes here: an empty list, a null value, a key that is absent or
  // differs in case, a top level that is not a map, and an empty document. In "vorn-opts:\nother:
  // Null" the word belongs to the next key and must not become the value.
  const std::pair<std::string, Texts> cases[] = {
      {"vorn-opts: [a, b]", {"a", "b"}},
      {"vorn-opts:\n  - -Dx=$HOME\n  - 'quoted'\n  - ~", {"-Dx=$HOME", "quoted", "~"}},
      {"vorn-opts: []", {}},
      {"vorn-opts: single", {"single"}},
      {"vorn-opts:", {}},
      {"vorn-opts: null", {}},
      {"vorn-opts:\nother: Null", {}},
      {"vorn-opts: {a: 1}", {"{a: 1}"}},
      {"other: [a]", {}},
      {"Vorn-opts: [a]", {}},
      {"- vorn-opts", {}},
      {"just text", {}},
      {"", {}},
      {"# only a comment", {}},
  };
  for (const auto& [yaml, texts] : cases) {
    EXPECT_EQ(ConfigReader::settingTexts(ConfigReader::parseYaml(yaml), "vorn-opts"), texts) << yaml;
  }
}

TEST(ConfigReader, ListElementsMustBeTexts) {
  // The bad element may stand first or after a valid text; either way the whole list is refused
  // and no partial result is returned.
  for (std::string yaml : {"vorn-opts: [a, 5]", "vorn-opts: [a, true]", "vorn-opts: [[a]]", "vorn-opts: [{a: b}]",
                           "vorn-opts: [a, null]", "vorn-opts: [1.5]"}) {
    try {
      ConfigReader::settingTexts(ConfigReader::parseYaml(yaml), "vorn-opts");
      ADD_FAILURE() << "accepted " << yaml;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("\"vorn-opts\" must be a text or a list of texts")) << yaml;
    }
  }
}

TEST(ConfigReader, ReadsTheHeaderOfABuildFile) {
  testing_support::TempDir dir;
  // Only "//| " is removed from each line, so "//|   - a" keeps the two spaces that indent the
  // list item.
  auto file = dir.write("build.vorn", "//| vorn-jvm-version: 17\n//| vorn-opts:\n//|   - a\nobject build\n");
  auto header = ConfigReader::readYaml(file, "build.vorn");
  EXPECT_EQ(ConfigReader::settingTexts(header, "vorn-jvm-version"), Texts{"17"});
  EXPECT_EQ(ConfigReader::settingTexts(header, "vorn-opts"), Texts{"a"});
}

TEST(ConfigReader, SyntaxErrorsCarryTheReadersMessage) {
  try {
    // The list is never closed, so the failure comes from the YAML reader during parsing, before
    // any setting is looked up.
    ConfigReader::parseYaml("vorn-opts: [a, b");
    ADD_FAILURE() << "no syntax error";
  } catch (const YAML::Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("line"));
  }
}

}  // namespace
}  // namespace vorn::launcher
