// The JVM cache: index lookups for the record's platform, installing the newest match
// through a real archive cache, finding installed JVMs, the Java home inside an unpacked
// archive, and the record itself.
#include "pelorand/jvm/jvm_cache.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "pelorand/jvm/jvm_channel.h"
#include "pelorand/jvm/jvm_test_support.h"
#include "testing/http_server.h"
#include "testing/record_contract.h"

namespace pelorand::jvm {
namespace {

namespace fs = std::filesystem;
using testing_support::JvmFixture;

std::string messageOf(const std::expected<fs::path, JvmError>& r) { return r ? "home " + r->string() : r.error().message(); }

// The installed home, failing the test on an error.
std::optional<fs::path> installed(const std::expected<std::optional<fs::path>, JvmError>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *r : std::nullopt;
}

TEST(JvmCacheTest, FinalDirectoryShapes) {
  JvmFixture fx;
  const struct {
    std::string name;
    std::vector<std::string> entries;  // a trailing "/" makes a folder
    std::string os;
    std::string expected;  // the home relative to the unpacked folder, or the message with "@" for its path
  } cases[] = {
      {"one folder and hidden entries", {"jdk/", ".hidden", ".dot/"}, "linux", "jdk"},
      {"only hidden entries", {".a", ".b/"}, "linux", "@ is empty (from u)"},
      {"nothing at all", {}, "linux", "@ is empty (from u)"},
      {"a folder and a file", {"jdk/", "README"}, "linux", "Unexpected content at the root of @ (from u): "},
      {"a single file", {"README"}, "linux", "@ does not contain a directory (from u)"},
      {"darwin with Contents/Home", {"jdk/Contents/Home/"}, "darwin", "jdk/Contents/Home"},
      {"darwin without it", {"jdk/Contents/"}, "darwin", "jdk"},
      {"linux never looks inside", {"jdk/Contents/Home/"}, "linux", "jdk"},
      {"darwin rule is exact", {"jdk/Contents/Home/"}, "Darwin", "jdk"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path unpacked = fx.dir / ("case" + std::to_string(n++));
    fs::create_directories(unpacked);
    for (const std::string& e : c.entries) {
      if (e.ends_with('/')) {
        fs::create_directories(unpacked / e);
      } else {
        std::ofstream(unpacked / e) << "x";
      }
    }
    auto got = fx.run(JvmCache::finalDirectory("u", unpacked, c.os));
    if (!c.expected.starts_with('@') && !c.expected.starts_with("Unexpected")) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, unpacked / c.expected);
      continue;
    }
    ASSERT_FALSE(got.has_value()) << *got;
    std::string expected = c.expected;
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, unpacked.string());
    if (auto* unexpected = got.error().as<UnexpectedContentInArchive>()) {
      // The names come in listing order.
      std::vector<std::string> names = unexpected->rootFileNames;
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"README", "jdk"}));
      EXPECT_TRUE(got.error().message().starts_with(expected)) << got.error().message();
      continue;
    }
    EXPECT_EQ(got.error().message(), expected);
  }
  // The one file of a single-file archive: the folder it lies in holds no directory.
  std::ofstream(fx.dir / "case0" / ".hidden") << "x";
  auto file = fx.run(JvmCache::finalDirectory("u.gz", fx.dir / "case0" / ".hidden", "linux"));
  ASSERT_FALSE(file.has_value());
  EXPECT_TRUE(file.error().is<NoDirectoryFoundInArchive>());
  EXPECT_EQ(file.error().message(), (fx.dir / "case0").string() + " does not contain a directory (from u.gz)");
}

