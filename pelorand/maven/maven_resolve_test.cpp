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
#include "pelorand/resolution/relocations.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "testing/file_fetch.h"
#include "testing/temp_dir.h"

namespace pelorand::maven {
namespace {

using resolution::Resolution;
using resolution::ResolutionProcess;

const char* const kDebianRepo = "/usr/share/maven-repo";

// A root names no configuration, exclusion or publication, so what a test sees comes from the
// module, its version and the POMs.
core::Dependency root(const std::string& org, const std::string& name, const std::string& version) {
  return core::Dependency::apply(core::Module::apply(core::Organization(org), core::ModuleName(name)),
                                 version::VersionConstraint::apply(version),
                                 core::VariantSelector::ConfigurationBased(core::Configuration("")),
                                 core::MinimizedExclusions::zero(), core::Publication::empty(), false, true);
}

// Lookup failures come back inside the Resolution, so callers check `isDone()` and `errorsText`
// themselves.
Resolution resolve(const std::shared_ptr<const MavenRepository>& repo, const std::vector<core::Dependency>& roots) {
  auto fetch = ResolutionProcess::fetch0({repo}, testing_support::fileFetch(), {});
  return ResolutionProcess::apply(Resolution().withRootDependencies(roots))
      .run0(fetch, 200)
      .unsafeRun(testing_support::mavenPool());
}

// Each module:version once, where it first comes on the classpath (a module can come again
// under another configuration or publication).
std::vector<std::string> moduleVersions(const Resolution& r) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& d : r.orderedDependencies()) {
    // This is the version that was asked for, which a relocation need not change: a root stubbed
    // from 2.4 onto 3.3.0 still reads 2.4 here.
    std::string text = d.module().repr() + ":" + d.versionConstraint().asString();
    // The set takes its own copy before `text` is moved into the vector. The vector is what keeps
    // classpath order, which the sorted set would lose.
    if (seen.insert(text).second) out.push_back(std::move(text));
  }
  return out;
}

// Gives one line for each failing module version, its messages each led by a space, as in
// "a.b:lib:1: Relocation cycle: ...". A resolution without errors gives an empty text, which is
// what most tests compare with.
std::string errorsText(const Resolution& r) {
  std::string text;
  for (const auto& [key, errors] : r.errors0()) {
    text += key.first.repr() + ":" + key.second.asString() + ":";
    for (const auto& e : errors) text += " " + e;
    text += "\n";
  }
  return text;
}

// Blank lines and lines whose first character is '#' are dropped. A file that cannot be opened
// gives an empty list rather than a failure, so the caller has to check for that.
std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// The whole graph is compared with a recorded list in classpath order, so a module in the wrong
// place fails just as a lost one does.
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
  // Optional artifacts are passed over; each of the others must point at a regular file in the
  // repository folder.
  for (const auto& [dependency, publication, artifact] : r.dependencyArtifacts0(std::nullopt, std::nullopt, true)) {
    if (artifact.optional()) continue;
    ++mainArtifacts;
    auto path = testing_support::fileUrlPath(artifact.url());
    ASSERT_TRUE(path.has_value()) << artifact.url();
    EXPECT_TRUE(std::filesystem::is_regular_file(*path)) << *path;
  }
  // Without this count the loop above would also pass when it had no artifact to check.
  EXPECT_GT(mainArtifacts, 0u);
}

// `dependencies` is raw XML, normally `dependencyElement` results joined together. The
// dependencies element is written even when it has no content, because the property tests search
// for its opening tag to insert text in front of it.
std::string pom(const std::string& name, const std::string& version, const std::string& dependencies = "") {
  return "<project><modelVersion>4.0.0</modelVersion><groupId>a.b</groupId><artifactId>" + name +
         "</artifactId><version>" + version + "</version><packaging>jar</packaging><dependencies>" + dependencies +
         "</dependencies></project>";
}

// No scope is given, so Maven's default, compile, applies.
std::string dependencyElement(const std::string& name, const std::string& version) {
  return "<dependency><groupId>a.b</groupId><artifactId>" + name + "</artifactId><version>" + version +
         "</version></dependency>";
}

