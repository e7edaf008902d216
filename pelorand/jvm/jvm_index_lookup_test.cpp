/*
 * Checks how JvmIndex::lookup turns a name, a version request and a platform into index entries or
 * an error text. The indexes are built in memory from plain version lists, and the URLs are only
 * text, so nothing is downloaded. Most checks go through `versions`, which reduces the entries to
 * their version strings, in the order returned, so that successes and failures can be compared as
 * one Outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorand/jvm/jvm_index.h"

namespace pelorand::jvm {
namespace {

// An index whose tables sit under linux/amd64, name keys with `prefix`.
JvmIndex indexOf(std::map<std::string, JvmIndex::VersionTable> tables, std::string prefix = "") {
  JvmIndex::NameMap names;
  // The prefix becomes part of the key, so "jdk@" and "temurin" are stored as "jdk@temurin".
  for (auto& [name, table] : tables) names[prefix + name] = std::move(table);
  // darwin is listed without architectures, so a lookup there fails on the architecture, while an
  // unlisted OS fails earlier, on the OS itself.
  return JvmIndex(JvmIndex::Content{{"linux", {{"amd64", std::move(names)}}}, {"darwin", {}}}, std::move(prefix));
}

std::string url(const std::string& v) { return "https://jdk.example/" + v + ".tgz"; }
JvmIndex::VersionTable table(const std::vector<std::string>& versions) {
  JvmIndex::VersionTable t;
  // A descriptor is the archive type, a '+', then the URL.
  for (const auto& v : versions) t[v] = "tgz+" + url(v);
  return t;
}

using Outcome = std::expected<std::vector<std::string>, std::string>;  // the versions found, or the error

Outcome versions(const JvmIndex& index, const std::string& name, const std::string& version,
                 const std::string& os = "linux", const std::string& arch = "amd64") {
  auto found = index.lookup(name, version, os, arch);
  if (!found) return std::unexpected(found.error());
  std::vector<std::string> out;
  for (const auto& e : *found) {
    // The entry's URL must come back without the "tgz+" part, and its name as requested, without
    // the index prefix. These checks are non-fatal, so the version list is still compared after a
    // mismatch.
    EXPECT_EQ(e.url(), url(e.version()));
    EXPECT_EQ(e.name(), name);
    EXPECT_EQ(e.os(), os);
    out.push_back(e.version());
  }
  return out;
}

Outcome ok(std::vector<std::string> v) { return Outcome(std::move(v)); }
Outcome err(std::string e) { return std::unexpected(std::move(e)); }

TEST(JvmIndexLookupTest, VersionSelection) {
  // Expected lists are in version order: 1.8.0-292 comes before 1.11.0-11, although text order
  // would reverse them. "1", "1+" and "1.8.0-292" already fit an old-style table and are not
  // prefixed again, while "[1,)" is prefixed and stops being a valid interval. The empty table's
  // messages show that it is treated as old-style too.
  const JvmIndex index = indexOf({
      {"old", table({"1.8.0-292", "1.11.0-11"})},
      {"new", table({"17.0.2", "18", "17.0.1"})},
      {"pre", table({"17.0.1", "17.0.2-beta", "11", "21-ea"})},
      {"empty", table({})},
  });
  const struct {
    std::string name, version;
    Outcome expected;
  } cases[] = {
      // Old-style tables get "1." in front of the request, messages quote the prefixed text.
      {"old", "11", ok({"1.11.0-11"})},
      {"old", "8", ok({"1.8.0-292"})},
      {"old", "1.8.0-292", ok({"1.8.0-292"})},
      {"old", "1", ok({"1.8.0-292", "1.11.0-11"})},
      {"old", "1+", ok({"1.8.0-292", "1.11.0-11"})},
      {"old", "12", err("No old version matching '1.12' found")},
      {"old", "[1,)", err("Invalid version constraint '1.[1,)'")},
      {"old", "latest.release", err("No old version matching '1.latest.release' found")},
      // New-style tables: a bare version is a prefix, ranges select by their interval.
      {"new", "17", ok({"17.0.1", "17.0.2"})},
      {"new", "[17,18)", ok({"17.0.1", "17.0.2"})},
      {"new", "[1,)", ok({"17.0.1", "17.0.2", "18"})},
      {"new", "17+", ok({"17.0.1", "17.0.2"})},
      {"new", "18", ok({"18"})},
      {"new", "17.0.2", ok({"17.0.2"})},
      {"new", "19", err("No new version matching '19' found")},
      {"new", "[18,17]", err("Invalid version constraint '[18,17]'")},
      {"pre", "latest.stable", ok({"11", "17.0.1", "17.0.2-beta", "21-ea"})},
      {"pre", "latest.integration", ok({"11", "17.0.1", "17.0.2-beta", "21-ea"})},
      // An empty table: nothing to install is a failure, also for a latest selector.
      {"empty", "latest.release", err("No empty version matching '1.latest.release' found")},
      {"empty", "17", err("No empty version matching '1.17' found")},
      {"missing", "17", err("JVM missing not found")},
  };
  for (const auto& c : cases) EXPECT_EQ(versions(index, c.name, c.version), c.expected) << c.name << " " << c.version;
}

TEST(JvmIndexLookupTest, PlatformAndNamePrefix) {
  // Callers pass the bare name. "jdk@temurin" is not found although that very key exists, because
  // the index puts its own prefix in front, and the message quotes the name as given.
  const JvmIndex full = indexOf({{"temurin", table({"17.0.1"})}}, "jdk@");
  EXPECT_EQ(versions(full, "temurin", "17"), ok({"17.0.1"}));
  EXPECT_EQ(versions(full, "jdk@temurin", "17"), err("JVM jdk@temurin not found"));
  EXPECT_EQ(versions(full, "temurin", "17", "solaris"), err("No JVM found for OS solaris"));
  EXPECT_EQ(versions(full, "temurin", "17", "darwin", "arm64"), err("No JVM found for OS darwin and CPU architecture arm64"));
  EXPECT_EQ(versions(full, "temurin", "17", "linux", "arm"), err("No JVM found for OS linux and CPU architecture arm"));

  // An absent prefix puts nothing before the name.
  const JvmIndex bare(JvmIndex::Content{{"linux", {{"amd64", {{"temurin", table({"17"})}}}}}}, std::nullopt);
  EXPECT_EQ(versions(bare, "temurin", "17"), ok({"17"}));
}

TEST(JvmIndexLookupTest, DescriptorsOfTheCandidates) {
  // Descriptors are judged only for the versions a request selects. "17" selects 17.0.1, 17.0.2
  // and 17.0.3, and the bad 17.0.2 fails the whole lookup, while "17.0.1" alone succeeds beside
  // it.
  JvmIndex::VersionTable t = table({"17.0.1", "17.0.3"});
  t["17.0.2"] = "https://no-type";
  t["18"] = std::nullopt;
  t["19"] = "rar+https://x";
  const JvmIndex index = indexOf({{"t", t}});
  const struct {
    std::string version;
    Outcome expected;
  } cases[] = {
      {"17", err("Malformed url descriptor 'https://no-type'")},  // the bad one among good ones
      {"17.0.1", ok({"17.0.1"})},
      {"17.0.3", ok({"17.0.3"})},
      {"18", err("Malformed url descriptor 'null'")},
      {"19", err("Unrecognized archive type 'rar'")},
  };
  for (const auto& c : cases) EXPECT_EQ(versions(index, "t", c.version), c.expected) << c.version;

  // Asked directly, because `versions` drops the archive type.
  auto entries = index.lookup("t", "17.0.1", "linux", "amd64");
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->front().archiveType(), cache::archive::ArchiveType::Tgz);
}

TEST(JvmIndexLookupTest, AbsentPlatformIsTheDetectedOne) {
  const JvmIndex index = indexOf({{"temurin", table({"17.0.1"})}});
  // With no OS or architecture given, the lookup detects them, so this test needs a machine
  // detected as linux/amd64.
  auto found = index.lookup("temurin", "17");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->front().os(), "linux");
  EXPECT_EQ(found->front().architecture(), "amd64");
}

}  // namespace
}  // namespace pelorand::jvm