TEST(JvmCacheTest, ErrorMessages) {
  const struct {
    JvmError error;
    std::string message;
  } cases[] = {
      {MalformedJvmId{"x y"}, "Malformed JVM id 'x y'"},
      {NoIndexSpecified{}, "No index specified"},
      {JvmNotFoundInIndex{"zulu:99", "No zulu version matching '99' found"},
       "JVM zulu:99 not found in index: No zulu version matching '99' found"},
      {EmptyArchive{"/c/a", "https://h/a.tgz"}, "/c/a is empty (from https://h/a.tgz)"},
      {NoDirectoryFoundInArchive{"/c/a", "https://h/a.gz"}, "/c/a does not contain a directory (from https://h/a.gz)"},
      {UnexpectedContentInArchive{"/c/a", "u", {"jdk", "README", "x"}},
       "Unexpected content at the root of /c/a (from u): jdk, README, x"},
      {InsecureArchiveUrl{"temurin:17", "http://user:secret@h/a.tgz"},
       "JVM temurin:17: the index names the archive URL http://****@h/a.tgz, which is neither https nor file:; "
       "refusing to download it"},
      {InsecureArchiveUrl{"", "http://user:secret@h/a.tgz"},
       "The JVM archive URL http://****@h/a.tgz is neither https nor file:; refusing to download it"},
      {NoSystemJvmFound{}, "No system JVM found"},
      {NoJvmCachePassed{}, "No JVM cache passed"},
      {cache::ArtifactError::notFound("/x"), cache::ArtifactError::notFound("/x").exceptionMessage()},
      {IndexError("outer", std::make_shared<IndexError>("inner")), "outer: caused by: inner"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
  EXPECT_STREQ(JvmException(NoIndexSpecified{}).what(), "No index specified");
}

TEST(JvmCacheTest, EntriesLookUpTheRecordsPlatformWithTheDefaults) {
  JvmFixture fx;
  const JvmIndex index = JvmFixture::index({
      {"temurin", {{"17.0.1", "tgz+u1"}, {"17.0.12", "tgz+u3"}, {"17.0.9", "tgz+u2"}, {"21.0.1", "tgz+u4"}}},
      {"zulu", {{"21", "zip+z1"}, {"21.0.2", "zip+z2"}, {"17", "zip+z0"}}},
      {"old", {{"1.8.0-292", "tgz+o1"}}},
  });
  const JvmCache jvms = fx.jvmCache(index);
  using Outcome = std::expected<std::vector<std::string>, std::string>;  // "name version" per entry, or why not
  const struct {
    std::string id;
    Outcome expected;
  } cases[] = {
      {"17", Outcome({"temurin 17.0.1", "temurin 17.0.9", "temurin 17.0.12"})},  // temurin, "17+"
      {"temurin", Outcome({"temurin 17.0.1", "temurin 17.0.9", "temurin 17.0.12", "temurin 21.0.1"})},
      {"zulu:21", Outcome({"zulu 21"})},  // "21" as written: the index holds that very key
      {"zulu:21+", Outcome({"zulu 21", "zulu 21.0.2"})},
      {"zulu@17", Outcome({"zulu 17"})},
      {"old:8", Outcome({"old 1.8.0-292"})},
      {"temurin:99", std::unexpected("No temurin version matching '99' found")},
      {"corretto:17", std::unexpected("JVM corretto not found")},
      {"temurin:", std::unexpected("No temurin version matching '' found")},
      {"@17", std::unexpected("JVM  not found")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto got = fx.run(jvms.entries(c.id));
    ASSERT_TRUE(got.has_value()) << got.error().message();
    if (!c.expected) {
      ASSERT_FALSE(got->has_value());
      EXPECT_EQ(got->error(), c.expected.error());
      continue;
    }
    ASSERT_TRUE(got->has_value()) << got->error();
    std::vector<std::string> found;
    for (const JvmIndexEntry& e : **got) {
      EXPECT_EQ(e.os(), "linux");
      EXPECT_EQ(e.architecture(), "amd64");
      found.push_back(e.name() + " " + e.version());
    }
    EXPECT_EQ(found, *c.expected);
  }

  // The record's platform, not the machine's: darwin/arm64 makes "zulu" the bare-version name.
  JvmIndex::Content content = index.content();
  content["darwin"]["arm64"] = content["linux"]["amd64"];
  const JvmCache mac = fx.jvmCache(JvmIndex(content, std::string("jdk@"))).withOs("darwin").withArchitecture("arm64");
  auto onMac = fx.run(mac.entries("21"));
  ASSERT_TRUE(onMac && *onMac);
  ASSERT_EQ((*onMac)->size(), 2u);
  EXPECT_EQ((*onMac)->back().name(), "zulu");
  EXPECT_EQ((*onMac)->back().os(), "darwin");
  auto noOs = fx.run(fx.jvmCache(index).withOs("windows").entries("17"));
  ASSERT_TRUE(noOs && !*noOs);
  EXPECT_EQ(noOs->error(), "No JVM found for OS windows");
}

TEST(JvmCacheTest, MalformedIdsMissingIndexAndIndexFailures) {
  JvmFixture fx;
  const JvmCache noIndex = fx.jvmCache(std::nullopt);
  const JvmCache withIndex = fx.jvmCache(JvmFixture::index({{"temurin", {{"17", "tgz+u"}}}}));
  for (const JvmCache* jvms : {&noIndex, &withIndex}) {
    // The id is parsed first, whether or not an index is set.
    auto malformed = fx.run(jvms->get("-17"));
    ASSERT_FALSE(malformed.has_value());
    EXPECT_TRUE(malformed.error().is<MalformedJvmId>());
    EXPECT_EQ(malformed.error().message(), "Malformed JVM id '-17'");
    auto installed = fx.run(jvms->getIfInstalled(""));
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(), "Malformed JVM id ''");
  }
  EXPECT_EQ(messageOf(fx.run(noIndex.get("17"))), "No index specified");
  EXPECT_EQ(messageOf(fx.run(withIndex.get("temurin:99"))),
            "JVM temurin:99 not found in index: No temurin version matching '99' found");
  auto notInstalled = fx.run(withIndex.getIfInstalled("zulu"));
  ASSERT_FALSE(notInstalled.has_value());
  EXPECT_EQ(notInstalled.error().message(), "JVM zulu not found in index: JVM zulu not found");

  // A failed index load is the failure, as a value or as the task's own error.
  const JvmCache failingLoad = noIndex.withIndex(JvmCache::IndexTask::point(std::unexpected(IndexError("No index found"))));
  auto loadError = fx.run(failingLoad.get("17"));
  ASSERT_FALSE(loadError.has_value());
  EXPECT_TRUE(loadError.error().is<IndexError>());
  EXPECT_EQ(loadError.error().message(), "No index found");
  int loads = 0;
  const JvmCache throwing = noIndex.withIndex(JvmCache::IndexTask::delay([&loads]() -> std::expected<JvmIndex, IndexError> {
    ++loads;
    throw std::runtime_error("index unreadable");
  }));
  EXPECT_THROW(fx.run(throwing.get("17")), std::runtime_error);
  // Every operation loads the index afresh.
  EXPECT_THROW(fx.run(throwing.getIfInstalled("17")), std::runtime_error);
  EXPECT_EQ(loads, 2);
}

TEST(JvmCacheTest, GetInstallsTheNewestAndGetIfInstalledFindsTheNewestInstalled) {
  JvmFixture fx;
  const std::string v1 = fx.jdk("17.0.1"), v9 = fx.jdk("17.0.9"), v12 = fx.jdk("17.0.12");
  // 17.0.1's URL tells no archive type, so checking whether it is installed would fail the
  // lookup: a pass shows that the walk stops at the first installed entry.
  const JvmIndex index = JvmFixture::index({{"temurin", {{"17.0.1", "tgz+" + v1 + "?"}, {"17.0.9", "tgz+" + v9},
                                                         {"17.0.12", "tgz+" + v12}}}});
  const JvmCache jvms = fx.jvmCache(index);
  const JvmCache clean = fx.jvmCache(JvmFixture::index({{"temurin", {{"17.0.1", "tgz+" + v1}, {"17.0.9", "tgz+" + v9}}}}));
  EXPECT_EQ(installed(fx.run(clean.getIfInstalled("17"))), std::nullopt);
  // With nothing installed every entry is checked, 17.0.1 last.
  auto reached = fx.run(jvms.getIfInstalled("17"));
  ASSERT_FALSE(reached.has_value());
  EXPECT_TRUE(reached.error().is<cache::ArtifactError>());
  EXPECT_NE(reached.error().message().find("Cannot get archive format from URL for " + v1 + "?"), std::string::npos)
      << reached.error().message();

  // Install 17.0.9 alone, through its entry.
  const std::optional<JvmIndexEntry> entry9 = [&]() -> std::optional<JvmIndexEntry> {
    auto found = fx.run(jvms.entries("temurin:17.0.9"));
    if (!found || !*found || (*found)->size() != 1) return std::nullopt;
    return (*found)->front();
  }();
  ASSERT_TRUE(entry9);
  auto home9 = fx.run(jvms.get(*entry9));
  ASSERT_TRUE(home9.has_value()) << home9.error().message();
  EXPECT_EQ(home9->filename(), "jdk-17.0.9");
  EXPECT_EQ(::testing_support::readFile(*home9 / "bin" / "java"), "#!/bin/sh\necho java 17.0.9\n");
  EXPECT_EQ(installed(fx.run(jvms.getIfInstalled("17"))), std::optional<fs::path>(*home9));
  EXPECT_EQ(installed(fx.run(clean.getIfInstalled("17"))), std::optional<fs::path>(*home9));

  // get takes the newest in the index, and from then on the newest installed is that one.
  auto home12 = fx.run(jvms.get("17"));
  ASSERT_TRUE(home12.has_value()) << home12.error().message();
  EXPECT_EQ(home12->filename(), "jdk-17.0.12");
  EXPECT_EQ(installed(fx.run(jvms.getIfInstalled("temurin"))), std::optional<fs::path>(*home12));
  EXPECT_EQ(installed(fx.run(jvms.getIfInstalled(*entry9))), std::optional<fs::path>(*home9));
}

TEST(JvmCacheTest, ArchiveUrlsMustBeHttpsOrFile) {
  const struct {
    std::string url;
    bool accepted;
  } cases[] = {
      {"https://h/jdk.tgz", true},  {"HTTPS://h/jdk.tgz", true}, {"file:/jdk.tgz", true},
      {"file:///jdk.tgz", true},    {"FILE:/jdk.tgz", true},     {"http://h/jdk.tgz", false},
      {"ftp://h/jdk.tgz", false},   {"jar:https://h/x", false},  {"httpsx://h", false},
      {"https:/h/jdk.tgz", false},  {"/jdk.tgz", false},         {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(JvmCache::acceptedArchiveUrl(c.url), c.accepted) << c.url;

  JvmFixture fx;
  fx.jdk("17.0.3");
  ::testing_support::TestHttpServer server;
  server.put("/jdk-17.0.3.tgz", {.body = ::testing_support::readFile(fx.dir / "jdk-17.0.3.tgz"),
                                 .lastModified = "Sat, 01 Jan 2000 00:00:00 GMT"});
  const std::string plain = server.url("/jdk-17.0.3.tgz");
  const JvmCache jvms = fx.jvmCache(JvmFixture::index({{"temurin", {{"17.0.3", "tgz+" + plain}}}}));
  auto refused = fx.run(jvms.get("17"));
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(refused.error().is<InsecureArchiveUrl>());
  EXPECT_NE(refused.error().message().find(plain), std::string::npos) << refused.error().message();

  // The same rule for a URL given as the id, or as an artifact, whoever names it; such a URL
  // is never taken for an installed JVM either.
  for (const std::string& id : {plain, plain + "?changing", "HTTP" + plain.substr(4)}) {
    SCOPED_TRACE(id);
    auto own = fx.run(jvms.get(id));
    ASSERT_FALSE(own.has_value());
    ASSERT_TRUE(own.error().is<InsecureArchiveUrl>()) << own.error().message();
    EXPECT_EQ(own.error().message(), "The JVM archive URL " + core::Artifact::fromUrl(id).url() +
                                         " is neither https nor file:; refusing to download it");
    EXPECT_EQ(installed(fx.run(jvms.getIfInstalled(id))), std::nullopt);
  }
  auto artifact = fx.run(jvms.get(core::Artifact::apply(plain)));
  ASSERT_FALSE(artifact.has_value());
  EXPECT_TRUE(artifact.error().is<InsecureArchiveUrl>()) << artifact.error().message();
  EXPECT_EQ(server.count("GET", "/jdk-17.0.3.tgz"), 0);
  EXPECT_FALSE(fs::exists(fx.dir / "archives"));
}

// A JDK archive whose folder, bin folder or java is a link that leaves the archive is refused
// when it is unpacked, naming the entry, and no Java home is handed out; links that stay
// inside, as real JDKs carry, still work.
TEST(JvmCacheTest, AJdkWhoseLinksLeaveItsFolderIsRefused) {
  JvmFixture fx;
  const fs::path outside = fx.dir / "outside";
  fs::create_directories(outside / "bin");
  std::ofstream(outside / "bin" / "java") << "#!/bin/sh\necho planted\n";
  const struct {
    std::string name;
    std::map<std::string, std::string> links;  // entry -> link text, beside a plain jdk/lib/real when jdk is a folder
    std::string refused;                       // the entry named, empty when it unpacks
  } cases[] = {
      {"jdk-absolute", {{"jdk", outside.string()}}, "jdk"},
      {"bin-absolute", {{"jdk/bin", (outside / "bin").string()}}, "jdk/bin"},
      {"java-absolute", {{"jdk/bin/java", (outside / "bin" / "java").string()}}, "jdk/bin/java"},
      {"bin-climbs", {{"jdk/bin", "../../../outside/bin"}}, "jdk/bin"},
      {"java-climbs", {{"jdk/bin/java", "../../x/../../outside/bin/java"}}, "jdk/bin/java"},
      {"java-inside", {{"jdk/bin/java", "../lib/real"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = fx.dir / ("src-" + c.name);
    fs::create_directories(src);
    if (!c.links.contains("jdk")) {
      fs::create_directories(src / "jdk" / "lib");
      std::ofstream(src / "jdk" / "lib" / "real") << "#!/bin/sh\necho real\n";
    }
    for (const auto& [entry, text] : c.links) {
      fs::create_directories((src / entry).parent_path());
      fs::create_symlink(text, src / entry);
    }
    const fs::path archive = fx.dir / (c.name + ".tgz");
    ASSERT_EQ(testing_support::sh("cd " + testing_support::quoted(src) + " && tar -czf " +
                                  testing_support::quoted(archive) + " jdk"),
              0);
    const std::string url = "file://" + archive.string();
    if (c.refused.empty()) {
      auto home = fx.run(fx.jvmCache(std::nullopt).get(url));
      ASSERT_TRUE(home.has_value()) << home.error().message();
      EXPECT_EQ(::testing_support::readFile(*home / "bin" / "java"), "#!/bin/sh\necho real\n");
      continue;
    }
    try {
      auto home = fx.run(fx.jvmCache(std::nullopt).get(url));
      ADD_FAILURE() << "unpacked: " << (home ? home->string() : home.error().message());
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("Entry " + c.refused + " is a symbolic link to " + c.links.at(c.refused) +
                                           ", which is outside the target directory"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(installed(fx.run(fx.jvmCache(std::nullopt).getIfInstalled(url))), std::nullopt);
  }
}

// An index entry's URL may reach into a nested archive; through a link of the unpacked tree
// (one that stays inside it, as the unpacking refuses any other) it is refused, naming the
// URL, and nothing where the link points is touched.
TEST(JvmCacheTest, AnIndexEntryNeverUnpacksThroughALinkOfTheTree) {
  JvmFixture fx;
  const fs::path src = fx.dir / "linked";
  fs::create_directories(src / "jdk");
  fs::create_directories(src / "other" / ".existing.zip");
  std::ofstream(src / "other" / ".existing.zip" / "keep.txt") << "keep";
  std::ofstream(fx.dir / "payload.txt") << "payload";
  ASSERT_EQ(testing_support::sh("cd " + testing_support::quoted(fx.dir.path()) + " && zip -q " +
                                testing_support::quoted(src / "other" / "existing.zip") + " payload.txt"),
            0);
  fs::create_symlink("../other", src / "jdk" / "lnk");
  ASSERT_EQ(testing_support::sh("cd " + testing_support::quoted(src) + " && tar -czf " +
                                testing_support::quoted(fx.dir / "jdk.tar.gz") + " jdk other"),
            0);
  const std::string archiveUrl = "file://" + (fx.dir / "jdk.tar.gz").string();
  const std::string url = archiveUrl + "!jdk/lnk/existing.zip!";
  const JvmCache jvms = fx.jvmCache(JvmFixture::index({{"temurin", {{"17.0.5", "zip+" + url}}}}));
  try {
    (void)fx.run(jvms.get("temurin:17.0.5"));
    ADD_FAILURE() << "unpacked through a link";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(url.substr(0, url.size() - 1)), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
  }
  const fs::path other = fx.archiveCache().localDir(core::Artifact::apply(archiveUrl))->folder / "other";
  EXPECT_EQ(::testing_support::readFile(other / ".existing.zip" / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(other / ".existing.zip.part"));
  EXPECT_FALSE(fs::exists(other / ".existing.zip.lock"));
}

TEST(JvmCacheTest, UrlIds) {
  JvmFixture fx;
  const JvmCache noIndex = fx.jvmCache(std::nullopt);
  const std::string url = fx.jdk("21.0.1");  // "file:/…"
  const std::string id = "file://" + url.substr(5);
  // Taken whole as a URL, without an index, even with "@" in it; "?changing" is cut off.
  auto home = fx.run(noIndex.get(id + "?changing"));
  ASSERT_TRUE(home.has_value()) << home.error().message();
  EXPECT_EQ(home->filename(), "jdk-21.0.1");
  EXPECT_EQ(installed(fx.run(noIndex.getIfInstalled(id))), std::optional<fs::path>(*home));
  auto missing = fx.run(noIndex.get("file://" + (fx.dir / "temurin@17" / "jdk.tgz").string()));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<cache::ArtifactError>()) << "fetched as a URL: " << missing.error().message();

  // The record's os still decides the darwin rule.
  const std::string mac = fx.archive("mac.tgz", {{"jdk.jdk/Contents/Home/bin/java", "x"}});
  const std::string macId = "file://" + mac.substr(5);
  auto linuxHome = fx.run(noIndex.get(macId));
  ASSERT_TRUE(linuxHome.has_value()) << linuxHome.error().message();
  EXPECT_EQ(linuxHome->filename(), "jdk.jdk");
  auto darwinHome = fx.run(noIndex.withOs("darwin").get(macId));
  ASSERT_TRUE(darwinHome.has_value()) << darwinHome.error().message();
  EXPECT_EQ(*darwinHome, *linuxHome / "Contents" / "Home");

  // A single compressed file holds no folder; several top-level entries are named.
  ASSERT_EQ(testing_support::sh("printf x | gzip > " + testing_support::quoted(fx.dir / "java.gz")), 0);
  auto single = fx.run(noIndex.get("file://" + (fx.dir / "java.gz").string()));
  ASSERT_FALSE(single.has_value());
  EXPECT_TRUE(single.error().is<NoDirectoryFoundInArchive>()) << single.error().message();
  EXPECT_TRUE(single.error().message().ends_with(" does not contain a directory (from file://" +
                                                 (fx.dir / "java.gz").string() + ")"))
      << single.error().message();
  const std::string loose = fx.archive("loose.tgz", {{"bin/java", "x"}, {"lib/x", "y"}});
  auto unexpected = fx.run(noIndex.get("file://" + loose.substr(5)));
  ASSERT_FALSE(unexpected.has_value());
  ASSERT_TRUE(unexpected.error().is<UnexpectedContentInArchive>()) << unexpected.error().message();
  EXPECT_EQ(unexpected.error().as<UnexpectedContentInArchive>()->rootFileNames.size(), 2u);

  // A URL the archive cache cannot map is a value too.
  auto unmapped = fx.run(noIndex.get(core::Artifact::apply("https://h/a/../jdk.tgz")));
  ASSERT_FALSE(unmapped.has_value());
  EXPECT_TRUE(unmapped.error().is<paths::LocalFileError>()) << unmapped.error().message();
}

TEST(JvmCacheTest, EntryArtifactsAreChangingForSnapshots) {
  const struct {
    std::string version;
    bool changing;
  } cases[] = {{"17.0.1", false}, {"18-SNAPSHOT", true}, {"18-snapshot", false}, {"SNAPSHOT", true}, {"SNAPSHOT-1", false}};
  for (const auto& c : cases) {
    const JvmIndexEntry entry("linux", "amd64", "temurin", c.version, cache::archive::ArchiveType::Tgz, "https://h/x.tgz");
    const core::Artifact artifact = JvmCache::artifactOf(entry);
    EXPECT_EQ(artifact.changing(), c.changing) << c.version;
    EXPECT_EQ(artifact.url(), "https://h/x.tgz");
  }
}

TEST(JvmCacheTest, DefaultsAndTheDerivedName) {
  JvmFixture fx;
  const cache::archive::ArchiveCache archives = fx.archiveCache();
  const JvmCache defaults = JvmCache::apply(archives);
  EXPECT_EQ(defaults.os(), JvmChannel::defaultOs());
  EXPECT_EQ(defaults.architecture(), JvmChannel::defaultArchitecture());
  EXPECT_EQ(defaults.defaultJdkNameOpt(), std::optional<std::string>(""));
  EXPECT_EQ(defaults.defaultVersionOpt(), std::optional<std::string>("[1,)"));
  EXPECT_FALSE(defaults.index().has_value());
  EXPECT_TRUE(defaults.handleLoggerLifecycle());
  EXPECT_EQ(defaults.archiveCache(), archives);
  auto fromSettings = JvmCache::apply();
  ASSERT_TRUE(fromSettings.has_value());
  EXPECT_EQ(fromSettings->withArchiveCache(archives), defaults);

  const JvmCache linux = fx.jvmCache(std::nullopt);
  const struct {
    JvmCache record;
    std::optional<std::string> expected;
  } cases[] = {
      {linux, "temurin"},
      {linux.withOs("darwin").withArchitecture("arm64"), "zulu"},
      {linux.withOs("windows").withArchitecture("arm64"), "liberica"},
      {linux.withDefaultJdkNameOpt("corretto"), "corretto"},
      {linux.withDefaultJdkNameOpt(std::nullopt), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.record.defaultJdkNameOpt0(), c.expected) << c.record.toString();
  // Computed per record: a copy with another platform does not reuse it.
  (void)linux.defaultJdkNameOpt0();
  EXPECT_EQ(linux.withOs("darwin").withArchitecture("arm64").defaultJdkNameOpt0(), std::optional<std::string>("zulu"));

  // handleLoggerLifecycle takes part in equality and the text form, and nothing else.
  const JvmCache quiet = linux.withHandleLoggerLifecycle(false);
  EXPECT_NE(quiet, linux);
  EXPECT_EQ(linux.toString(), "JvmCache(linux, amd64, Some(), Some([1,)), None, true, " +
                                  linux.archiveCache().toString() + ")");
  EXPECT_TRUE(quiet.toString().find(", None, false, ArchiveCache(") != std::string::npos) << quiet.toString();
}

}  // namespace
}  // namespace pelorand::jvm

namespace {
testing_support::JvmFixture& sampleFixture() {
  static testing_support::JvmFixture fx;
  return fx;
}
}  // namespace

template <>
struct testing_support::RecordSamples<pelorand::jvm::JvmCache> {
  using JvmCache = pelorand::jvm::JvmCache;
  static const JvmCache& shared() {
    static const JvmCache base = sampleFixture().jvmCache(std::nullopt);
    return base;
  }
  static JvmCache base() { return shared(); }
  static std::vector<JvmCache> changed() {
    static const auto index = JvmCache::IndexTask::point(pelorand::jvm::JvmIndex({}, std::nullopt));
    const JvmCache& b = shared();
    return {b.withOs("darwin"),
            b.withArchitecture("arm64"),
            b.withDefaultJdkNameOpt(std::nullopt),
            b.withDefaultVersionOpt("17"),
            b.withIndex(index),
            b.withHandleLoggerLifecycle(false),
            b.withArchiveCache(b.archiveCache().withCache(b.archiveCache().cache().withRetry(7)))};
  }
};

namespace testing_support {
using JvmCacheRecords = ::testing::Types<pelorand::jvm::JvmCache>;
INSTANTIATE_TYPED_TEST_SUITE_P(JvmCache, RecordContract, JvmCacheRecords);
}  // namespace testing_support