// Covers two ways to ask for a snapshot: `lib` by its base version, where the metadata has to
// supply the file name, and `tool` by a full timestamped version, for which the fixture has no
// metadata.
TEST(MavenResolve, SnapshotFilesResolveToTheirTimestampedNames) {
  testing_support::TempDir dir;
  // Joins the base version, timestamp and build number that the metadata below states separately:
  // 1.0, 20240102.030405 and 7. The three have to stay in step with it.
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
  // The file name carries the timestamp while the POM inside still says 1.0-SNAPSHOT. No
  // lib-1.0-SNAPSHOT.pom is written, so a lookup that ignored the metadata would find nothing.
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
    // Of the three modules only `app` is a release. `tool` is expected to count as changing too,
    // although its version names one particular build.
    EXPECT_EQ(artifact.changing(), dependency.module().name().value() != "app") << artifact.url();
  }
  EXPECT_EQ(jars, (std::vector<std::string>{"app-1.0.jar", "lib-" + stamp + ".jar", "tool-2.0-20240101.010101-2.jar"}));
}

// "<properties>" with p<from>..p<to>, each twice the one before; p0 is 1,000 characters.
std::string doublingProperties(int from, int to) {
  std::string out = "<properties>";
  for (int i = from; i <= to; ++i) {
    const std::string name = "p" + std::to_string(i);
    // A range that starts above 0 refers to a property it does not define: from 11, the first
    // value is ${p10}${p10}, which has to come from a parent POM. At 0 this text goes unused, as
    // p0 holds the literal characters.
    const std::string previous = "${p" + std::to_string(i - 1) + "}";
    out += "<" + name + ">" + (i == 0 ? std::string(1000, 'x') : previous + previous) + "</" + name + ">";
  }
  return out + "</properties>";
}

// Properties that double forty times (about 2 KB of POM, a terabyte expanded) fail their own
// POM, in one project or across a parent and its child, and the rest of the graph resolves.
TEST(MavenResolve, PropertiesThatExpandBeyondBoundsFailTheirPom) {
  testing_support::TempDir dir;
  const std::string deps = dependencyElement("bomb", "1.0") + dependencyElement("child", "1.0") + dependencyElement("lib", "1.0");
  dir.write("a/b/app/1.0/app-1.0.pom", pom("app", "1.0", deps));
  std::string bomb = pom("bomb", "1.0");
  // Placed in front of the dependencies element, the properties become direct children of the
  // project element.
  bomb.insert(bomb.find("<dependencies>"), doublingProperties(0, 40));
  // Shows that the POM is small as a file, so the failure expected below comes from expanding it
  // and not from reading it.
  ASSERT_LT(bomb.size(), 3000u);
  dir.write("a/b/bomb/1.0/bomb-1.0.pom", bomb);
  // The parent alone stays within bounds; the child's own levels on top of it do not.
  std::string parent = pom("parent", "1.0");
  // p10 is 1,000 × 2^10 = 1,024,000 characters, just under the 1,048,576 of 1 MiB, so the parent's
  // largest property still fits. One more level would not.
  parent.insert(parent.find("<dependencies>"), doublingProperties(0, 10));
  dir.write("a/b/parent/1.0/parent-1.0.pom", parent);
  std::string child = pom("child", "1.0");
  // The child's p11 is built from p10, which only the parent defines, so the bound is passed only
  // once the two POMs are combined.
  child.insert(child.find("<dependencies>"), "<parent><groupId>a.b</groupId><artifactId>parent</artifactId><version>1.0</version></parent>" +
                                                 doublingProperties(11, 40));
  dir.write("a/b/child/1.0/child-1.0.pom", child);
  dir.write("a/b/lib/1.0/lib-1.0.pom", pom("lib", "1.0"));
  // `parent` gets no jar, as it is inherited from and is not a dependency of anything here.
  for (const char* jar : {"app", "bomb", "child", "lib"})
    dir.write(std::string("a/b/") + jar + "/1.0/" + jar + "-1.0.jar", jar);

  Resolution r = resolve(MavenRepository::apply("file://" + dir.path().string()), {root("a.b", "app", "1.0")});
  ASSERT_TRUE(r.isDone());
  // A set, so the test does not depend on the order in which the failures are reported.
  std::set<std::string> errors;
  for (const auto& [key, messages] : r.errors0()) {
    for (const auto& m : messages) errors.insert(key.first.repr() + ": " + m);
  }
  // Both name p11 because it is the first to pass the bound, at 2 × 1,024,000 = 2,048,000
  // characters. For `bomb` all the levels are its own; for `child` the ones up to p10 are
  // inherited.
  EXPECT_EQ(errors, (std::set<std::string>{"a.b:bomb: Property \"p11\" of a.b:bomb:1.0 expands to more than 1 MiB",
                                           "a.b:child: Property \"p11\" of a.b:child:1.0 expands to more than 1 MiB"}));
  // The failed modules keep their places in the list, and `lib`, declared after them, is still
  // reached.
  EXPECT_EQ(moduleVersions(r), (std::vector<std::string>{"a.b:app:1.0", "a.b:bomb:1.0", "a.b:child:1.0", "a.b:lib:1.0"}));
}

