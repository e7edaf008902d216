/*
 * Checks how metadata documents become version listings and snapshot records, and which error
 * comes back when they cannot. Most tests parse an inline XML string, pass its root to a reader of
 * Pom and compare the outcome with a table of expected values or messages; the last test does the
 * same with documents read from disk. The tables fix the edge rules: which texts are trimmed,
 * which malformed values are ignored and which end the read. The snapshot tests also cover the
 * entry that is made up from version, timestamp and build number when the document lists none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorand/maven/pom.h"
#include "pelorand/util/xml/xml_parse.h"
#include "testing/temp_dir.h"

namespace pelorand::maven {
namespace {

using core::SnapshotVersion;
using util::DateTime;
using version::Version;

// Callers must pass well-formed XML, since the root is dereferenced after the check. EXPECT is
// used because the ASSERT macros return without a value and so do not compile in a function that
// returns one. The error is streamed only when the check fails.
util::Xml::NodePtr parse(const std::string& xml) {
  auto root = util::compatibility::xmlParseDom(xml);
  EXPECT_TRUE(root) << root.error();
  return *root;
}

std::vector<Version> versionsOf(std::initializer_list<const char*> texts) {
  std::vector<Version> out;
  for (const char* t : texts) out.emplace_back(t);
  return out;
}

// Each case compares a whole core::Versions, so a change in latest, release, the list or the date
// shows up even in cases named after another field.
TEST(PomVersions, ModuleLevelFiles) {
  struct Case {
    std::string name;
    std::string xml;
    core::Versions expected;
  };
  // In the namespace case, release is "1" because the prefixed element comes first, and latest is
  // "" although a second versioning element holds 9: only the first versioning is searched. In the
  // date cases the text must be exactly 14 digits, but 20241399999999 still passes, split into
  // year 2024, month 13 and 99 for the other four fields.
  const std::vector<Case> cases = {
      {"a full listing",
       "<metadata><groupId>org.example</groupId><artifactId>lib</artifactId><versioning>"
       "<latest>2.0</latest><release>1.9</release><versions><version>1.0</version><version>1.9</version>"
       "<version>2.0</version></versions><lastUpdated>20240301120506</lastUpdated></versioning></metadata>",
       core::Versions(Version("2.0"), Version("1.9"), versionsOf({"1.0", "1.9", "2.0"}), DateTime(2024, 3, 1, 12, 5, 6))},
      {"an empty versioning element", "<metadata><groupId>g</groupId><artifactId>a</artifactId><versioning/></metadata>",
       core::Versions(Version(""), Version(""), {}, std::nullopt)},
      {"latest without versions", "<metadata><groupId>g</groupId><artifactId>a</artifactId><versioning>"
                                  "<latest>2.0</latest></versioning></metadata>",
       core::Versions(Version("2.0"), Version(""), {}, std::nullopt)},
      {"empty version skipped, duplicates and order kept, texts untrimmed",
       "<metadata><groupId>g</groupId><artifactId>a</artifactId><versioning><latest> 2.0 </latest><versions>"
       "<version>1.0</version><version/><version>2.0</version><version>1.0</version><version><!--c-->3.0</version>"
       "</versions></versioning></metadata>",
       core::Versions(Version(" 2.0 "), Version(""), versionsOf({"1.0", "2.0", "1.0", "3.0"}), std::nullopt)},
      {"the first of repeated elements counts, namespaces are ignored",
       "<m:metadata xmlns:m='urn:m'><m:groupId>g</m:groupId><artifactId>a</artifactId><versioning>"
       "<m:release>1</m:release><release>2</release></versioning><versioning><latest>9</latest></versioning>"
       "</m:metadata>",
       core::Versions(Version(""), Version("1"), {}, std::nullopt)},
      {"13 digits are no date", "<metadata><groupId>g</groupId><artifactId>a</artifactId><versioning>"
                                "<lastUpdated>2024030112050</lastUpdated></versioning></metadata>",
       core::Versions(Version(""), Version(""), {}, std::nullopt)},
      {"a blank before 14 digits is no date", "<metadata><groupId>g</groupId><artifactId>a</artifactId><versioning>"
                                              "<lastUpdated> 20240301120506</lastUpdated></versioning></metadata>",
       core::Versions(Version(""), Version(""), {}, std::nullopt)},
      {"fields are not range checked", "<metadata><groupId>g</groupId><artifactId>a</artifactId><versioning>"
                                       "<lastUpdated>20241399999999</lastUpdated></versioning></metadata>",
       core::Versions(Version(""), Version(""), {}, DateTime(2024, 13, 99, 99, 99, 99))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = Pom::versions(*parse(c.xml));
    // Guards the dereference below. A failure leaves the test at once, so later cases do not run;
    // the trace above names the one that failed.
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, c.expected) << v->toString();
  }
}

// Runs both readers on the same documents and expects the same message from each, so their checks
// must stay in step. The document with no children at all proves the order: it lacks all three
// elements, yet only the missing Organization is reported. An empty groupId counts as missing.
TEST(PomVersions, RequiredElementsInOrder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<metadata><artifactId>a</artifactId><versioning><latest>1</latest></versioning></metadata>",
       "Organization not found"},
      {"<metadata><groupId/><artifactId>a</artifactId><versioning/></metadata>", "Organization not found"},
      {"<metadata><groupId>g</groupId><versioning/></metadata>", "Name not found"},
      {"<metadata><groupId>g</groupId><artifactId>a</artifactId></metadata>", "Versioning info not found in metadata"},
      {"<metadata/>", "Organization not found"},
  };
  for (const auto& [xml, error] : cases) {
    SCOPED_TRACE(xml);
    auto versions = Pom::versions(*parse(xml));
    ASSERT_FALSE(versions);
    EXPECT_EQ(versions.error(), error);
    // The message must match the one from the module reader above, although the two readers
    // perform these checks in separate code.
    auto snapshot = Pom::snapshotVersioning(*parse(xml));
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), error);
  }
}

// The arguments are raw XML fragments, inserted without escaping. The version goes directly under
// the root, where readVersion looks for it, while snapshot and rest go inside versioning.
std::string snapshotFile(const std::string& version, const std::string& snapshot, const std::string& rest = "") {
  return "<metadata><groupId>org.example</groupId><artifactId>lib</artifactId>" + version + "<versioning>" +
         snapshot + rest + "</versioning></metadata>";
}

TEST(PomSnapshotVersioning, GuessesAndListedEntries) {
  // The blanks are deliberate input: they have to be trimmed before the last eight characters are
  // dropped, or the guessed value would not start with "1.0-".
  const std::string v = "<version> 1.0-SNAPSHOT </version>";
  const std::string t = "20240301.120506";
  // Shared by the three cases whose build number is worth 7: "7", "007" and an Arabic-Indic seven.
  // The number is written back in plain decimal, so all three give the same value.
  const SnapshotVersion guess7{core::Classifier("*"), core::Extension("*"), Version("1.0-" + t + "-7"), std::nullopt};
  // Entries and build number are expected separately because neither follows from the other: a
  // document with listed entries still reports its build number, here 7, without a guess being
  // added.
  struct Case {
    std::string name;
    std::string xml;
    std::vector<SnapshotVersion> entries;
    std::optional<std::int32_t> buildNumber;
  };
  // The largest number has no timestamp, so "1.0-", an empty text, "-" and the number meet in a
  // double hyphen. "SNAPSHOT" is exactly eight characters long, so nothing of it remains and the
  // guess is "t-3", the same as with no version at all. "2.0.0-RC1-abcdefgh" loses "abcdefgh" and
  // becomes "2.0.0-RC1-t-1".
  const std::vector<Case> cases = {
      {"guessed entry", snapshotFile(v, "<snapshot><timestamp>" + t + "</timestamp><buildNumber>7</buildNumber></snapshot>"),
       {guess7}, 7},
      {"leading zeros vanish",
       snapshotFile(v, "<snapshot><timestamp>" + t + "</timestamp><buildNumber>007</buildNumber></snapshot>"), {guess7}, 7},
      {"non-ASCII decimal digits count by value",
       snapshotFile(v, "<snapshot><timestamp>" + t + "</timestamp><buildNumber>\xd9\xa7</buildNumber></snapshot>"),
       {guess7}, 7},
      {"a letter: no build number, no entry",
       snapshotFile(v, "<snapshot><timestamp>" + t + "</timestamp><buildNumber>7a</buildNumber></snapshot>"), {},
       std::nullopt},
      {"a leading blank: no build number",
       snapshotFile(v, "<snapshot><timestamp>" + t + "</timestamp><buildNumber> 7</buildNumber></snapshot>"), {},
       std::nullopt},
      {"an empty build number", snapshotFile(v, "<snapshot><buildNumber/></snapshot>"), {}, std::nullopt},
      {"the largest build number", snapshotFile(v, "<snapshot><buildNumber>2147483647</buildNumber></snapshot>"),
       {{core::Classifier("*"), core::Extension("*"), Version("1.0--2147483647"), std::nullopt}}, 2147483647},
      {"a listed entry wins over the guess",
       snapshotFile(v, "<snapshot><timestamp>" + t + "</timestamp><buildNumber>7</buildNumber></snapshot>",
                    "<snapshotVersions><snapshotVersion><classifier>sources</classifier><extension>jar</extension>"
                    "<value>1.0-x-1</value><updated>20240301120506</updated></snapshotVersion>"
                    "<snapshotVersion><value>1.0-x-2</value></snapshotVersion><snapshotVersion/>"
                    "</snapshotVersions>"),
       {{core::Classifier("sources"), core::Extension("jar"), Version("1.0-x-1"), DateTime(2024, 3, 1, 12, 5, 6)},
        {core::Classifier(""), core::Extension(""), Version("1.0-x-2"), std::nullopt},
        {core::Classifier(""), core::Extension(""), Version(""), std::nullopt}},
       7},
      {"without version the guess is timestamp and number",
       snapshotFile("", "<snapshot><timestamp>t</timestamp><buildNumber>3</buildNumber></snapshot>"),
       {{core::Classifier("*"), core::Extension("*"), Version("t-3"), std::nullopt}}, 3},
      {"a version of 8 characters or fewer goes whole",
       snapshotFile("<version>SNAPSHOT</version>", "<snapshot><timestamp>t</timestamp><buildNumber>3</buildNumber></snapshot>"),
       {{core::Classifier("*"), core::Extension("*"), Version("t-3"), std::nullopt}}, 3},
      {"the last 8 characters go whatever they are",
       snapshotFile("<version>2.0.0-RC1-abcdefgh</version>", "<snapshot><timestamp>t</timestamp><buildNumber>1</buildNumber></snapshot>"),
       {{core::Classifier("*"), core::Extension("*"), Version("2.0.0-RC1-t-1"), std::nullopt}}, 1},
      {"without snapshot nothing is guessed", snapshotFile(v, ""), {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Pom::snapshotVersioning(*parse(c.xml));
    ASSERT_TRUE(s) << s.error();
    // Entries are compared in order, and a mismatch prints the whole record, which shows whether
    // the timestamp or the version led to it.
    EXPECT_EQ(s->snapshotVersions, c.entries) << s->toString();
    EXPECT_EQ(s->buildNumber, c.buildNumber);
  }
}

// Pins which fields are trimmed. Of the padded texts in this document only the version loses its
// blanks; groupId, latest and timestamp keep theirs.
TEST(PomSnapshotVersioning, FieldsAsWritten) {
  auto s = Pom::snapshotVersioning(*parse(
      "<metadata><groupId> org.example </groupId><artifactId>lib</artifactId><version> 1.0-SNAPSHOT </version>"
      "<versioning><latest> 1.0-SNAPSHOT </latest><release>0.9</release><snapshot><timestamp> t </timestamp>"
      "<localCopy>true</localCopy></snapshot><lastUpdated>20240301120506</lastUpdated></versioning></metadata>"));
  ASSERT_TRUE(s) << s.error();
  // The padded groupId also has to get past the coordinate check, so surrounding blanks are not
  // among the things it refuses.
  EXPECT_EQ(s->module.organization().value(), " org.example ");  // not trimmed
  EXPECT_EQ(s->module.name().value(), "lib");
  EXPECT_TRUE(s->module.attributes().empty());
  // The same padded text stands in version and in latest, and the two lines here show the
  // difference: version is trimmed, latest is kept as written.
  EXPECT_EQ(s->version0.repr(), "1.0-SNAPSHOT");
  EXPECT_EQ(s->latest0.repr(), " 1.0-SNAPSHOT ");
  EXPECT_EQ(s->release0.repr(), "0.9");
  EXPECT_EQ(s->timestamp, " t ");
  EXPECT_EQ(s->localCopy, true);
  EXPECT_EQ(s->lastUpdated, DateTime(2024, 3, 1, 12, 5, 6));

  // Three outcomes: true, false and unset. Other case, a leading blank or an empty element means
  // unset, not false and not an error.
  const std::vector<std::pair<std::string, std::optional<bool>>> localCopies = {
      {"<localCopy>false</localCopy>", false}, {"<localCopy>TRUE</localCopy>", std::nullopt},
      {"<localCopy> true</localCopy>", std::nullopt}, {"<localCopy/>", std::nullopt}};
  for (const auto& [element, expected] : localCopies) {
    auto r = Pom::snapshotVersioning(*parse(snapshotFile("", "<snapshot>" + element + "</snapshot>")));
    ASSERT_TRUE(r) << element;
    EXPECT_EQ(r->localCopy, expected) << element;
  }

  // With versioning present but empty the read still succeeds. Timestamp and version come back as
  // empty texts, while build number and local copy are unset, and with no number there is no
  // guessed entry.
  auto bare = Pom::snapshotVersioning(*parse(snapshotFile("", "")));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->timestamp, "");
  EXPECT_EQ(bare->version0.repr(), "");
  EXPECT_FALSE(bare->buildNumber);
  EXPECT_FALSE(bare->localCopy);
  EXPECT_TRUE(bare->snapshotVersions.empty());
}

TEST(PomSnapshotVersioning, OrderlyErrorsForValuesTheRecordsCannotHold) {
  // 2147483648 is one above the limit and is caught at its last digit: 214748364 * 10 + 8. The
  // longer number has more digits than 64 bits can hold, so it also checks that the scan survives
  // the excess; the message quotes the text and not a computed value. The coordinate cases have a
  // versioning element, because its absence would be reported first.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {snapshotFile("", "<snapshot><buildNumber>2147483648</buildNumber></snapshot>"),
       "buildNumber 2147483648 is above 2147483647"},
      {snapshotFile("", "<snapshot><buildNumber>99999999999999999999999</buildNumber></snapshot>"),
       "buildNumber 99999999999999999999999 is above 2147483647"},
      {"<metadata><groupId>a/b</groupId><artifactId>lib</artifactId><versioning/></metadata>",
       "groupId a/b contains invalid '/'"},
      {"<metadata><groupId>g</groupId><artifactId>..</artifactId><versioning/></metadata>",
       "artifactId .. contains invalid '..'"},
  };
  for (const auto& [xml, error] : cases) {
    SCOPED_TRACE(xml);
    auto s = Pom::snapshotVersioning(*parse(xml));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), error);
  }
  // Too many digits followed by a letter is simply no build number.
  auto s = Pom::snapshotVersioning(*parse(snapshotFile("", "<snapshot><buildNumber>99999999999x</buildNumber></snapshot>")));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->buildNumber);
}

TEST(PomReadVersion, TrimsTheFirstVersionChild) {
  // Line breaks go along with blanks, and the second version element is ignored.
  EXPECT_EQ(Pom::readVersion(*parse("<p><version>\n 1.0 \n</version><version>2</version></p>")).repr(), "1.0");
  EXPECT_EQ(Pom::readVersion(*parse("<p><version/></p>")).repr(), "");
  EXPECT_EQ(Pom::readVersion(*parse("<p/>")).repr(), "");
}

}  // namespace
}  // namespace pelorand::maven

namespace pelorand::maven {
namespace {

// VORN_TESTDATA has to be defined for the build and name the directory that holds metadata/. The
// content goes through parse, so a malformed fixture fails there and not in the reader under test.
util::Xml::NodePtr fixture(const std::string& name) {
  return parse(testing_support::readFile(std::string(VORN_TESTDATA) + "/metadata/" + name));
}

TEST(PomMetadataFixtures, ReadIntoTheRecords) {
  auto module = Pom::versions(*fixture("module.xml"));
  ASSERT_TRUE(module) << module.error();
  // The repeated "1.0" is expected: the listing is neither sorted nor freed of duplicates.
  EXPECT_EQ(*module, core::Versions(Version("2.0"), Version("2.0"), versionsOf({"1.0", "2.0", "1.0"}),
                                    DateTime(2024, 3, 1, 12, 5, 6)));

  auto listed = Pom::snapshotVersioning(*fixture("snapshot.xml"));
  ASSERT_TRUE(listed) << listed.error();
  // The extra parentheses around the record are needed: the preprocessor does not treat braces as
  // grouping, so the commas inside would otherwise split it into more macro arguments. The empty
  // classifier and "sources", in place of "*", show that the entries come from the document and
  // were not guessed, although build number 7 is present.
  EXPECT_EQ(*listed, (core::SnapshotVersioning{
                         core::Module::apply(core::Organization("org.example"), core::ModuleName("lib")),
                         Version("1.0-SNAPSHOT"),
                         Version(""),
                         Version(""),
                         "20240301.120506",
                         7,
                         false,
                         DateTime(2024, 3, 1, 12, 5, 6),
                         {{core::Classifier(""), core::Extension("jar"), Version("1.0-20240301.120506-7"),
                           DateTime(2024, 3, 1, 12, 5, 6)},
                          {core::Classifier("sources"), core::Extension("jar"), Version("1.0-20240301.120506-7"),
                           std::nullopt}}}));

  auto guessed = Pom::snapshotVersioning(*fixture("guessed.xml"));
  ASSERT_TRUE(guessed) << guessed.error();
  // The "*" for classifier and extension marks a made-up entry, so this document must list no
  // entries of its own.
  EXPECT_EQ(guessed->snapshotVersions,
            (std::vector<SnapshotVersion>{{core::Classifier("*"), core::Extension("*"),
                                           Version("1.0-20240301.120506-7"), std::nullopt}}));

  // An oversized number fails the whole read instead of giving a record without a build number.
  auto large = Pom::snapshotVersioning(*fixture("large_build_number.xml"));
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error(), "buildNumber 2147483648 is above 2147483647");
}

}  // namespace
}  // namespace pelorand::maven
