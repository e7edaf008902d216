/*
 * Checks how index documents and download descriptors become values, using literals and generated
 * text, with no files or network. Most tests are tables of rows run through one loop, with the
 * row's name or input added to the failure text. They cover the two document forms, the member
 * limit, the wording of errors, descriptor parsing, and the equality, hash and text of the
 * records.
 */
#include <gtest/gtest.h>

#include <string>

#include "pelorand/jvm/jvm_index.h"
#include "pelorand/util/json/json_reader.h"

namespace pelorand::jvm {
namespace {

using cache::archive::ArchiveType;

// The value is pasted in as raw JSON, so a string must bring its own quotes. members(2, "null")
// gives {"v0":null,"v1":null}; with repeatOneName both members are called "same".
std::string members(int count, const std::string& value, bool repeatOneName = false) {
  std::string out = "{";
  for (int i = 0; i < count; ++i) {
    if (i) out += ",";
    out += "\"" + (repeatOneName ? std::string("same") : "v" + std::to_string(i)) + "\":" + value;
  }
  return out + "}";
}

// The rows put null, empty and wrongly typed values at different depths. In the duplicate row the
// second "a" empties the first one's map, so only "x" is left and "b" is gone.
TEST(JvmIndexDecodeTest, FullFormRulesAtEveryLevel) {
  const struct {
    std::string name, json;
    std::optional<JvmIndex::Content> expected;  // nothing: a decoding error
    std::string error = {};                     // when it must be this text
  } cases[] = {
      {"four levels",
       R"( {"linux": {"amd64": {"jdk@temurin": {"17.0.1": "tgz+https://x/a.tgz", "8": null}}}} )",
       JvmIndex::Content{{"linux", {{"amd64", {{"jdk@temurin", {{"17.0.1", "tgz+https://x/a.tgz"}, {"8", std::nullopt}}}}}}}}},
      {"document null", "null", JvmIndex::Content{}},
      {"document empty", " {} ", JvmIndex::Content{}},
      {"null and empty levels",
       R"({"linux": null, "darwin": {}, "windows": {"amd64": null, "arm": {"jdk@z": null, "jdk@y": {}}}})",
       JvmIndex::Content{{"linux", {}}, {"darwin", {}}, {"windows", {{"amd64", {}}, {"arm", {{"jdk@z", {}}, {"jdk@y", {}}}}}}}},
      {"last duplicate wins", R"({"a": {"b": {"c": {"1": "zip+u"}}}, "a": {"x": null}})",
       JvmIndex::Content{{"a", {{"x", {}}}}}},
      {"escaped names", R"({"l\u0069nux": {"a\"b": null}})", JvmIndex::Content{{"linux", {{"a\"b", {}}}}}},
      {"trailing text", R"({} x)", std::nullopt},
      {"two documents", R"({}{})", std::nullopt},
      {"unclosed object", R"({"a": null)", std::nullopt},
      {"missing comma", R"({"a": null "b": null})", std::nullopt, std::string(util::json::kExpectedObjectEnd)},
      {"array for an object", R"({"linux": []})", std::nullopt},
      {"array document", R"([])", std::nullopt},
      {"number for an object", R"({"linux": {"amd64": 3}})", std::nullopt},
      {"boolean for an object", R"({"linux": true})", std::nullopt},
      {"string for an object", R"({"linux": "x"})", std::nullopt},
      {"number leaf", R"({"a": {"b": {"c": {"1": 2}}}})", std::nullopt},
      {"object leaf", R"({"a": {"b": {"c": {"1": {}}}}})", std::nullopt},
      {"array leaf", R"({"a": {"b": {"c": {"1": ["zip+u"]}}}})", std::nullopt},
      {"empty input", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = JvmIndex::fromBytes(c.json);
    if (c.expected) {
      // An assertion, because the lines below read the value, which a failed decode does not have.
      // It ends the test, so later rows do not run.
      ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error();
      EXPECT_EQ(decoded->content(), *c.expected) << c.name;
      // The prefix comes from the form and not the content, so even a null document has it.
      EXPECT_EQ(decoded->jdkNamePrefix(), "jdk@") << c.name;
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.name;
      if (!c.error.empty()) {
        // Compared as a prefix only, so what the reader adds after the expected text does not
        // matter.
        EXPECT_EQ(decoded.error().substr(0, c.error.size()), c.error) << c.name;
      }
    }
  }
}

// Pins both sides of the limit, at the top level and in a version table. The row of repeats would
// store a single entry, yet it fails, because members read are counted and not entries kept.
TEST(JvmIndexDecodeTest, MemberLimitCountsRepeats) {
  const struct {
    std::string name, json;
    bool ok;
  } cases[] = {
      {"1024 at the top", members(1024, "null"), true},
      {"1025 at the top", members(1025, "null"), false},
      {"1025 repeats of one name", members(1025, "null", true), false},
      {"1024 leaves", R"({"a": {"b": {"c": )" + members(1024, "\"zip+u\"") + "}}}", true},
      {"1025 leaves", R"({"a": {"b": {"c": )" + members(1025, "\"zip+u\"") + "}}}", false},
      // The count is per object: two objects of 1000 are fine.
      {"two objects of 1000", R"({"a": )" + members(1000, "null") + R"(, "b": )" + members(1000, "null") + "}", true},
  };
  for (const auto& c : cases) {
    auto decoded = JvmIndex::fromBytes(c.json);
    EXPECT_EQ(decoded.has_value(), c.ok) << c.name;
    // The error may be read only if there is one. A document accepted by mistake has already been
    // reported by the check above.
    if (!c.ok && !decoded) {
      EXPECT_EQ(decoded.error().substr(0, util::json::kTooManyMapInserts.size()), util::json::kTooManyMapInserts)
          << c.name;
    }
  }
}