// latest.integration picks its version from one repository's listing; when the lookup of
// that version fails, the failure stands against every repository equal to the one picked
// (two values of the same record), and only against those.
TEST(MavenResolve, AFailedLatestIntegrationLookupStandsAgainstEveryEqualRepository) {
  testing_support::TempDir dir;
  // The listing offers 1.0, but no POM for it is written, so picking the version succeeds and
  // fetching it then fails.
  dir.write("repo/org/lib/maven-metadata.xml",
            "<metadata><groupId>org</groupId><artifactId>lib</artifactId><versioning><latest>1.0</latest>"
            "<versions><version>1.0</version></versions></versioning></metadata>");
  // Makes the folder exist without any listing for org:lib, so the version cannot have been picked
  // from here.
  dir.write("other/.keep", "");
  // Hides the `root` function for the rest of this test, which builds no root dependency.
  const std::string root = "file://" + (dir.path() / "repo").string();
  const auto first = MavenRepository::apply(root);
  // A separate object made from the same URL, so a match with `first` has to come from comparing
  // values and not pointers.
  const auto twin = MavenRepository::apply(root);
  const auto other = MavenRepository::apply("file://" + (dir.path() / "other").string());
  ASSERT_TRUE(twin->sameAs(*first));
  ASSERT_FALSE(other->sameAs(*first));

  const auto lib = core::Module::apply(core::Organization("org"), core::ModuleName("lib"));
  // The unequal repository stands between the two equal ones, so a failure recorded by position,
  // or just for the first match, would show up in the checks below.
  auto found =
      ResolutionProcess::fetchOne({first, other, twin}, lib, version::VersionConstraint::apply("latest.integration"),
                                  testing_support::fileFetch(), {})
          .run()
          .unsafeRun(testing_support::mavenPool());
  ASSERT_FALSE(found.has_value());
  const auto& texts = found.error();
  // One text for each repository, in the order they were passed.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("lib-1.0.pom"), std::string::npos) << texts[0];
  // `other` keeps its place in the list but is not charged with a failure that is not its own.
  EXPECT_EQ(texts[1], "");
  EXPECT_EQ(texts[2], texts[0]);
}

// The version latest.integration picks is followed as any other when its POM is a stub onto
// another version, to whichever repository holds that version.
TEST(MavenResolve, ALatestIntegrationStubIsFollowedToItsTarget) {
  testing_support::TempDir dir;
  // Only folder `a` has a listing, so 2.0 must be picked there, while the version it leads to
  // exists only in `b`.
  dir.write("a/org/lib/maven-metadata.xml",
            "<metadata><groupId>org</groupId><artifactId>lib</artifactId><versioning><latest>2.0</latest>"
            "<versions><version>2.0</version></versions></versioning></metadata>");
  // The relocation names a version alone, so group and artifact stay org:lib.
  dir.write("a/org/lib/2.0/lib-2.0.pom",
            "<project><modelVersion>4.0.0</modelVersion><groupId>org</groupId><artifactId>lib</artifactId>"
            "<version>2.0</version><distributionManagement><relocation><version>debian</version></relocation>"
            "</distributionManagement></project>");
  dir.write("b/org/lib/debian/lib-debian.pom",
            "<project><modelVersion>4.0.0</modelVersion><groupId>org</groupId><artifactId>lib</artifactId>"
            "<version>debian</version></project>");
  const auto a = MavenRepository::apply("file://" + (dir.path() / "a").string());
  const auto b = MavenRepository::apply("file://" + (dir.path() / "b").string());
  const auto lib = core::Module::apply(core::Organization("org"), core::ModuleName("lib"));
  auto found = ResolutionProcess::fetchOne({a, b}, lib, version::VersionConstraint::apply("latest.integration"),
                                           testing_support::fileFetch(), {})
                   .run()
                   .unsafeRun(testing_support::mavenPool());
  ASSERT_TRUE(found.has_value()) << found.error().front();
  // The project handed back is the end of the relocation and not the stub: its version is the
  // target's, and it is not itself marked as relocated.
  EXPECT_EQ(found->project.version0().repr(), "debian");
  EXPECT_FALSE(found->project.relocated());
  // The source is the repository that held the target, not the one whose listing supplied the
  // version.
  EXPECT_TRUE(found->source == b);
}

