// Whole resolutions against the Debian Maven repository folder and against SNAPSHOT
// fixtures, through the engine, the derivation and the POM readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pelorand/maven/maven_fetch_test_support.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "testing/file_fetch.h"
#include "testing/temp_dir.h"

namespace pelorand::maven {
namespace {

using resolution::Resolution;
using resolution::ResolutionProcess;

const char* const kDebianRepo = "/usr/share/maven-repo";

core::Dependency root(const std::string& org, const std::string& name, const std::string& version) {
  return core::Dependency::apply(core::Module::apply(core::Organization(org), core::ModuleName(name)),
                                 version::VersionConstraint::apply(version),
                                 core::VariantSelector::ConfigurationBased(core::Configuration("")),
                                 core::MinimizedExclusions::zero(), core::Publication::empty(), false, true);
}

Resolution resolve(const std::shared_ptr<const MavenRepository>& repo, const std::vector<core::Dependency>& roots) {
  auto fetch = ResolutionProcess::fetch0({repo}, testing_support::fileFetch(), {});
  return ResolutionProcess::apply(Resolution().withRootDependencies(roots)).run0(fetch, 200).unsafeRun(testsupport::pool());
}

// Each module:version once, where it first comes on the classpath (a module can come again
// under another configuration or publication).
std::vector<std::string> moduleVersions(const Resolution& r) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& d : r.orderedDependencies()) {
    std::string text = d.module().repr() + ":" + d.versionConstraint().asString();
    if (seen.insert(text).second) out.push_back(std::move(text));
  }
  return out;
}

