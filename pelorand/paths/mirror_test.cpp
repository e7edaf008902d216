/*
 * Checks how mirror entries are read, from in-memory property text and from temporary files, and
 * how the file locations are chosen. The table cases go through the table overload of parse alone,
 * while the file cases also cover decoding and the wrapping of errors. The closing part supplies
 * sample records to the shared RecordContract suite, which then runs for Mirror too.
 */
#include "pelorand/paths/mirror.h"

#include <gtest/gtest.h>

#include "testing/record_contract.h"
#include "testing/temp_dir.h"

namespace pelorand::paths {
namespace {
namespace fs = std::filesystem;
using Sources = std::vector<std::string>;

// Calling value() on a failed parse throws, so the texts passed here must be well-formed
// properties.
util::Properties table(std::string_view text) { return util::parseProperties(text).value(); }

TEST(MirrorTest, Entries) {
  struct Case {
    const char* text;
    std::vector<Mirror> expected;
  };
  // The cases fix the edges of splitting: a space after ";" is kept, "/" leaves one empty source,
  // an empty ".from" leaves no sources, and an empty name before ".to" is accepted. An entry
  // without a ".to" key is ignored, even if it has the other two.
  const Case cases[] = {
      {"a.to=m/\na.from=r1/;r2\n", {Mirror::of({"r1", "r2"}, "m", "tree")}},
      {"a.to=m\na.from=r\na.type=maven\n", {Mirror::of({"r"}, "m", "maven")}},
      {"a.to=m\na.from=;r;;\n", {Mirror::of({"r"}, "m", "tree")}},
      {"a.to=m\na.from=/\n", {Mirror::of({""}, "m", "tree")}},
      {"a.to=m\na.from=\n", {Mirror::of({}, "m", "tree")}},
      {"a.to=\na.from=r1; r2\n", {Mirror::of({"r1", " r2"}, "", "tree")}},
      {".to=m\n.from=r\n.type=maven\n", {Mirror::of({"r"}, "m", "maven")}},
      {"b.from=r\nb.type=maven\n", {}},
      {"x.y.to=m\nx.y.from=r\nz.to=n\nz.from=s\n", {Mirror::of({"r"}, "m", "tree"), Mirror::of({"s"}, "n", "tree")}},
  };
  for (const auto& c : cases) {
    auto got = Mirror::parse(table(c.text));
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

TEST(MirrorTest, EntryErrors) {
  struct Case {
    const char* text;
    std::string message;
  };
  // Type names are case-sensitive, so "Maven" is refused. The last case has two faults and pins
  // which is reported first.
  const Case cases[] = {
      {"a.to=m\na.from=r\na.type=Maven\n", "Invalid value for property a.type"},
      {"a.to=m\n", "Property a.from not found"},
      {"a.to=m\na.type=bad\n", "Property a.from not found"},
  };
  for (const auto& c : cases) {
    auto got = Mirror::parse(table(c.text));
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_EQ(got.error().cause, std::nullopt);
  }
}

TEST(MirrorTest, Files) {
  testing_support::TempDir tmp("mirror");
  const auto bad = tmp.write("x/mirror.properties", "a.to=m\n");
  auto wrapped = Mirror::parse(bad);
  ASSERT_FALSE(wrapped.has_value());
  EXPECT_EQ(wrapped.error().message(), "Parsing " + bad.string());
  ASSERT_TRUE(wrapped.error().entry.has_value());
  // The outer message names only the file; the reason is found in the entry's cause.
  EXPECT_EQ(wrapped.error().entry->cause, "Property a.from not found");

  // Byte E9 is "é" in Latin-1 and must come out as the UTF-8 pair C3 A9, with the slash after it
  // removed.
  const auto latin = tmp.write("latin.properties", "a.to=http://m\xe9/\na.from=r\n");
  EXPECT_EQ(Mirror::parse(latin).value(), std::vector<Mirror>{Mirror::of({"r"}, "http://m\xc3\xa9", "tree")});

  // The escape has two hex digits instead of four, so the properties parser fails before entries
  // are looked at and entry stays unset.
  const auto escape = tmp.write("escape.properties", "a.to=\\u00\na.from=r\n");
  auto malformed = Mirror::parse(escape);
  ASSERT_FALSE(malformed.has_value());
  EXPECT_FALSE(malformed.error().entry.has_value());

  EXPECT_FALSE(Mirror::parse(tmp / "missing.properties").has_value());
}

TEST(MirrorTest, Locations) {
  using Files = std::vector<fs::path>;
  EXPECT_EQ(Mirror::defaultConfigFiles("", "/p/m.properties", {"/d1"}), Files{"/p/m.properties"});
  EXPECT_EQ(Mirror::defaultConfigFiles("/e", "/p", {"/d1"}), Files{"/e"});
  EXPECT_EQ(Mirror::defaultConfigFiles(std::nullopt, "", {"/d1", "/d2"}),
            (Files{"/d1/mirror.properties", "/d2/mirror.properties"}));
  // The empty first value is kept here, whereas the first check above skips it.
  EXPECT_EQ(Mirror::extraConfigFile("", "/p"), fs::path(""));
  EXPECT_EQ(Mirror::extraConfigFile(std::nullopt, "/p"), fs::path("/p"));
  EXPECT_EQ(Mirror::extraConfigFile(std::nullopt, std::nullopt), std::nullopt);
}

TEST(MirrorTest, Record) {
  EXPECT_EQ(Mirror::of({"a", "b"}, "c", "maven").toString(), "Mirror(from=List(a, b), to=c, type=maven)");
  EXPECT_EQ(Mirror::of({"a"}, "c", "tree").hashCode(), Mirror::of({"a"}, "c", "tree").hashCode());
  // The order of sources is part of equality.
  EXPECT_NE(Mirror::of({"a", "b"}, "c", "tree"), Mirror::of({"b", "a"}, "c", "tree"));
}

}  // namespace
}  // namespace pelorand::paths

// Each changed sample differs from base in exactly one field, so a comparison that ignored a field
// would treat one of them as equal to base. A new field in Mirror needs a further sample here.
template <>
struct testing_support::RecordSamples<pelorand::paths::Mirror> {
  using M = pelorand::paths::Mirror;
  static M base() { return M::of({"a", "b"}, "c", "maven"); }
  static std::vector<M> changed() {
    return {M::of({"b", "a"}, "c", "maven"), M::of({"a", "b"}, "d", "maven"), M::of({"a", "b"}, "c", "tree")};
  }
};

namespace testing_support {
using MirrorEntryRecords = ::testing::Types<pelorand::paths::Mirror>;
// Must stay below the RecordSamples specialization, which has to be declared before its first use
// instantiates the template.
INSTANTIATE_TYPED_TEST_SUITE_P(MirrorEntries, RecordContract, MirrorEntryRecords);
}  // namespace testing_support