// The file names of the main artifacts, each checked to exist.
std::vector<std::string> mainJars(const Resolution& r) {
  std::vector<std::string> jars;
  for (const auto& [dependency, publication, artifact] : r.dependencyArtifacts0(std::nullopt, std::nullopt, true)) {
    if (artifact.optional()) continue;
    auto path = testing_support::fileUrlPath(artifact.url());
    // EXPECT and not ASSERT, since a fatal GoogleTest assertion cannot be used in a function that
    // returns a value. A missing file is reported here and its name still joins the list, so the
    // caller's comparison shows it as well.
    EXPECT_TRUE(path.has_value() && std::filesystem::is_regular_file(*path)) << artifact.url();
    if (path) jars.push_back(std::filesystem::path(*path).filename().string());
  }
  return jars;
}

// A POM of a.b:name:version whose relocation element holds `relocation`.
std::string stubTo(const std::string& name, const std::string& version, const std::string& relocation) {
  // The relocation is raw XML, and a part it leaves out keeps the stub's own value. The POM
  // declares no dependencies, so any that appear in a result were read from the target.
  return "<project><modelVersion>4.0.0</modelVersion><groupId>a.b</groupId><artifactId>" + name +
         "</artifactId><version>" + version + "</version><distributionManagement><relocation>" + relocation +
         "</relocation></distributionManagement></project>";
}

// Naming only a version keeps the relocation within one module: stub("lib", "3.x", "debian") sends
// a.b:lib:3.x to a.b:lib:debian.
std::string stub(const std::string& name, const std::string& version, const std::string& target) {
  return stubTo(name, version, "<version>" + target + "</version>");
}

using Files = std::vector<std::pair<std::string, std::string>>;

// released("lib", "3") gives a/b/lib/3/lib-3.pom and lib-3.jar beside it. The jar holds just the
// module's name, as the tests look at whether it exists and what it is called.
Files released(const std::string& name, const std::string& version, const std::string& dependencies = "") {
  const std::string folder = "a/b/" + name + "/" + version + "/" + name + "-" + version;
  return Files{{folder + ".pom", pom(name, version, dependencies)}, {folder + ".jar", name}};
}

// Writes a POM and no jar. A resolution that stopped at the stub would have no file to offer, and
// the jar lists would show it.
Files stubFile(const std::string& name, const std::string& version, const std::string& target) {
  return Files{{"a/b/" + name + "/" + version + "/" + name + "-" + version + ".pom", stub(name, version, target)}};
}

// A stub of a.b:name:version relocated onto a.b:targetName:targetVersion.
Files movedFile(const std::string& name, const std::string& version, const std::string& targetName,
                const std::string& targetVersion) {
  // The group is left out of the relocation, so the target stays in a.b.
  return Files{{"a/b/" + name + "/" + version + "/" + name + "-" + version + ".pom",
                stubTo(name, version,
                       "<artifactId>" + targetName + "</artifactId><version>" + targetVersion + "</version>")}};
}