std::string errorsText(const Resolution& r) {
  std::string text;
  for (const auto& [key, errors] : r.errors0()) {
    text += key.first.repr() + ":" + key.second.asString() + ":";
    for (const auto& e : errors) text += " " + e;
    text += "\n";
  }
  return text;
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

TEST(MavenResolve, MavenCoreFromTheDebianRepository) {
  if (!std::filesystem::exists(std::string(kDebianRepo) + "/org/apache/maven/maven-core/3.8.7")) {
    GTEST_SKIP() << "no maven-core 3.8.7 under " << kDebianRepo;
  }
  auto repo = MavenRepository::apply(std::string("file://") + kDebianRepo);
  Resolution r = resolve(repo, {root("org.apache.maven", "maven-core", "3.8.7")});
  EXPECT_TRUE(r.isDone());
  EXPECT_EQ(errorsText(r), "");
  EXPECT_TRUE(r.conflicts().empty());
  const auto golden = readLines(std::string(VORN_SOURCE_DIR) + "/pelorand/maven/testdata/maven-core-3.8.7.txt");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(moduleVersions(r), golden);

  std::size_t mainArtifacts = 0;
  for (const auto& [dependency, publication, artifact] : r.dependencyArtifacts0(std::nullopt, std::nullopt, true)) {
    if (artifact.optional()) continue;
    ++mainArtifacts;
    auto path = testing_support::fileUrlPath(artifact.url());
    ASSERT_TRUE(path.has_value()) << artifact.url();
    EXPECT_TRUE(std::filesystem::is_regular_file(*path)) << *path;
  }
  EXPECT_GT(mainArtifacts, 0u);
}

std::string pom(const std::string& name, const std::string& version, const std::string& dependencies = "") {
  return "<project><modelVersion>4.0.0</modelVersion><groupId>a.b</groupId><artifactId>" + name +
         "</artifactId><version>" + version + "</version><packaging>jar</packaging><dependencies>" + dependencies +
         "</dependencies></project>";
}

std::string dependencyElement(const std::string& name, const std::string& version) {
  return "<dependency><groupId>a.b</groupId><artifactId>" + name + "</artifactId><version>" + version +
         "</version></dependency>";
}

TEST(MavenResolve, SnapshotFilesResolveToTheirTimestampedNames) {
  testing_support::TempDir dir;
  const std::string stamp = "1.0-20240102.030405-7";
  dir.write("a/b/app/1.0/app-1.0.pom", pom("app", "1.0", dependencyElement("lib", "1.0-SNAPSHOT") +
                                                             dependencyElement("tool", "2.0-20240101.010101-2")));
  dir.write("a/b/app/1.0/app-1.0.jar", "app");
  dir.write("a/b/lib/1.0-SNAPSHOT/maven-metadata.xml",
            "<metadata><groupId>a.b</groupId><artifactId>lib</artifactId><version>1.0-SNAPSHOT</version><versioning>"
            "<snapshot><timestamp>20240102.030405</timestamp><buildNumber>7</buildNumber></snapshot>"
            "<snapshotVersions><snapshotVersion><extension>jar</extension><value>" +
                stamp +
                "</value></snapshotVersion><snapshotVersion><extension>pom</extension><value>" + stamp +
                "</value></snapshotVersion></snapshotVersions></versioning></metadata>");
  dir.write("a/b/lib/1.0-SNAPSHOT/lib-" + stamp + ".pom", pom("lib", "1.0-SNAPSHOT"));
  dir.write("a/b/lib/1.0-SNAPSHOT/lib-" + stamp + ".jar", "lib");
  // A timestamped version asked for directly lives in its SNAPSHOT folder under its own name.
  dir.write("a/b/tool/2.0-SNAPSHOT/tool-2.0-20240101.010101-2.pom", pom("tool", "2.0-SNAPSHOT"));
  dir.write("a/b/tool/2.0-SNAPSHOT/tool-2.0-20240101.010101-2.jar", "tool");

  auto repo = MavenRepository::apply("file://" + dir.path().string());
  Resolution r = resolve(repo, {root("a.b", "app", "1.0")});
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(errorsText(r), "");
  std::vector<std::string> jars;
  for (const auto& [dependency, publication, artifact] : r.dependencyArtifacts0(std::nullopt, std::nullopt, true)) {
    if (artifact.optional()) continue;
    auto path = testing_support::fileUrlPath(artifact.url());
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(*path)) << *path;
    jars.push_back(std::filesystem::path(*path).filename().string());
    EXPECT_EQ(artifact.changing(), dependency.module().name().value() != "app") << artifact.url();
  }
  EXPECT_EQ(jars, (std::vector<std::string>{"app-1.0.jar", "lib-" + stamp + ".jar", "tool-2.0-20240101.010101-2.jar"}));
}

// latest.integration picks its version from one repository's listing; when the lookup of
// that version fails, the failure stands against every repository equal to the one picked
// (two values of the same record), and only against those.
TEST(MavenResolve, AFailedLatestIntegrationLookupStandsAgainstEveryEqualRepository) {
  testing_support::TempDir dir;
  dir.write("repo/org/lib/maven-metadata.xml",
            "<metadata><groupId>org</groupId><artifactId>lib</artifactId><versioning><latest>1.0</latest>"
            "<versions><version>1.0</version></versions></versioning></metadata>");
  dir.write("other/.keep", "");
  const std::string root = "file://" + (dir.path() / "repo").string();
  const auto first = MavenRepository::apply(root);
  const auto twin = MavenRepository::apply(root);
  const auto other = MavenRepository::apply("file://" + (dir.path() / "other").string());
  ASSERT_TRUE(twin->sameAs(*first));
  ASSERT_FALSE(other->sameAs(*first));

  const auto lib = core::Module::apply(core::Organization("org"), core::ModuleName("lib"));
  auto found = ResolutionProcess::fetchOne({first, other, twin}, lib, version::VersionConstraint::apply("latest.integration"),
                                           testing_support::fileFetch(), {})
                   .run()
                   .unsafeRun(testsupport::pool());
  ASSERT_FALSE(found.has_value());
  const auto& texts = found.error();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("lib-1.0.pom"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1], "");
  EXPECT_EQ(texts[2], texts[0]);
}

}  // namespace
}  // namespace pelorand::maven
