// The files a dependency on a Maven project stands for, and the files of Gradle variants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorand/core/variant_error.h"
#include "pelorand/maven/maven_repository.h"

namespace pelorand::maven {
namespace {

using core::Classifier;
using core::Extension;
using core::Publication;
using core::Type;
using version::Version;

core::Module lib() { return core::Module::apply(core::Organization("a.b"), core::ModuleName("lib")); }

core::Project project(const std::string& version, std::optional<std::string> packaging = std::nullopt) {
  std::optional<Type> p;
  if (packaging) p = Type(*packaging);
  return core::Project::apply(lib(), version, {}, {}, std::nullopt, {}, {}, {}, std::nullopt, std::nullopt, p, false,
                              std::nullopt, {}, core::Info::empty());
}

core::Dependency dependency(const std::string& config = "", const Publication& publication = Publication::empty()) {
  return core::Dependency::apply(lib(), version::VersionConstraint::apply("1.2"),
                                 core::VariantSelector::ConfigurationBased(core::Configuration(config)),
                                 core::MinimizedExclusions::zero(), publication, false, true);
}

struct Listed {
  std::string publication;  // name:type:ext:classifier
  bool optional;
  friend bool operator==(const Listed&, const Listed&) = default;
};

std::ostream& operator<<(std::ostream& os, const Listed& l) { return os << l.publication << (l.optional ? "?" : ""); }

std::vector<Listed> listed(const core::ArtifactList& list) {
  std::vector<Listed> out;
  for (const auto& [p, a] : list) {
    out.push_back({p.name() + ":" + p.type().value() + ":" + p.ext().value() + ":" + p.classifier().value(),
                   a.optional()});
  }
  return out;
}

const MavenRepositoryInternal& worker() {
  static const MavenRepositoryInternal w("R", std::nullopt, std::nullopt, false);
  return w;
}

TEST(MavenArtifacts, PublicationsOfADependency) {
  struct Case {
    const char* what;
    core::Dependency dependency;
    core::Project project;
    std::optional<std::vector<Classifier>> classifiers;
    std::vector<Listed> expected;
  };
  const Publication testJar = Publication::apply("", Type("test-jar"), Extension::empty(), Classifier::empty());
  const std::vector<Case> cases = {
      {"no packaging", dependency(), project("1.2"), std::nullopt, {{"lib:jar:jar:", true}}},
      {"packaging jar", dependency(), project("1.2", "jar"), std::nullopt, {{"lib:jar:jar:", false}}},
      {"packaging bundle", dependency(), project("1.2", "bundle"), std::nullopt, {{"lib:bundle:jar:", false}}},
      {"packaging pom", dependency(), project("1.2", "pom"), std::nullopt,
       {{"lib:pom:pom:", false}, {"lib:jar:jar:", true}}},
      {"test configuration", dependency("test"), project("1.2"), std::nullopt,
       {{"lib:jar:jar:", true}, {"lib:test-jar:jar:tests", true}}},
      {"type test-jar", dependency("compile", testJar), project("1.2", "jar"), std::nullopt,
       {{"lib:test-jar:jar:tests", false}}},
      {"override sources", dependency(), project("1.2"), std::vector<Classifier>{Classifier("sources")},
       {{"lib:src:jar:sources", true}}},
      {"override javadoc and own", dependency(), project("1.2", "jar"),
       std::vector<Classifier>{Classifier("javadoc"), Classifier::empty()},
       {{"lib:doc:jar:javadoc", true}, {"lib:jar:jar:", false}}},
      {"override twice", dependency(), project("1.2"),
       std::vector<Classifier>{Classifier("extra"), Classifier("extra")},
       {{"lib:jar:jar:extra", true}, {"lib:jar:jar:extra", true}}},
      {"no classifiers", dependency(), project("1.2"), std::vector<Classifier>{}, {}},
      {"named publication", dependency("", Publication::apply("other", Type::empty(), Extension::empty(),
                                                              Classifier::empty())),
       project("1.2"), std::nullopt, {{"other:jar:jar:", false}}},
      {"explicit type keeps extension",
       dependency("", Publication::apply("", Type("zip"), Extension("zip"), Classifier("dist"))), project("1.2"),
       std::nullopt, {{"lib:zip:zip:dist", false}}},
      {"javadoc type", dependency("", Publication::apply("", Type("javadoc"), Extension::empty(), Classifier::empty())),
       project("1.2"), std::nullopt, {{"lib:javadoc:javadoc:javadoc", false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listed(worker().artifacts(c.dependency, c.project, c.classifiers)), c.expected) << c.what;
  }
}

TEST(MavenArtifacts, NothingForRelocatedOrVariantProjects) {
  core::Project relocated = core::Project::apply(lib(), "1.2", {}, {}, std::nullopt, {}, {}, {}, std::nullopt,
                                                 std::nullopt, std::nullopt, true, std::nullopt, {}, core::Info::empty());
  EXPECT_TRUE(worker().artifacts(dependency(), relocated, std::nullopt).empty());
  core::Project withVariants = project("1.2").withVariants({{core::Variant::Attributes("runtime"), {}}});
  core::Dependency byAttributes = dependency().withVariantSelector(core::VariantSelector::AttributesBased::empty());
  EXPECT_TRUE(worker().artifacts(byAttributes, withVariants, std::nullopt).empty());
  // Without variants an attribute selector lists as its equivalent configuration.
  EXPECT_EQ(listed(worker().artifacts(byAttributes, project("1.2"), std::nullopt)),
            (std::vector<Listed>{{"lib:jar:jar:", true}}));
}

TEST(MavenArtifacts, DescriptorsCarrySignatureAndMetadata) {
  auto list = worker().artifacts(dependency("test"), project("1.2"), std::nullopt);
  ASSERT_EQ(list.size(), 2u);
  const core::Artifact& jar = list[0].second;
  EXPECT_EQ(jar.url(), "R/a/b/lib/1.2/lib-1.2.jar");
  EXPECT_EQ(list[1].second.url(), "R/a/b/lib/1.2/lib-1.2-tests.jar");
  EXPECT_FALSE(jar.changing());
  EXPECT_EQ(jar.checksumUrls().at("SHA-256"), "R/a/b/lib/1.2/lib-1.2.jar.sha256");
  EXPECT_EQ(jar.extra().at("sig").url(), "R/a/b/lib/1.2/lib-1.2.jar.asc");
  EXPECT_TRUE(jar.extra().at("sig").optional());
  const core::Artifact& pom = jar.extra().at("metadata");
  EXPECT_EQ(pom.url(), "R/a/b/lib/1.2/lib-1.2.pom");
  EXPECT_TRUE(pom.optional());
  EXPECT_EQ(pom.extra().count("metadata"), 0u);
  EXPECT_EQ(pom.extra().count("sig"), 1u);
  EXPECT_EQ(list[1].second.extra().at("metadata"), pom);
}

TEST(MavenArtifacts, SnapshotFilesUseTheirTimestampedNames) {
  core::SnapshotVersioning versioning{
      lib(), Version("1.2-SNAPSHOT"), Version(), Version(), "20240102.030405", 7, std::nullopt, std::nullopt,
      {{Classifier("tests"), Extension("jar"), Version("1.2-20240102.030405-7"), std::nullopt},
       {Classifier::empty(), Extension("pom"), Version("1.2-20240102.030405-6"), std::nullopt}}};
  core::Project snapshot = project("1.2-SNAPSHOT").withSnapshotVersioning(versioning);
  auto list = worker().artifacts(dependency("test"), snapshot, std::nullopt);
  ASSERT_EQ(list.size(), 2u);
  // No entry for the main jar: it keeps the plain version text.
  EXPECT_EQ(list[0].second.url(), "R/a/b/lib/1.2-SNAPSHOT/lib-1.2-SNAPSHOT.jar");
  EXPECT_EQ(list[1].second.url(), "R/a/b/lib/1.2-SNAPSHOT/lib-1.2-20240102.030405-7-tests.jar");
  EXPECT_EQ(list[0].second.extra().at("metadata").url(), "R/a/b/lib/1.2-SNAPSHOT/lib-1.2-20240102.030405-6.pom");
  EXPECT_TRUE(list[0].second.changing());
  // A repository with `changing` set decides for every file.
  MavenRepositoryInternal fixed("R", std::nullopt, false, false);
  EXPECT_FALSE(fixed.artifacts(dependency(), snapshot, std::nullopt)[0].second.changing());
}

TEST(MavenArtifacts, FileNamesUseTheProjectModuleFoldersTheDependencyModule) {
  core::Module other = core::Module::apply(core::Organization("x.y"), core::ModuleName("alias"));
  core::Dependency d = dependency().withModule(other);
  auto list = worker().artifacts(d, project("1.2"), std::nullopt);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].second.url(), "R/x/y/alias/1.2/lib-1.2.jar");
  EXPECT_EQ(list[0].first.name(), "alias");
}

// A file whose name would change the path its URL names fails the whole dependency, with
// the module, the version and the refused name, instead of quietly going missing.
TEST(MavenArtifacts, RefusedSegmentsFailTheDependency) {
  using Cls = std::vector<Classifier>;
  const struct Case {
    const char* what;
    core::Dependency dependency;
    std::optional<Cls> overrides;
    std::string segment;
  } cases[] = {
      {"own classifier with a dot-dot path",
       dependency("", Publication::apply("", Type("jar"), Extension("jar"), Classifier("x/../../y"))), std::nullopt,
       "lib-1.2-x/../../y.jar"},
      {"own classifier with a fragment", dependency("", Publication::apply("", Type("jar"), Extension("jar"), Classifier("x#y"))),
       std::nullopt, "lib-1.2-x#y.jar"},
      {"own extension with a query", dependency("", Publication::apply("", Type("zip"), Extension("z?ip"), Classifier::empty())),
       std::nullopt, "lib-1.2.z?ip"},
      {"asked-for classifier", dependency(), Cls{Classifier("sources"), Classifier("a\\b")}, "lib-1.2-a\\b.jar"},
  };
  for (const auto& c : cases) {
    try {
      auto list = worker().artifacts(c.dependency, project("1.2"), c.overrides);
      ADD_FAILURE() << c.what << ": listed " << list.size() << " files";
    } catch (const core::DependencyError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("Cannot list the files of a.b:lib:1.2: Invalid path segment \"" + c.segment + "\"", 0), 0u)
          << c.what << ": " << message;
    }
  }
  // A fine name next to them is still listed as before.
  EXPECT_EQ(worker().artifacts(dependency(), project("1.2"), Cls{Classifier("sources")}).size(), 1u);
}

// ---- Gradle variants ----

core::VariantSelector::AttributesBased wants(const std::string& usage) {
  return core::VariantSelector::AttributesBased({{"org.gradle.usage", core::VariantMatcher::Equals(usage)}});
}

core::Project withVariants(const std::vector<std::string>& urls, const std::string& version = "2.0") {
  core::Project p = project(version).withVariants({
      {core::Variant::Attributes("apiElements"), {{"org.gradle.usage", "java-api"}}},
      {core::Variant::Attributes("runtimeElements"), {{"org.gradle.usage", "java-runtime"}}},
  });
  std::vector<core::VariantPublication> publications;
  for (std::size_t i = 0; i < urls.size(); ++i) publications.emplace_back("f" + std::to_string(i), urls[i]);
  return p.withVariantPublications({{core::Variant(core::Variant::Attributes("runtimeElements")), publications}});
}

TEST(MavenModuleArtifacts, ResolvesPublicationUrlsAgainstTheVersionFolder) {
  MavenRepositoryInternal w("file:///r", std::nullopt, std::nullopt, false);
  core::Dependency d = dependency().withVariantSelector(wants("java-runtime"));
  auto pairs = w.moduleArtifacts(
      d, withVariants({"lib-2.0.jar", "../2.0/lib-2.0-extra.jar", "https://cdn.example/x.jar", "/top.jar", "caf\xc3\xa9.jar"}),
      std::nullopt);
  std::vector<std::string> urls;
  for (const auto& [p, a] : pairs) {
    urls.push_back(a.url());
    EXPECT_FALSE(a.changing());
    EXPECT_FALSE(a.optional());
    EXPECT_TRUE(a.extra().empty());
    EXPECT_TRUE(a.checksumUrls().empty());
    EXPECT_FALSE(a.authentication().has_value());
  }
  EXPECT_EQ(urls, (std::vector<std::string>{"file:///r/a/b/lib/2.0/lib-2.0.jar", "file:///r/a/b/lib/2.0/lib-2.0-extra.jar",
                                            "https://cdn.example/x.jar", "file:///top.jar",
                                            "file:///r/a/b/lib/2.0/caf%C3%A9.jar"}));
  EXPECT_EQ(pairs[0].first.name(), "f0");
}

TEST(MavenModuleArtifacts, SelectionRules) {
  MavenRepositoryInternal w("https://repo.example/m2", std::nullopt, std::nullopt, false);
  core::Project p = withVariants({"lib-2.0.jar"});
  // A configuration selector, or a project without variants, lists nothing.
  EXPECT_TRUE(w.moduleArtifacts(dependency(), p, std::nullopt).empty());
  EXPECT_TRUE(w.moduleArtifacts(dependency().withVariantSelector(wants("java-runtime")), project("2.0"), std::nullopt).empty());
  // The override's matcher of the same attribute wins.
  core::Dependency api = dependency().withVariantSelector(wants("java-api"));
  EXPECT_TRUE(w.moduleArtifacts(api, p, std::nullopt).empty()) << "the api variant publishes nothing";
  EXPECT_EQ(w.moduleArtifacts(api, p, wants("java-runtime")).size(), 1u);
  // No single variant: thrown without overrides, nothing with them (even empty ones).
  core::Dependency none = dependency().withVariantSelector(wants("nothing"));
  EXPECT_THROW((void)w.moduleArtifacts(none, p, std::nullopt), core::VariantError);
  EXPECT_TRUE(w.moduleArtifacts(none, p, core::VariantSelector::AttributesBased::empty()).empty());
}

TEST(MavenModuleArtifacts, RefusesUnparsableUrlsAndForeignSchemes) {
  MavenRepositoryInternal web("https://u:secret@repo.example/m2", std::nullopt, std::nullopt, false);
  MavenRepositoryInternal local("file:///r", std::nullopt, std::nullopt, false);
  core::Dependency d = dependency().withVariantSelector(wants("java-runtime"));
  struct Case {
    const MavenRepositoryInternal* worker;
    std::string url;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {&web, "http://other.example/x.jar", true},
      {&web, "HTTPS://other.example/x.jar", true},
      {&web, "file:///etc/passwd", false},
      {&web, "ftp://other.example/x.jar", false},
      {&web, "jar:file:/x.jar!/a", false},
      {&local, "file:///elsewhere/x.jar", true},
      {&local, "gopher://x/y", false},
      {&web, "lib 2.0.jar", false},
      {&web, "lib%zz.jar", false},
      // Climbing above the host's root leaves a ".." that no cache path can hold.
      {&web, "../../../../../../x.jar", false},
      {&local, "../../../../../../../x.jar", false},
      {&web, "http://other.example/a/../x.jar", false},
      {&web, "../../../../x.jar", true},
  };
  for (const auto& c : cases) {
    core::Project p = withVariants({c.url});
    if (c.accepted) {
      EXPECT_EQ(c.worker->moduleArtifacts(d, p, std::nullopt).size(), 1u) << c.url;
      continue;
    }
    try {
      (void)c.worker->moduleArtifacts(d, p, std::nullopt);
      ADD_FAILURE() << "accepted " << c.url;
    } catch (const core::DependencyError& e) {
      std::string message = e.what();
      EXPECT_NE(message.find(c.url), std::string::npos) << message;
      EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace pelorand::maven