// In the first two cases `tool` is declared only by the target's POM, so its jar proves that the
// target's dependencies were followed and not just its file.
TEST(MavenResolve, ARelocationOntoTheSameModuleBringsItsTarget) {
  struct Case {
    const char* name;
    std::vector<Files> files;
    std::vector<std::string> jars;
  };
  // The two directions belong together: a resolver that kept the higher of stub and target would
  // pass the second case and fail the first, where 3.x ranks above debian.
  const std::vector<Case> cases = {
      {"onto a lower version",
       {released("app", "1.0", dependencyElement("lib", "3.x")), stubFile("lib", "3.x", "debian"),
        released("lib", "debian", dependencyElement("tool", "1.0")), released("tool", "1.0")},
       {"app-1.0.jar", "lib-debian.jar", "tool-1.0.jar"}},
      {"onto a higher version",
       {released("app", "1.0", dependencyElement("plugin", "2.4")), stubFile("plugin", "2.4", "3.3.0"),
        released("plugin", "3.3.0", dependencyElement("tool", "1.0")), released("tool", "1.0")},
       {"app-1.0.jar", "plugin-3.3.0.jar", "tool-1.0.jar"}},
      {"a chain of stubs to its end",
       {released("app", "1.0", dependencyElement("lib", "1")), stubFile("lib", "1", "2"), stubFile("lib", "2", "3"),
        released("lib", "3")},
       {"app-1.0.jar", "lib-3.jar"}},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so files of one case cannot satisfy another.
    testing_support::TempDir dir;
    for (const auto& files : c.files) {
      for (const auto& [path, text] : files) dir.write(path, text);
    }
    Resolution r = resolve(MavenRepository::apply("file://" + dir.path().string()), {root("a.b", "app", "1.0")});
    EXPECT_TRUE(r.isDone()) << c.name;
    EXPECT_EQ(errorsText(r), "") << c.name;
    EXPECT_EQ(mainJars(r), c.jars) << c.name;
  }
}

// A relocation chain that comes back to a module version it reached fails, naming the chain:
// among versions of one module where the lookup follows it, across modules once the
// resolution is done. A chain that ends brings its last module's file.
TEST(MavenResolve, RelocationCyclesAreFound) {
  // Depends on each name at version 1, where every chain in the table begins. The order of the
  // names is the order in the POM, which decides the way in that a cycle found twice is reported
  // by.
  auto app = [](const std::vector<std::string>& names) {
    std::string dependencies;
    for (const auto& name : names) dependencies += dependencyElement(name, "1");
    return released("app", "1.0", dependencies);
  };
  struct Case {
    const char* name;
    std::vector<Files> files;
    std::string errors;               // of the resolution, as `errorsText` gives them
    std::vector<std::string> cycles;  // `relocationCycles`, as texts
    std::vector<std::string> jars;    // checked when there are no errors
  };
  // A chain's text starts where the graph enters it and ends at the first module version seen
  // again. From w the text is w -> x -> y -> x, so w leads in without being part of the loop. With
  // v and w both leading to x, only the chain from v is listed. Cycles across modules leave the
  // errors blank, and the modules in them bring no jar, so app-1.0.jar stands alone. A relocation
  // that gives just the group a.b changes nothing and so points at itself.
  const std::vector<Case> cases = {
      {"two versions onto each other",
       {app({"lib"}), stubFile("lib", "1", "2"), stubFile("lib", "2", "1")},
       "a.b:lib:1: Relocation cycle: a.b:lib:1 -> a.b:lib:2 -> a.b:lib:1\n", {}, {}},
      {"a version onto itself",
       {app({"lib"}), Files{{"a/b/lib/1/lib-1.pom", stubTo("lib", "1", "<groupId>a.b</groupId>")}}},
       "a.b:lib:1: Relocation cycle: a.b:lib:1 -> a.b:lib:1\n", {}, {}},
      {"two modules onto each other",
       {app({"x"}), movedFile("x", "1", "y", "1"), movedFile("y", "1", "x", "1")}, "",
       {"Relocation cycle: a.b:x:1 -> a.b:y:1 -> a.b:x:1"}, {"app-1.0.jar"}},
      {"into a cycle of modules further on",
       {app({"w"}), movedFile("w", "1", "x", "1"), movedFile("x", "1", "y", "1"), movedFile("y", "1", "x", "1")}, "",
       {"Relocation cycle: a.b:w:1 -> a.b:x:1 -> a.b:y:1 -> a.b:x:1"}, {"app-1.0.jar"}},
      {"two ways into one cycle, found once",
       {app({"v", "w"}), movedFile("v", "1", "x", "1"), movedFile("w", "1", "x", "1"), movedFile("x", "1", "y", "1"),
        movedFile("y", "1", "x", "1")},
       "", {"Relocation cycle: a.b:v:1 -> a.b:x:1 -> a.b:y:1 -> a.b:x:1"}, {"app-1.0.jar"}},
      {"a chain of modules to its end",
       {app({"x"}), movedFile("x", "1", "y", "1"), movedFile("y", "1", "z", "1"), released("z", "1")}, "", {},
       {"app-1.0.jar", "z-1.jar"}},
      {"a chain through versions and modules to its end",
       {app({"x"}), stubFile("x", "1", "2"), movedFile("x", "2", "y", "1"), stubFile("y", "1", "3"),
        released("y", "3")},
       "", {}, {"app-1.0.jar", "y-3.jar"}},
  };
  for (const auto& c : cases) {
    // Attaches the case name to every failure below, including those raised inside `mainJars`,
    // which does not know the case.
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    for (const auto& files : c.files) {
      for (const auto& [path, text] : files) dir.write(path, text);
    }
    Resolution r = resolve(MavenRepository::apply("file://" + dir.path().string()), {root("a.b", "app", "1.0")});
    EXPECT_TRUE(r.isDone());
    EXPECT_EQ(errorsText(r), c.errors);
    std::vector<std::string> cycles;
    // Cycles across modules are searched for in the finished graph, so a caller that reads only
    // the errors would not learn of them.
    for (const auto& chain : resolution::relocationCycles(r)) cycles.push_back(resolution::relocationCycleText(chain));
    EXPECT_EQ(cycles, c.cycles);
    // The cases with errors list no jars in the table, so there is nothing to compare for them.
    if (c.errors.empty()) {
      EXPECT_EQ(mainJars(r), c.jars);
    }
  }
}