// The short form has two levels, so its names are bare and its prefix is empty. The platform comes
// from the arguments, not the document.
TEST(JvmIndexDecodeTest, ShortFormSitsUnderThePlatform) {
  auto index = JvmIndex::shortIndexFromBytes(R"({"temurin": {"17": "tgz+u"}, "zulu": null})", "linux", "arm64");
  ASSERT_TRUE(index.has_value()) << index.error();
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(index->content(),
            (JvmIndex::Content{{"linux", {{"arm64", {{"temurin", {{"17", "tgz+u"}}}, {"zulu", {}}}}}}}));
  EXPECT_EQ(index->jdkNamePrefix(), "");

  auto empty = JvmIndex::shortIndexFromBytes("null", "linux", "amd64");
  ASSERT_TRUE(empty.has_value());
  // A null document still gets its OS and architecture, with no names under them.
  EXPECT_EQ(empty->content(), (JvmIndex::Content{{"linux", {{"amd64", {}}}}}));

  // The leaf rule and the member limit hold here as in the full form: an object in place of a
  // descriptor fails, and so does the 1025th name.
  EXPECT_FALSE(JvmIndex::shortIndexFromBytes(R"({"temurin": {"17": {}}})", "linux", "amd64").has_value());
  EXPECT_FALSE(JvmIndex::shortIndexFromBytes(members(1025, "null"), "linux", "amd64").has_value());
}

// A number stands where an object is expected. Neither the member's name nor its value may show up
// in the message; the value starts at offset 17, so a reported offset cannot be mistaken for the
// 42.
TEST(JvmIndexDecodeTest, ErrorsNeverQuoteInput) {
  auto decoded = JvmIndex::fromBytes(R"({"secret-token": 42})");
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().find("secret"), std::string::npos) << decoded.error();
  EXPECT_EQ(decoded.error().find("42"), std::string::npos) << decoded.error();
}

// Comparing whole std::expected values checks the parsed pair or the exact error text in one step.
// The rows show that the split is at the first plus sign, that an empty URL passes, and that type
// names are case-sensitive.
TEST(JvmIndexDecodeTest, Descriptors) {
  using Parsed = std::expected<std::pair<ArchiveType, std::string>, std::string>;
  const struct {
    std::string descriptor;
    Parsed expected;
  } cases[] = {
      {"tgz+https://x/jdk.tar.gz", Parsed(std::pair{ArchiveType::Tgz, std::string("https://x/jdk.tar.gz")})},
      {"zip+https://x/a+b.zip", Parsed(std::pair{ArchiveType::Zip, std::string("https://x/a+b.zip")})},
      {"gz+", Parsed(std::pair{ArchiveType::Gzip, std::string()})},
      {"zip", std::unexpected(std::string("Malformed url descriptor 'zip'"))},
      {"", std::unexpected(std::string("Malformed url descriptor ''"))},
      {"+https://x", std::unexpected(std::string("Unrecognized archive type ''"))},
      {"Zip+https://x", std::unexpected(std::string("Unrecognized archive type 'Zip'"))},
      {"tar.gz+https://x", std::unexpected(std::string("Unrecognized archive type 'tar.gz'"))},
  };
  for (const auto& c : cases) EXPECT_EQ(JvmIndex::parseDescriptor(c.descriptor), c.expected) << c.descriptor;
}

// Equality takes in the prefix: an empty one differs from an absent one, although lookup treats
// them alike.
TEST(JvmIndexDecodeTest, RecordForms) {
  const JvmIndex a(JvmIndex::Content{{"linux", {}}}, "jdk@");
  EXPECT_EQ(a, JvmIndex(JvmIndex::Content{{"linux", {}}}, "jdk@"));
  EXPECT_NE(a, JvmIndex(JvmIndex::Content{{"linux", {}}}, ""));
  EXPECT_NE(a, JvmIndex(JvmIndex::Content{{"linux", {}}}, std::nullopt));
  // Equal records must hash alike. Unequal ones may collide, so no check asks for different
  // hashes.
  EXPECT_EQ(a.hashCode(), JvmIndex(JvmIndex::Content{{"linux", {}}}, "jdk@").hashCode());

  const JvmIndexEntry e("linux", "amd64", "temurin", "17", ArchiveType::Tgz, "https://x");
  EXPECT_EQ(e.toString(), "JvmIndexEntry(linux, amd64, temurin, 17, Tgz, https://x)");
  // Only the archive type differs here, so this fails if equality leaves that field out.
  EXPECT_NE(e, JvmIndexEntry("linux", "amd64", "temurin", "17", ArchiveType::Zip, "https://x"));
}

}  // namespace
}  // namespace pelorand::jvm
