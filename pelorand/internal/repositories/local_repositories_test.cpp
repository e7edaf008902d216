/*
 * Checks how home settings turn into file URIs and ready-made repositories, and how the public
 * builders insert their arguments. Each home case sets system properties before it first asks for
 * a repository, since a computed home stays fixed for the rest of the process; the early return on
 * runInFreshProcess() keeps one case's home out of the next. Expected home texts are built with
 * fileUri, so FileUris, which compares its endings with literal text, supports the other cases.
 * The later cases move from the home itself to the cache patterns under it and then to the
 * builders, which need no home.
 */
#include "pelorand/internal/repositories/local_repositories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pelorand/util/props/system_properties.h"
#include "testing/fresh_process.h"
#include "testing/temp_dir.h"

namespace pelorand::internal {
namespace {

using ivy::Pattern;
using util::SystemProperties;

// The pattern must have a first chunk and that chunk must be a constant; neither is checked here.
// For the repositories below, this chunk holds the home or root text that precedes the first
// bracketed part.
std::string firstConst(const Pattern& p) { return p.chunks().front().asConst()->value(); }

TEST(LocalRepositoriesTest, FileUris) {
  testing_support::TempDir tmp("local-repos");
  // Only "a b" is created, so it is the only case path that gains a "/" at the end; "missing" and
  // "c" name nothing on disk and stay without one.
  std::filesystem::create_directories(tmp / "a b");
  const std::string base = fileUri(tmp.path().string());
  // Every expected value below starts with this base, so a wrong base ends the test here instead
  // of failing each case.
  ASSERT_TRUE(base.starts_with("file:/")) << base;
  ASSERT_TRUE(base.ends_with("/")) << base;
  struct Case {
    std::string path;
    std::string uri;
  };
  // The "//" row shows that extra slashes collapse into one, and "a b/../c" that dot segments are
  // resolved. Of the characters in "x(1)$y%z#q?r", "%" becomes "%25", "#" becomes "%23" and "?"
  // becomes "%3F", while parentheses and "$" stay. The two UTF-8 bytes of the accented letter also
  // pass through unencoded.
  const std::vector<Case> cases = {
      {(tmp / "a b").string(), base + "a%20b/"},
      {(tmp / "a b").string() + "//", base + "a%20b/"},
      {(tmp / "missing").string(), base + "missing"},
      {(tmp / "x(1)$y%z#q?r").string(), base + "x(1)$y%25z%23q%3Fr"},
      {(tmp / "caf\xc3\xa9").string(), base + "caf\xc3\xa9"},
      {(tmp / "a b" / ".." / "c").string(), base + "c"},
  };
  for (const auto& c : cases) EXPECT_EQ(fileUri(c.path), c.uri) << c.path;
}

// The homes are computed once per process: each case runs in a fresh process of its own.
TEST(LocalRepositoriesTest, HomeFromUserHome) {
  if (testing_support::runInFreshProcess()) return;
  testing_support::TempDir tmp("local-repos");
  // This creates "u" as well as ".ivy2". Because "u" exists, fileUri ends it with "/", and the
  // expected texts append ".ivy2/" and ".m2/repository" without a slash of their own.
  std::filesystem::create_directories(tmp / "u" / ".ivy2");
  SystemProperties::remove("pelorand.ivy.home");
  SystemProperties::remove("ivy.home");
  SystemProperties::set("user.home", (tmp / "u").string());
  const std::string home = fileUri((tmp / "u").string()) + ".ivy2/";
  EXPECT_EQ(LocalRepositories::ivy2HomeUri(), home);
  EXPECT_EQ(firstConst(LocalRepositories::ivy2Local()->pattern()), home + "local/");
  EXPECT_TRUE(LocalRepositories::ivy2Local()->dropInfoAttributes());
  // The home and "local/" form a single constant chunk placed before the default pattern, which
  // adds exactly one chunk.
  EXPECT_EQ(LocalRepositories::ivy2Local()->pattern().chunks().size(), Pattern::default_().chunks().size() + 1);
  // Computed once: later property changes have no effect.
  SystemProperties::set("pelorand.ivy.home", "/elsewhere");
  EXPECT_EQ(LocalRepositories::ivy2HomeUri(), home);
  // The Maven root is first asked for after the Ivy property has changed, and it still follows
  // user.home alone.
  EXPECT_EQ(LocalRepositories::Dangerous::maven2Local()->root(), fileUri((tmp / "u").string()) + ".m2/repository");
  SystemProperties::reset();
}

TEST(LocalRepositoriesTest, PelorandIvyHomeWinsAndRelativeValuesResolve) {
  if (testing_support::runInFreshProcess()) return;
  // Both settings are present, so the result shows which one takes precedence and not merely which
  // one is set.
  SystemProperties::set("ivy.home", "/ignored");
  SystemProperties::set("pelorand.ivy.home", "rel/home");
  // The slash is added by hand because fileUri gives none for a path that does not exist; this
  // expects no "rel/home" directory in the working folder.
  EXPECT_EQ(LocalRepositories::ivy2HomeUri(), fileUri((std::filesystem::current_path() / "rel/home").string()) + "/");
  SystemProperties::reset();
}

// A home that cannot be worked out yet is not kept: the next call works it out again.
TEST(LocalRepositoriesTest, AFailedHomeIsTriedAgain) {
  if (testing_support::runInFreshProcess()) return;
  testing_support::TempDir tmp("local-repos");
  SystemProperties::remove("pelorand.ivy.home");
  SystemProperties::remove("ivy.home");
  SystemProperties::remove("user.home");
  // With all three properties removed there is nothing to derive a home from. Each accessor is
  // tried once, so that the calls after user.home is set prove that none of them kept its failure.
  EXPECT_THROW((void)LocalRepositories::ivy2HomeUri(), std::runtime_error);
  EXPECT_THROW((void)LocalRepositories::ivy2Local(), std::runtime_error);
  EXPECT_THROW((void)LocalRepositories::Dangerous::maven2Local(), std::runtime_error);
  SystemProperties::set("user.home", (tmp / "u").string());
  // Here "u" is never created, so fileUri leaves off the final slash and the expected text
  // supplies it.
  const std::string home = fileUri((tmp / "u").string()) + "/.ivy2/";
  EXPECT_EQ(firstConst(LocalRepositories::ivy2Local()->pattern()), home + "local/");
  EXPECT_EQ(LocalRepositories::ivy2HomeUri(), home);
  EXPECT_EQ(LocalRepositories::Dangerous::maven2Local()->root(), fileUri((tmp / "u").string()) + "/.m2/repository");
  SystemProperties::reset();
}

// An empty home setting counts as unset: the next one applies, not the working folder.
TEST(LocalRepositoriesTest, EmptyHomeSettingsAreSkipped) {
  if (testing_support::runInFreshProcess()) return;
  testing_support::TempDir tmp("local-repos");
  SystemProperties::set("pelorand.ivy.home", "");
  SystemProperties::set("ivy.home", "");
  SystemProperties::set("user.home", (tmp / "u").string());
  EXPECT_EQ(LocalRepositories::ivy2HomeUri(), fileUri((tmp / "u").string()) + "/.ivy2/");
  SystemProperties::reset();
}

TEST(LocalRepositoriesTest, EmptyPelorandIvyHomeLeavesIvyHome) {
  if (testing_support::runInFreshProcess()) return;
  SystemProperties::set("pelorand.ivy.home", "");
  SystemProperties::set("ivy.home", "/from/ivy-home");
  // The literal shows that the value gains a "/" at the end although it was set without one.
  EXPECT_EQ(LocalRepositories::ivy2HomeUri(), "file:/from/ivy-home/");
  SystemProperties::reset();
}

// A home holding pattern syntax still gives a working cache repository, and a home with a
// space gives "%20" in every pattern.
TEST(LocalRepositoriesTest, CacheUnderAHomeWithPatternCharacters) {
  if (testing_support::runInFreshProcess()) return;
  testing_support::TempDir tmp("local-repos");
  // In a pattern, parentheses mark an optional part and "$" is special too, so this name would
  // change meaning if the home were parsed as pattern text. The space covers percent-encoding in
  // the same run.
  const auto home = tmp / "a b(c)$d";
  std::filesystem::create_directories(home);
  SystemProperties::set("pelorand.ivy.home", home.string());
  const std::string uri = LocalRepositories::ivy2HomeUri();
  EXPECT_TRUE(uri.ends_with("/a%20b(c)$d/")) << uri;
  const auto& cache = LocalRepositories::Dangerous::ivy2Cache();
  EXPECT_EQ(firstConst(cache->pattern()), uri + "cache/");
  // The chunk right after the home must be the optional Scala part. If "(c)" had been read as
  // syntax, the home would have been split and other chunks would stand here.
  ASSERT_TRUE(cache->pattern().chunks()[1].asOpt() != nullptr);
  EXPECT_EQ(cache->pattern().string(),
            uri + "cache/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/[module]/[type]s/[artifact]-[revision](-[classifier]).[ext]");
  EXPECT_EQ(cache->metadataPatternOpt()->string(),
            uri + "cache/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/[module]/[type]-[revision](-[classifier]).[ext]");
  EXPECT_FALSE(cache->withChecksums());
  EXPECT_FALSE(cache->withSignatures());
  EXPECT_TRUE(cache->dropInfoAttributes());
  // No scalaVersion, sbtVersion or classifier is given, so those three optional parts vanish.
  // "[type]s" with "jar" gives "jars", and the file name becomes "m-1.0.jar".
  auto location = ivy::IvyRepository::location(cache->pattern(), {{"organisation", "org"}, {"module", "m"}, {"type", "jar"},
                                                                   {"artifact", "m"}, {"revision", "1.0"}, {"ext", "jar"}});
  ASSERT_TRUE(location.has_value()) << location.error();
  EXPECT_EQ(*location, uri + "cache/org/m/jars/m-1.0.jar");
  SystemProperties::reset();
}

// With a normal home, the cache patterns equal those parsed from the whole text.
TEST(LocalRepositoriesTest, CacheUnderANormalHomeEqualsTheParsedPattern) {
  if (testing_support::runInFreshProcess()) return;
  testing_support::TempDir tmp("local-repos");
  SystemProperties::set("pelorand.ivy.home", (tmp / "home").string());
  const std::string uri = LocalRepositories::ivy2HomeUri();
  // These options have to repeat what ivy2Cache() sets, because the comparison at the end covers
  // the whole repository and not only its main pattern.
  ivy::IvyRepository::ParseOptions options;
  options.metadataPattern = uri + "cache/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/[module]/[type]-[revision](-[classifier]).[ext]";
  options.withChecksums = false;
  options.withSignatures = false;
  options.dropInfoAttributes = true;
  auto whole = ivy::IvyRepository::parse(
      uri + "cache/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/[module]/[type]s/[artifact]-[revision](-[classifier]).[ext]",
      options);
  ASSERT_TRUE(whole.has_value());
  // Two stars unwrap the expected result and then the shared pointer, so repositories are compared
  // by value and not by address.
  EXPECT_EQ(**whole, *LocalRepositories::Dangerous::ivy2Cache());
  SystemProperties::reset();
}

TEST(RepositoriesTest, Builders) {
  // The two bintray builders give the same result with or without a final slash in the argument.
  EXPECT_EQ(Repositories::bintrayIvy("a/b/")->pattern(), Repositories::bintrayIvy("a/b")->pattern());
  EXPECT_EQ(Repositories::bintray("a/b/")->root(), Repositories::bintray("a/b")->root());
  // These builders keep the argument's slash and add their own, so "x/" ends in "x//". Dropping
  // one of them would change the pattern text.
  EXPECT_TRUE(firstConst(Repositories::sbtPlugin("x/")->pattern()).ends_with("/scalasbt/sbt-plugin-x//"));
  EXPECT_TRUE(firstConst(Repositories::typesafeIvy("x/")->pattern()).ends_with("/typesafe/ivy-x//"));
  EXPECT_FALSE(Repositories::typesafeIvy("x")->dropInfoAttributes());
  for (const auto& m : {Repositories::central(), Repositories::centralGcs(), Repositories::centralGcsEu(),
                        Repositories::centralGcsAsia()}) {
    EXPECT_TRUE(m->root().starts_with("https://")) << m->root();
    EXPECT_TRUE(m->root().ends_with("/maven2")) << m->root();
  }
}

}  // namespace
}  // namespace pelorand::internal
