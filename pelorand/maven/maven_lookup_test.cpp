// Version listings, SNAPSHOT retries and project lookup of the Maven repository, through a
// fetch function that records the order of its calls.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pelorand/maven/maven_fetch_test_support.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/resolution/resolution_process.h"
#include "pelorand/util/xml/xml_parse.h"
#include "testing/temp_dir.h"

namespace pelorand::maven {
namespace {

using testing_support::CountingFetch;
using testing_support::run;
using version::Version;
using V = std::vector<std::string>;

core::Module lib() { return core::Module::apply(core::Organization("a.b"), core::ModuleName("lib")); }

std::string pomText(const std::string& version, const std::string& extra = "") {
  return "<project><modelVersion>4.0.0</modelVersion><groupId>a.b</groupId><artifactId>lib</artifactId><version>" +
         version + "</version>" + extra + "</project>";
}

std::string moduleMetadata(const std::string& versions) {
  return "<metadata><groupId>a.b</groupId><artifactId>lib</artifactId><versioning><latest>2.0</latest>"
         "<release>2.0</release><versions>" +
         versions + "</versions><lastUpdated>20240102030405</lastUpdated></versioning></metadata>";
}

std::string versionMetadata(const std::string& entries, const std::string& snapshot = "") {
  return "<metadata><groupId>a.b</groupId><artifactId>lib</artifactId><version>1.0-SNAPSHOT</version><versioning>" +
         snapshot + "<snapshotVersions>" + entries + "</snapshotVersions></versioning></metadata>";
}

std::string entry(const std::string& classifier, const std::string& extension, const std::string& value) {
  std::string text = "<snapshotVersion>";
  if (!classifier.empty()) text += "<classifier>" + classifier + "</classifier>";
  text += "<extension>" + extension + "</extension><value>" + value + "</value></snapshotVersion>";
  return text;
}

std::string page(const V& names) {
  std::string html = "<html><body><pre>";
  for (const auto& n : names) html += "<a href=\"" + n + "\">" + n + "</a>\n";
  return html + "</pre></body></html>";
}

std::string readSaved(const std::string& name) {
  return testing_support::readFile(std::string(VORN_SOURCE_DIR) + "/pelorand/util/html/testdata/listing/" + name);
}

const std::string R = "file:///r";
const std::string M = R + "/a/b/lib";

std::shared_ptr<const MavenRepository> repo(std::optional<bool> changing = std::nullopt, bool checkModule = false) {
  return std::make_shared<const MavenRepository>(R, std::nullopt, changing, true, checkModule);
}

// ---- Version listings ----

TEST(MavenVersions, ListingFirstThenMetadataWhoseErrorIsShown) {
  CountingFetch fetch;
  auto result = run(repo()->versions(lib(), fetch.function()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "not found: " + M + "/maven-metadata.xml");
  EXPECT_EQ(fetch.urls(), (V{M + "/", M + "/maven-metadata.xml"}));
  auto calls = fetch.calls();
  // The listing page: changing, bare; the metadata: changing, checksums, "cache-errors" and "sig".
  EXPECT_TRUE(calls[0].changing());
  EXPECT_TRUE(calls[0].checksumUrls().empty());
  EXPECT_TRUE(calls[0].extra().empty());
  EXPECT_TRUE(calls[1].changing());
  EXPECT_EQ(calls[1].checksumUrls().size(), 3u);
  EXPECT_EQ(calls[1].extra().count("cache-errors"), 1u);
  EXPECT_EQ(calls[1].extra().at("cache-errors").url(), "");
  EXPECT_EQ(calls[1].extra().at("sig").url(), M + "/maven-metadata.xml.asc");
}

TEST(MavenVersions, ChangingRepositoryReadsMetadataOnly) {
  CountingFetch fetch;
  fetch.add(M + "/maven-metadata.xml", moduleMetadata("<version>1.0</version><version>2.0</version>"));
  auto result = run(repo(true)->versions(lib(), fetch.function()));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(fetch.urls(), (V{M + "/maven-metadata.xml"}));
  EXPECT_EQ(result->origin, M + "/maven-metadata.xml");
  EXPECT_EQ(result->versions.available0(), (std::vector<Version>{Version("1.0"), Version("2.0")}));
  EXPECT_EQ(result->versions.latest0(), Version("2.0"));
  EXPECT_TRUE(result->versions.lastUpdated().has_value());
  // Unset or false both try the listing first.
  CountingFetch again;
  again.add(M + "/maven-metadata.xml", moduleMetadata(""));
  ASSERT_TRUE(run(repo(false)->versions(lib(), again.function())).has_value());
  EXPECT_EQ(again.urls().size(), 2u);
}

TEST(MavenVersions, FolderPagesGiveVersions) {
  struct Case {
    V folders;
    const char* latest;
    const char* release;
  };
  const std::vector<Case> cases = {
      {{"1.0/", "1.1-RC1/", "1.0.1/"}, "1.1-RC1", "1.0.1"},
      {{"2.0-SNAPSHOT/", "2.0-M1/"}, "2.0-SNAPSHOT", "2.0-SNAPSHOT"},
      {{"1.0/", "1.0.0/"}, "1.0", "1.0"},
      // Folders that are not versions count as versions.
      {{"1.0/", "debian/", "3.x/"}, "3.x", "3.x"},
  };
  for (const auto& c : cases) {
    CountingFetch fetch;
    fetch.add(M + "/", page(c.folders));
    auto result = run(repo()->versions(lib(), fetch.function()));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(fetch.urls(), (V{M + "/"}));
    EXPECT_EQ(result->origin, M + "/");
    EXPECT_EQ(result->versions.latest0(), Version(c.latest)) << c.folders[0];
    EXPECT_EQ(result->versions.release0(), Version(c.release)) << c.folders[0];
    std::vector<Version> expected;
    for (const auto& f : c.folders) expected.emplace_back(f.substr(0, f.size() - 1));
    EXPECT_EQ(result->versions.available0(), expected);
    EXPECT_FALSE(result->versions.lastUpdated().has_value());
  }
}

TEST(MavenVersions, SavedServerPagesGoToMetadataOrGiveTheirFolders) {
  for (const char* name : {"apache_autoindex.html", "nginx_autoindex.html", "python_http_server.html"}) {
    SCOPED_TRACE(name);
    const std::string saved = readSaved(name);
    ASSERT_FALSE(saved.empty());
    CountingFetch fetch;
    fetch.add(M + "/", saved).add(M + "/maven-metadata.xml", moduleMetadata("<version>2.0</version>"));
    auto viaMetadata = run(repo()->versions(lib(), fetch.function()));
    ASSERT_TRUE(viaMetadata.has_value()) << viaMetadata.error();
    EXPECT_EQ(viaMetadata->origin, M + "/maven-metadata.xml");
    EXPECT_EQ(fetch.urls(), (V{M + "/", M + "/maven-metadata.xml"}));

    std::string withoutEntry = saved;
    for (std::size_t at; (at = withoutEntry.find("href=\"maven-metadata.xml\"")) != std::string::npos;) {
      withoutEntry.replace(at, 25, "href=\"other.txt\"");
    }
    CountingFetch folders;
    folders.add(M + "/", withoutEntry);
    auto listed = run(repo()->versions(lib(), folders.function()));
    ASSERT_TRUE(listed.has_value()) << listed.error();
    EXPECT_EQ(listed->origin, M + "/");
    EXPECT_EQ(listed->versions.available0(),
              (std::vector<Version>{Version("1.0"), Version("1.1"), Version("2.0-RC1"), Version("with%20space")}));
    EXPECT_EQ(listed->versions.latest0(), Version("2.0-RC1"));
    EXPECT_EQ(listed->versions.release0(), Version("1.1"));
    EXPECT_EQ(folders.urls().size(), 1u);
  }
}

TEST(MavenVersions, MetadataErrors) {
  struct Case {
    std::string text;
    std::string error;  // empty: any XML parser error
  };
  const std::vector<Case> cases = {
      {pomText("1.0"), "Metadata not found"},
      {"<metadata><groupId>a.b</groupId><artifactId>lib</artifactId></metadata>",
       "Versioning info not found in metadata"},
      {"<metadata><versioning>", ""},
  };
  for (const auto& c : cases) {
    CountingFetch fetch;
    fetch.add(M + "/", page({"maven-metadata.xml", "1.0/"})).add(M + "/maven-metadata.xml", c.text);
    auto result = run(repo()->versions(lib(), fetch.function()));
    ASSERT_FALSE(result.has_value()) << c.text;
    if (c.error.empty()) {
      EXPECT_NE(result.error().find("XML"), std::string::npos) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(MavenVersions, ListingAloneNamesTheMaskedPageUrl) {
  MavenRepositoryInternal worker("https://user:pw@host/m2", std::nullopt, std::nullopt, false);
  CountingFetch fetch;
  const std::string url = "https://user:pw@host/m2/a/b/lib/";
  fetch.add(url, page({"readme.txt"}));
  auto result = run(worker.versionsFromListing(lib(), fetch.function()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "No versions found at https://****@host/m2/a/b/lib/");
  fetch.add(url, page({"maven-metadata.xml", "1.0/"}));
  CountingFetch listed;
  listed.add(url, page({"maven-metadata.xml", "1.0/"}));
  auto refused = run(worker.versionsFromListing(lib(), listed.function()));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "maven-metadata.xml found, not listing version from directory listing");
}

TEST(MavenVersions, ConstraintsPickFromTheListing) {
  struct Case {
    const char* constraint;
    const char* version;
  };
  for (const auto& c : std::vector<Case>{{"[1.0,2.0)", "1.5"}, {"latest.release", "2.0"}, {"[1.0,)", "2.0"}}) {
    CountingFetch fetch;
    fetch.add(M + "/maven-metadata.xml", moduleMetadata("<version>1.0</version><version>1.5</version><version>2.0</version>"))
        .add(M + "/1.5/lib-1.5.pom", pomText("1.5"))
        .add(M + "/2.0/lib-2.0.pom", pomText("2.0"));
    auto found = run(repo()->findFromVersionConstraint(lib(), version::VersionConstraint::apply(c.constraint),
                                                       fetch.function()));
    ASSERT_TRUE(found.has_value()) << c.constraint << ": " << found.error();
    EXPECT_EQ(found->project.version0(), Version(c.version)) << c.constraint;
    const V urls = fetch.urls();
    ASSERT_GE(urls.size(), 3u);
    EXPECT_EQ(V(urls.begin(), urls.begin() + 2), (V{M + "/", M + "/maven-metadata.xml"})) << c.constraint;
    EXPECT_EQ(urls.back(), M + "/" + c.version + "/lib-" + c.version + ".pom");
  }
}

// ---- Project lookup ----

TEST(MavenFind, ReadsThePomWithItsDescriptor) {
  CountingFetch fetch;
  fetch.add(M + "/1.0/lib-1.0.pom", pomText("1.0"));
  auto repository = repo();
  auto found = run(repository->find0(lib(), Version("1.0"), fetch.function()));
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->source.get(), static_cast<const core::ArtifactSource*>(repository.get()));
  EXPECT_EQ(found->project.version0(), Version("1.0"));
  EXPECT_FALSE(found->project.actualVersionOpt0().has_value());
  EXPECT_EQ(found->project.configurations().count(core::Configuration::optional()), 1u);
  EXPECT_EQ(found->project.configurations().at(core::Configuration::test()),
            std::vector<core::Configuration>{core::Configuration::runtime()});
  ASSERT_EQ(fetch.urls(), (V{M + "/1.0/lib-1.0.pom"}));
  const core::Artifact pom = fetch.calls()[0];
  EXPECT_FALSE(pom.changing());
  EXPECT_FALSE(pom.optional());
  EXPECT_EQ(pom.checksumUrls().at("SHA-1"), M + "/1.0/lib-1.0.pom.sha1");
  EXPECT_EQ(pom.extra().size(), 1u);
  EXPECT_EQ(pom.extra().at("sig").url(), M + "/1.0/lib-1.0.pom.asc");
}

TEST(MavenFind, OptionalDependenciesGetTheirConfiguration) {
  CountingFetch fetch;
  fetch.add(M + "/1.0/lib-1.0.pom",
            pomText("1.0", "<dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId>"
                           "<version>1</version><optional>true</optional></dependency></dependencies>"));
  auto found = run(repo()->find0(lib(), Version("1.0"), fetch.function()));
  ASSERT_TRUE(found.has_value()) << found.error();
  int inOptional = 0;
  for (const auto& [variant, dependency] : found->project.dependencies0()) {
    if (variant.asConfiguration() == core::Configuration::optional()) {
      ++inOptional;
      EXPECT_FALSE(dependency.optional());
    }
  }
  EXPECT_EQ(inOptional, 1);
  EXPECT_EQ(found->project.configurations().at(core::Configuration::optional()),
            std::vector<core::Configuration>{core::Configuration::default_()});
}

TEST(MavenFind, CheckModuleOrderAndErrors) {
  const std::string pomUrl = M + "/1.0/lib-1.0.pom";
  const std::string moduleUrl = M + "/1.0/lib-1.0.module";
  {
    CountingFetch fetch;
    auto result = run(repo(std::nullopt, true)->find0(lib(), Version("1.0"), fetch.function()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "not found: " + moduleUrl + "\nnot found: " + pomUrl);
    ASSERT_EQ(fetch.urls(), (V{moduleUrl, pomUrl}));
    auto calls = fetch.calls();
    ASSERT_EQ(calls[0].extra().size(), 1u);
    EXPECT_EQ(calls[0].extra().at("cache-errors"), core::Artifact::apply(""));
    EXPECT_EQ(calls[0].checksumUrls().size(), 3u);
    ASSERT_EQ(calls[1].extra().size(), 1u);
    const core::Artifact check = calls[1].extra().at("check");
    EXPECT_EQ(check.url(), moduleUrl);
    EXPECT_EQ(check.extra().at("sig").url(), moduleUrl + ".asc");
  }
  {
    CountingFetch fetch;
    fetch.add(pomUrl, pomText("1.0"));
    auto result = run(repo(std::nullopt, true)->find0(lib(), Version("1.0"), fetch.function()));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(fetch.urls(), (V{moduleUrl, pomUrl}));
  }
  {
    // A module file that exists decides: an unreadable one is the error, and the POM is not tried.
    CountingFetch fetch;
    fetch.add(moduleUrl, "{}").add(pomUrl, pomText("1.0"));
    auto result = run(repo(std::nullopt, true)->find0(lib(), Version("1.0"), fetch.function()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Error reading " + moduleUrl + ": missing member \"formatVersion\" at offset 1");
    EXPECT_EQ(fetch.urls(), (V{moduleUrl}));
  }
  {
    CountingFetch fetch;
    MavenRepository secret("https://u:p@host/m2", std::nullopt, std::nullopt, true, true);
    const std::string url = "https://u:p@host/m2/a/b/lib/1.0/lib-1.0.module";
    fetch.add(url, "{}");
    auto result = run(secret.internal().find(lib(), Version("1.0"), fetch.function()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Error reading https://****@host/m2/a/b/lib/1.0/lib-1.0.module: missing member "
                              "\"formatVersion\" at offset 1");
  }
}

TEST(MavenFind, SnapshotRetryUsesTheTimestampedPom) {
  const std::string folder = M + "/1.0-SNAPSHOT";
  CountingFetch fetch;
  fetch.add(folder + "/maven-metadata.xml",
            versionMetadata(entry("", "pom", "1.0-20240102.030405-7") + entry("sources", "jar", "1.0-S")))
      .add(folder + "/lib-1.0-20240102.030405-7.pom", pomText("1.0-SNAPSHOT"));
  auto found = run(repo()->find0(lib(), Version("1.0-SNAPSHOT"), fetch.function()));
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(fetch.urls(), (V{folder + "/lib-1.0-SNAPSHOT.pom", folder + "/maven-metadata.xml",
                             folder + "/lib-1.0-20240102.030405-7.pom"}));
  ASSERT_TRUE(found->project.snapshotVersioning().has_value());
  EXPECT_EQ(found->project.snapshotVersioning()->snapshotVersions.size(), 2u);
  EXPECT_FALSE(found->project.actualVersionOpt0().has_value());
  for (const auto& call : fetch.calls()) EXPECT_TRUE(call.changing()) << call.url();
}

TEST(MavenFind, SnapshotRetryPrefersJarThenPomThenEmpty) {
  const std::string folder = M + "/1.0-SNAPSHOT";
  struct Case {
    std::string entries;
    std::string expectedFile;
  };
  const std::vector<Case> cases = {
      {entry("", "pom", "P") + entry("", "jar", "J"), "lib-J.pom"},
      {entry("", "pom", "P") + entry("", "", "E"), "lib-P.pom"},
      {entry("", "", "E"), "lib-E.pom"},
  };
  for (const auto& c : cases) {
    CountingFetch fetch;
    fetch.add(folder + "/maven-metadata.xml", versionMetadata(c.entries))
        .add(folder + "/" + c.expectedFile, pomText("1.0-SNAPSHOT"));
    auto found = run(repo()->find0(lib(), Version("1.0-SNAPSHOT"), fetch.function()));
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(fetch.urls().back(), folder + "/" + c.expectedFile);
  }
  // No entries, but a build number: the reader's "*" entry answers.
  CountingFetch guessed;
  guessed
      .add(folder + "/maven-metadata.xml",
           versionMetadata("", "<snapshot><timestamp>20240102.030405</timestamp><buildNumber>3</buildNumber></snapshot>"))
      .add(folder + "/lib-1.0-20240102.030405-3.pom", pomText("1.0-SNAPSHOT"));
  auto found = run(repo()->find0(lib(), Version("1.0-SNAPSHOT"), guessed.function()));
  ASSERT_TRUE(found.has_value()) << found.error();
}

TEST(MavenFind, FailedSnapshotRetryKeepsTheFirstError) {
  const std::string folder = M + "/1.0-SNAPSHOT";
  const std::string firstError = "not found: " + folder + "/lib-1.0-SNAPSHOT.pom";
  struct Case {
    const char* what;
    std::optional<std::string> metadata;
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      {"no metadata", std::nullopt, 2},
      {"no usable value", versionMetadata(entry("sources", "jar", "S")), 2},
      {"empty value first", versionMetadata(entry("", "*", "") + entry("", "jar", "J")), 2},
      {"not metadata", pomText("1.0-SNAPSHOT"), 2},
      {"retry misses", versionMetadata(entry("", "jar", "1.0-20240102.030405-1")), 3},
  };
  for (const auto& c : cases) {
    CountingFetch fetch;
    if (c.metadata) fetch.add(folder + "/maven-metadata.xml", *c.metadata);
    auto result = run(repo()->find0(lib(), Version("1.0-SNAPSHOT"), fetch.function()));
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), firstError) << c.what;
    EXPECT_EQ(fetch.urls().size(), c.calls) << c.what;
  }
  // A release version is never retried.
  CountingFetch release;
  auto result = run(repo()->find0(lib(), Version("1.0"), release.function()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(release.urls(), (V{M + "/1.0/lib-1.0.pom"}));
}

TEST(MavenFind, TimestampedVersionSetsTheActualVersion) {
  const std::string folder = M + "/1.0-SNAPSHOT";
  CountingFetch fetch;
  fetch.add(folder + "/lib-1.0-20240102.030405-7.pom", pomText("1.0-SNAPSHOT"));
  auto found = run(repo()->find0(lib(), Version("1.0-20240102.030405-7"), fetch.function()));
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->project.version0(), Version("1.0-SNAPSHOT"));
  EXPECT_EQ(found->project.actualVersionOpt0(), Version("1.0-20240102.030405-7"));
  EXPECT_TRUE(fetch.calls()[0].changing());
}

TEST(MavenFind, RefusedSegmentsFetchNothing) {
  for (const char* version : {"..", "../../etc", "1.0/x", "1.0?x", "1.0#x", "1.0\\x", "1.0\n"}) {
    CountingFetch fetch;
    auto found = run(repo()->find0(lib(), Version(version), fetch.function()));
    ASSERT_FALSE(found.has_value()) << version;
    EXPECT_TRUE(found.error().starts_with("Invalid path segment")) << found.error();
    EXPECT_TRUE(fetch.urls().empty()) << version;
  }
  // Module names reach the listing and metadata URLs the same way.
  const core::Module up = core::Module::apply(core::Organization("a.b"), core::ModuleName("a?b"));
  CountingFetch listing;
  auto versions = run(repo()->versions(up, listing.function()));
  ASSERT_FALSE(versions.has_value());
  EXPECT_TRUE(versions.error().starts_with("Invalid path segment \"a?b\"")) << versions.error();
  EXPECT_TRUE(listing.urls().empty());
  auto snapshot = run(repo()->find0(up, Version("1.0-SNAPSHOT"), listing.function()));
  ASSERT_FALSE(snapshot.has_value());
  EXPECT_TRUE(listing.urls().empty());
  // A timestamped value from the folder metadata goes through the same check.
  const std::string folder = M + "/1.0-SNAPSHOT";
  CountingFetch fetch;
  fetch.add(folder + "/maven-metadata.xml", versionMetadata(entry("", "jar", "../../../evil")));
  auto found = run(repo()->find0(lib(), Version("1.0-SNAPSHOT"), fetch.function()));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "not found: " + folder + "/lib-1.0-SNAPSHOT.pom");
  EXPECT_EQ(fetch.urls(), (V{folder + "/lib-1.0-SNAPSHOT.pom", folder + "/maven-metadata.xml"}));
}

std::string relocation(const std::string& inner) {
  return "<distributionManagement><relocation>" + inner + "</relocation></distributionManagement>";
}

TEST(MavenFind, ARelocationStaysInTheProjectFound) {
  // The repository reads what the stub's own POM says; the driver's lookup follows it.
  CountingFetch fetch;
  fetch.add(M + "/3.x/lib-3.x.pom", pomText("3.x", relocation("<version>debian</version>")));
  fetch.add(M + "/debian/lib-debian.pom", pomText("debian"));
  auto found = run(repo()->find0(lib(), Version("3.x"), fetch.function()));
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(fetch.urls(), V{M + "/3.x/lib-3.x.pom"});
  EXPECT_TRUE(found->project.relocated());
  const core::Dependency& target = found->project.dependencies0().front().second;
  EXPECT_EQ(target.module().repr() + ":" + target.versionConstraint().asString(), "a.b:lib:debian");
}

// The driver's lookup of one key over the repositories "A" (file:///r) and "B" (file:///s).
TEST(MavenFind, StubsOntoTheSameModuleAreFollowedInWhicheverRepositoryHoldsTheTarget) {
  const std::string roots[] = {R, "file:///s"};
  const std::string toDebian = relocation("<version>debian</version>");
  auto to = [](const std::string& version) { return relocation("<version>" + version + "</version>"); };
  auto notFound = [&](int repository, const std::string& version) {
    return "not found: " + roots[repository] + "/a/b/lib/" + version + "/lib-" + version + ".pom";
  };
  struct Pom {
    int repository;  // 0: A, 1: B
    std::string version, extra;
  };
  struct Case {
    const char* name;
    std::vector<Pom> poms;
    std::string asked;
    V errors;                 // empty: found
    std::string foundIn;      // "A" or "B"
    std::string version0;     // of the project found
    std::string relocatedTo;  // empty: the project found is not relocated
    V fetched;                // the POMs fetched, as repository and version, in order
  };
  const std::string cycle12 = "Relocation cycle: a.b:lib:1 -> a.b:lib:2 -> a.b:lib:1";
  const std::vector<Case> cases = {
      {"onto a lower version", {{0, "3.x", toDebian}, {0, "debian", ""}}, "3.x", {}, "A", "debian", "",
       {"A3.x", "Adebian"}},
      {"onto a higher version", {{0, "2.4", to("3.3.0")}, {0, "3.3.0", ""}}, "2.4", {}, "A", "3.3.0", "",
       {"A2.4", "A3.3.0"}},
      {"a chain to its end", {{0, "1", to("2")}, {0, "2", to("3")}, {0, "3", ""}}, "1", {}, "A", "3", "",
       {"A1", "A2", "A3"}},
      {"the target in the other repository", {{0, "3.x", toDebian}, {1, "debian", ""}}, "3.x", {}, "B", "debian", "",
       {"A3.x", "Adebian", "Bdebian"}},
      {"the target in both: the stub's repository's", {{0, "3.x", toDebian}, {0, "debian", ""}, {1, "debian", ""}},
       "3.x", {}, "A", "debian", "", {"A3.x", "Adebian"}},
      {"a stub in B: its target in B first", {{1, "3.x", toDebian}, {0, "debian", ""}, {1, "debian", ""}}, "3.x", {},
       "B", "debian", "", {"A3.x", "B3.x", "Bdebian"}},
      {"a stub in B: then the others in order", {{1, "3.x", toDebian}, {0, "debian", ""}}, "3.x", {}, "A", "debian",
       "", {"A3.x", "B3.x", "Bdebian", "Adebian"}},
      {"a chain through both", {{0, "1", to("2")}, {1, "2", to("3")}, {0, "3", ""}}, "1", {}, "A", "3", "",
       {"A1", "A2", "B2", "B3", "A3"}},
      {"onto a version no repository has", {{0, "3.x", toDebian}}, "3.x",
       {notFound(0, "debian"), notFound(1, "debian")}, "", "", "", {"A3.x", "Adebian", "Bdebian"}},
      {"onto each other", {{0, "1", to("2")}, {0, "2", to("1")}}, "1", {cycle12}, "", "", "", {"A1", "A2"}},
      {"onto each other across repositories", {{0, "1", to("2")}, {1, "2", to("1")}}, "1", {cycle12}, "", "", "",
       {"A1", "A2", "B2"}},
      {"onto itself", {{0, "1", relocation("<groupId>a.b</groupId>")}}, "1",
       {"Relocation cycle: a.b:lib:1 -> a.b:lib:1"}, "", "", "", {"A1"}},
      {"into a cycle further on", {{0, "1", to("2")}, {0, "2", to("3")}, {0, "3", to("2")}}, "1",
       {"Relocation cycle: a.b:lib:1 -> a.b:lib:2 -> a.b:lib:3 -> a.b:lib:2"}, "", "", "", {"A1", "A2", "A3"}},
      {"onto another module stays", {{0, "1", relocation("<artifactId>other</artifactId><version>2</version>")}}, "1",
       {}, "A", "1", "a.b:other:2", {"A1"}},
      {"onto a range stays", {{0, "1", to("[2,3)")}, {0, "2", ""}}, "1", {}, "A", "1", "a.b:lib:[2,3)", {"A1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingFetch fetch;
    for (const auto& pom : c.poms) {
      fetch.add(roots[pom.repository] + "/a/b/lib/" + pom.version + "/lib-" + pom.version + ".pom",
                pomText(pom.version, pom.extra));
    }
    const std::vector<std::shared_ptr<const core::Repository>> repositories = {MavenRepository::apply(roots[0]),
                                                                              MavenRepository::apply(roots[1])};
    auto found = resolution::ResolutionProcess::fetchOne(repositories, lib(),
                                                         version::VersionConstraint::apply(c.asked), fetch.function(), {})
                     .run()
                     .unsafeRun(testing_support::mavenPool());
    V fetched;
    for (const auto& url : fetch.urls()) {
      const bool inA = url.starts_with(R + "/");
      const std::string folder = url.substr((inA ? R : roots[1]).size() + std::string("/a/b/lib/").size());
      fetched.push_back((inA ? "A" : "B") + folder.substr(0, folder.find('/')));
    }
    EXPECT_EQ(fetched, c.fetched);
    if (!c.errors.empty()) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error(), c.errors);
      continue;
    }
    ASSERT_TRUE(found.has_value()) << ::testing::PrintToString(found.error());
    EXPECT_TRUE(found->source == repositories[c.foundIn == "A" ? 0 : 1]);
    const core::Project& project = found->project;
    EXPECT_EQ(project.version0().repr(), c.version0);
    // The project found stands for the version asked: its own version names its files.
    EXPECT_EQ(project.actualVersion0().repr(), c.version0);
    EXPECT_EQ(project.relocated(), !c.relocatedTo.empty());
    if (project.relocated()) {
      const core::Dependency& target = project.dependencies0().front().second;
      EXPECT_EQ(target.module().repr() + ":" + target.versionConstraint().asString(), c.relocatedTo);
    }
  }
}

// The parser's failure out of a lookup, or none.
std::optional<util::XmlParseError> parseFailure(const std::shared_ptr<const MavenRepository>& repository,
                                                const Version& version, CountingFetch& fetch) {
  try {
    (void)repository->find0(lib(), version, fetch.function()).run().unsafeRun(testing_support::mavenPool());
  } catch (const util::XmlParseError& e) {
    return e;
  }
  return std::nullopt;
}

TEST(MavenFind, AMalformedPomFailsTheTaskNamingTheModuleAndTheUrl) {
  struct Case {
    std::string root;
    std::string version;
    std::string pomUrl;  // under `root`
    std::string shownUrl;
  };
  const std::vector<Case> cases = {
      {R, "1.0", "/a/b/lib/1.0/lib-1.0.pom", R + "/a/b/lib/1.0/lib-1.0.pom"},
      // The user information of a URL is never shown.
      {"https://user:secret@repo.example/m2", "2.0", "/a/b/lib/2.0/lib-2.0.pom",
       "https://****@repo.example/m2/a/b/lib/2.0/lib-2.0.pom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    CountingFetch fetch;
    fetch.add(c.root + c.pomUrl, "<project>\n<groupId>a.b</groupId><artifactId>lib</oops></project>");
    auto failure = parseFailure(MavenRepository::apply(c.root), Version(c.version), fetch);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(std::string(failure->what()), "Error reading a.b:lib:" + c.version + " from " + c.shownUrl +
                                                ": XML parse error at line 2, column 40: mismatched tag");
    // The parser's own account stays as it was.
    EXPECT_EQ(failure->message(), "mismatched tag");
    EXPECT_EQ(failure->line(), 2u);
    EXPECT_EQ(failure->column(), 40u);
  }
}

TEST(MavenFind, PomReaderErrorsAndMalformedDocuments) {
  CountingFetch fetch;
  fetch.add(M + "/1.0/lib-1.0.pom", "<project><groupId>a.b</groupId>");
  auto task = repo()->find0(lib(), Version("1.0"), fetch.function()).run();
  EXPECT_THROW(task.unsafeRun(testing_support::mavenPool()), util::XmlParseError);

  MavenRepositoryInternal sax("R", std::nullopt, std::nullopt, false, true);
  MavenRepositoryInternal tree("R", std::nullopt, std::nullopt, false, false);
  auto notAProject = run(tree.parsePom("<metadata/>"));
  ASSERT_FALSE(notAProject.has_value());
  EXPECT_EQ(notAProject.error(), "Project definition not found");
  // Both readers give the same post-processed project.
  auto a = run(sax.parsePom(pomText("1.0")));
  auto b = run(tree.parsePom(pomText("1.0")));
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->module(), b->module());
  EXPECT_EQ(a->configurations(), b->configurations());
  // A reader's own error passes unchanged.
  auto noArtifact = run(sax.parsePom("<project><groupId>a.b</groupId><version>1</version></project>"));
  EXPECT_FALSE(noArtifact.has_value());
}

}  // namespace
}  // namespace pelorand::maven
