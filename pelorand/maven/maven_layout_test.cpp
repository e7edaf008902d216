// The Maven layout, SNAPSHOT naming, type tables and the repository record.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pelorand/maven/maven_attributes.h"
#include "pelorand/maven/maven_complete.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/maven/snapshot_timestamp.h"
#include "testing/record_contract.h"

namespace pelorand::maven {
namespace {

using core::Classifier;
using core::Extension;
using core::Type;
using version::Version;
using Internal = MavenRepositoryInternal;

core::Module mod(const char* org, const char* name, core::Module::AttributeMap attributes = {}) {
  return core::Module::apply(core::Organization(org), core::ModuleName(name), std::move(attributes));
}

TEST(SnapshotTimestamp, MatchesTheWholeTextWithTheLongestPrefix) {
  struct Case {
    const char* text;
    bool matches;
    std::optional<std::string> prefix;
  };
  const std::vector<Case> cases = {
      {"1.0-20240102.030405-7", true, "1.0-"},
      {"2.1-rc-20240102.030405-12", true, "2.1-rc-"},
      {"20240102.030405-7", true, std::nullopt},
      {"a-20240102.030405-1-20240102.030405-2", true, "a-20240102.030405-1-"},
      {"-20240102.030405-7", true, "-"},
      {"1.0-20240102.030405", false, std::nullopt},
      {"1.0-20240102.030405-", false, std::nullopt},
      {"1.0-2024010.030405-7", false, std::nullopt},
      {"1.0-20240102.0304056-7", false, std::nullopt},
      {"1.0-20240102.030405-7a", false, std::nullopt},
      {"1.020240102.030405-7", false, std::nullopt},
      {"1.0-SNAPSHOT", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = SnapshotTimestamp::match(c.text);
    ASSERT_EQ(m.has_value(), c.matches) << c.text;
    if (!m) continue;
    EXPECT_EQ(m->prefix ? std::optional<std::string>(std::string(*m->prefix)) : std::nullopt, c.prefix) << c.text;
  }
}

TEST(MavenRepositoryInternal, BaseVersionAndSnapshotTest) {
  struct Case {
    const char* version;
    const char* base;
    bool snapshot;
  };
  const std::vector<Case> cases = {
      {"1.0-20240102.030405-7", "1.0-SNAPSHOT", true},
      {"2.1-rc-20240102.030405-12", "2.1-rc-SNAPSHOT", true},
      {"20240102.030405-7", "SNAPSHOT", true},
      {"1.0-SNAPSHOT", "1.0-SNAPSHOT", true},
      {"1.0", "1.0", false},
      {"1.0-20240102.030405", "1.0-20240102.030405", false},
      {"1.0-snapshot", "1.0-snapshot", false},
      {"1.0-20240102.030405-1", "1.0-SNAPSHOT", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Internal::toBaseVersion(Version(c.version)), c.base) << c.version;
    EXPECT_EQ(Internal::isSnapshot(Version(c.version)), c.snapshot) << c.version;
  }
}

TEST(MavenRepositoryInternal, PathsAndUrls) {
  Internal w("R", std::nullopt, std::nullopt, false);
  using S = std::vector<std::string>;
  EXPECT_EQ(w.modulePath(mod("a.b.c", "lib")), (S{"a", "b", "c", "lib"}));
  EXPECT_EQ(w.modulePath(mod("a..b", "lib")), (S{"a", "", "b", "lib"}));
  EXPECT_EQ(w.modulePath(mod("a.", "lib")), (S{"a", "lib"}));
  EXPECT_EQ(w.modulePath(mod("org", "lib")), (S{"org", "lib"}));
  // No dot: one piece, kept even when empty.
  EXPECT_EQ(w.modulePath(mod("", "lib")), (S{"", "lib"}));
  EXPECT_EQ(w.modulePath(mod("..a", "lib")), (S{"", "", "a", "lib"}));
  EXPECT_EQ(Internal("https://h/r", std::nullopt, std::nullopt, false).urlFor(w.modulePath(mod("", "lib"))),
            "https://h/r//lib");
  EXPECT_EQ(w.urlFor(w.modulePath(mod("a.b.c", "lib"))), "R/a/b/c/lib");
  EXPECT_EQ(w.urlFor(w.modulePath(mod("a.b.c", "lib")), true), "R/a/b/c/lib/");
  EXPECT_EQ(w.urlFor(w.moduleVersionPath(mod("a.b.c", "lib"), Version("1.2"))), "R/a/b/c/lib/1.2");
  EXPECT_EQ(w.urlFor(w.moduleVersionPath(mod("a.b", "c"), Version("1.0-20240102.030405-3"))), "R/a/b/c/1.0-SNAPSHOT");
  EXPECT_EQ(w.urlFor({}), "R/");
  EXPECT_EQ(w.urlFor({}, true), "R/");
  // Nothing is escaped.
  EXPECT_EQ(w.urlFor({"a b", "50%", "caf\xc3\xa9"}), "R/a b/50%/caf\xc3\xa9");
  // A module's attributes play no part.
  EXPECT_EQ(w.modulePath(mod("a.b", "lib", {{"scalaVersion", "2.13"}})), w.modulePath(mod("a.b", "lib")));
}

TEST(MavenRepositoryInternal, RefusesSegmentsThatChangeThePath) {
  for (const char* bad : {".", "..", "a/b", "a\\b", "a?b", "a#b", "a\nb", "a\x7f", "\t"}) {
    auto refused = Internal::refusedSegment(bad);
    ASSERT_TRUE(refused.has_value()) << bad;
    EXPECT_TRUE(refused->starts_with("Invalid path segment \"")) << *refused;
  }
  EXPECT_NE(Internal::refusedSegment("a\nb")->find("a\\x0ab"), std::string::npos) << "control characters are shown escaped";
  for (const char* fine : {"", "...", ".a", "a..b", "1.0-SNAPSHOT", "a b", "50%", "caf\xc3\xa9", "a:b", "a@b"}) {
    EXPECT_FALSE(Internal::refusedSegment(fine).has_value()) << fine;
  }
}

TEST(MavenRepository, ApplyRemovesOneTrailingSlashOnly) {
  EXPECT_EQ(MavenRepository::apply("http://r/m2/")->root(), "http://r/m2");
  EXPECT_EQ(MavenRepository::apply("http://r/m2//")->root(), "http://r/m2/");
  EXPECT_EQ(MavenRepository::apply("http://r/m2")->root(), "http://r/m2");
  auto repo = MavenRepository::apply("R");
  EXPECT_TRUE(repo->versionsCheckHasModule());
  EXPECT_FALSE(repo->checkModule());
  EXPECT_FALSE(repo->changing().has_value());
  EXPECT_FALSE(repo->authentication().has_value());
  EXPECT_TRUE(repo->internal().useSaxParser());
  // withRoot and the constructor keep the root as given.
  auto slashed = repo->withRoot("R/");
  EXPECT_EQ(slashed->root(), "R/");
  EXPECT_EQ(slashed->internal().urlFor({"a"}), "R//a");
  MavenRepository built("S/", std::nullopt, std::nullopt, true, false);
  EXPECT_EQ(built.internal().root(), "S/");
}

TEST(MavenRepository, EqualityTextAndCopies) {
  auto a = MavenRepository::apply("R");
  auto b = MavenRepository::apply("R/");
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hashCode(), b->hashCode());
  EXPECT_FALSE(*a == *a->withVersionsCheckHasModule(false)) << "carried and compared although nothing reads it";
  EXPECT_FALSE(*a == *a->withCheckModule(true));
  EXPECT_TRUE(a->withCheckModule(true)->internal().checkModule());
  EXPECT_FALSE(*a == *a->withRoot("Q"));
  EXPECT_EQ(a->toString(), "MavenRepository(R, None, None, true, false)");
  core::Authentication auth = core::Authentication::apply("user", "secret");
  auto withAuth = a->withAuthentication(auth);
  EXPECT_FALSE(*a == *withAuth);
  EXPECT_EQ(withAuth->internal().authentication(), auth);
  EXPECT_EQ(withAuth->toString().find("secret"), std::string::npos) << withAuth->toString();
}

TEST(MavenRepositoryInternal, DefaultConfigurations) {
  const auto& table = Internal::defaultConfigurations();
  using C = core::Configuration;
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table.at(C::compile()), std::vector<C>{});
  EXPECT_EQ(table.at(C::runtime()), std::vector<C>{C::compile()});
  EXPECT_EQ(table.at(C::default_()), std::vector<C>{C::runtime()});
  EXPECT_EQ(table.at(C::test()), std::vector<C>{C::runtime()});
}

TEST(MavenRepositoryInternal, MavenVersioningTakesTheFirstMatchingEntry) {
  auto entry = [](const char* c, const char* e, const char* v) {
    return core::SnapshotVersion{Classifier(c), Extension(e), Version(v), std::nullopt};
  };
  auto versioning = [](std::vector<core::SnapshotVersion> entries) {
    return core::SnapshotVersioning{mod("a", "b"), Version("1.0-SNAPSHOT"), Version(), Version(), "",
                                    std::nullopt, std::nullopt, std::nullopt, std::move(entries)};
  };
  struct Case {
    std::vector<core::SnapshotVersion> entries;
    const char* classifier;
    const char* extension;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{entry("", "pom", "P"), entry("", "jar", "J")}, "", "jar", "J"},
      {{entry("", "pom", "P"), entry("", "jar", "J")}, "", "pom", "P"},
      {{entry("*", "*", "S")}, "sources", "zip", "S"},
      {{entry("sources", "jar", "S")}, "", "jar", std::nullopt},
      {{entry("", "jar", ""), entry("", "jar", "J")}, "", "jar", std::nullopt},
      {{entry("*", "*", "W"), entry("", "jar", "J")}, "", "jar", "W"},
      {{entry("", "*", "A")}, "", "module", "A"},
      {{entry("", "JAR", "U")}, "", "jar", std::nullopt},
      {{}, "", "jar", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = Internal::mavenVersioning(versioning(c.entries), Classifier(c.classifier), Extension(c.extension));
    EXPECT_EQ(got ? std::optional<std::string>(got->repr()) : std::nullopt, c.expected)
        << c.classifier << "/" << c.extension;
  }
}

TEST(MavenAttributes, Lookups) {
  const std::vector<std::pair<const char*, const char*>> extensions = {
      {"jar", "jar"},        {"bundle", "jar"},   {"test-jar", "jar"},          {"maven-plugin", "jar"},
      {"ejb-client", "jar"}, {"pom", "pom"},      {"javadoc", "javadoc"},       {"java-source", "java-source"},
      {"", ""},              {"JAR", "JAR"},      {"doc", "jar"},               {"src", "jar"},
  };
  for (const auto& [type, ext] : extensions) EXPECT_EQ(MavenAttributes::typeExtension(Type(type)), Extension(ext)) << type;
  EXPECT_EQ(MavenAttributes::typeExtensions().size(), 12u);

  const std::vector<std::pair<const char*, std::optional<const char*>>> classifiers = {
      {"ejb-client", "client"}, {"test-jar", "tests"}, {"javadoc", "javadoc"},
      {"java-source", "sources"}, {"jar", std::nullopt}, {"pom", std::nullopt}};
  for (const auto& [type, classifier] : classifiers) {
    auto got = MavenAttributes::typeDefaultClassifierOpt(Type(type));
    EXPECT_EQ(got.has_value(), classifier.has_value()) << type;
    if (got && classifier) {
      EXPECT_EQ(*got, Classifier(*classifier)) << type;
    }
    EXPECT_EQ(MavenAttributes::typeDefaultClassifier(Type(type)), Classifier(classifier.value_or(""))) << type;
  }

  struct TypeCase {
    const char* classifier;
    const char* extension;
    std::optional<const char*> type;
  };
  for (const auto& c : std::vector<TypeCase>{{"tests", "jar", "test-jar"},
                                              {"sources", "jar", "src"},
                                              {"javadoc", "jar", "doc"},
                                              {"tests", "pom", std::nullopt},
                                              {"client", "jar", std::nullopt},
                                              {"", "jar", std::nullopt}}) {
    auto got = MavenAttributes::classifierExtensionDefaultTypeOpt(Classifier(c.classifier), Extension(c.extension));
    EXPECT_EQ(got.has_value(), c.type.has_value()) << c.classifier << "/" << c.extension;
    if (got && c.type) {
      EXPECT_EQ(*got, Type(*c.type));
    }
  }
}

TEST(MavenComplete, Split0KeepsTheFolderLines) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V expected;
  };
  for (const auto& c : std::vector<Case>{{"a/\nb\nc/\n\n", {"a", "c"}},
                                         {"/", {""}},
                                         {"d/\r\ne/", {"e"}},
                                         {"x/\n\ny/", {"x", "y"}},
                                         {"", {}},
                                         {"\n\n", {}},
                                         {"last/", {"last"}}}) {
    EXPECT_EQ(MavenComplete::split0(c.text, '\n', ""), c.expected) << c.text;
  }
  EXPECT_EQ(MavenComplete::split0("ab/\nb/\nabc/", '\n', "ab"), (V{"ab", "abc"}));
}

}  // namespace
}  // namespace pelorand::maven

template <>
struct pelorand::testing::RecordSamples<pelorand::maven::MavenRepository> {
  using R = pelorand::maven::MavenRepository;
  static R base() { return R("R", std::nullopt, std::nullopt, true, false); }
  static std::vector<R> changed() {
    return {R("Q", std::nullopt, std::nullopt, true, false),
            R("R", pelorand::core::Authentication::apply("u", "p"), std::nullopt, true, false),
            R("R", std::nullopt, true, true, false), R("R", std::nullopt, std::nullopt, false, false),
            R("R", std::nullopt, std::nullopt, true, true)};
  }
};

namespace pelorand::testing {
using MavenRecords = ::testing::Types<maven::MavenRepository>;
INSTANTIATE_TYPED_TEST_SUITE_P(Maven, RecordContract, MavenRecords);
}  // namespace pelorand::testing