TEST(MavenResolve, DebianStubsOntoAnotherVersionOfTheirModule) {
  const std::string lang = std::string(kDebianRepo) + "/org/apache/commons/commons-lang3/3.x";
  const std::string jar = std::string(kDebianRepo) + "/org/apache/maven/plugins/maven-jar-plugin/2.4";
  // Both stubs must be installed, as one test covers the two.
  if (!std::filesystem::exists(lang) || !std::filesystem::exists(jar)) {
    GTEST_SKIP() << "no commons-lang3 3.x or maven-jar-plugin 2.4 under " << kDebianRepo;
  }
  auto repo = MavenRepository::apply(std::string("file://") + kDebianRepo);

  Resolution stubLang = resolve(repo, {root("org.apache.commons", "commons-lang3", "3.x")});
  EXPECT_TRUE(stubLang.isDone());
  EXPECT_EQ(errorsText(stubLang), "");
  EXPECT_EQ(mainJars(stubLang), std::vector<std::string>{"commons-lang3-debian.jar"});

  // 2.4 resolves as 3.3.0 does; only the root keeps the version it was asked for.
  Resolution stubPlugin = resolve(repo, {root("org.apache.maven.plugins", "maven-jar-plugin", "2.4")});
  // The target is resolved as well and serves as the expected result, so the plugin's dependencies
  // need not be written down here.
  Resolution target = resolve(repo, {root("org.apache.maven.plugins", "maven-jar-plugin", "3.3.0")});
  EXPECT_TRUE(stubPlugin.isDone());
  // Compared with the target's errors instead of with none, so a gap in the installed repository
  // that affects both runs alike does not fail the test.
  EXPECT_EQ(errorsText(stubPlugin), errorsText(target));
  std::vector<std::string> expected = moduleVersions(target);
  // Stops the test before `front()`, which is undefined on an empty vector.
  ASSERT_FALSE(expected.empty());
  // Checks the entry about to be overwritten, so the replacement cannot hide a different module in
  // first place.
  EXPECT_EQ(expected.front(), "org.apache.maven.plugins:maven-jar-plugin:3.3.0");
  expected.front() = "org.apache.maven.plugins:maven-jar-plugin:2.4";
  EXPECT_EQ(moduleVersions(stubPlugin), expected);
  const std::vector<std::string> jars = mainJars(stubPlugin);
  EXPECT_EQ(jars, mainJars(target));
  ASSERT_FALSE(jars.empty());
  // The module list still says 2.4 for the root, while its file is the one of 3.3.0.
  EXPECT_EQ(jars.front(), "maven-jar-plugin-3.3.0.jar");
}

}  // namespace
}  // namespace pelorand::maven
