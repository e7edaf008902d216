#include "pelorand/internal/repositories/repository_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pelorand/internal/repositories/local_repositories.h"
#include "testing/temp_dir.h"

namespace pelorand::internal {
namespace {

using ivy::IvyRepository;
using maven::MavenRepository;

std::string describe(const RepositoryPtr& r) {
  if (auto* m = dynamic_cast<const MavenRepository*>(r.get())) return "maven " + m->root();
  if (auto* i = dynamic_cast<const IvyRepository*>(r.get())) {
    std::string s = "ivy " + i->pattern().string();
    if (i->metadataPatternOpt()) s += " | " + i->metadataPatternOpt()->string();
    return s;
  }
  return "other";
}

std::string parsed(const std::string& input) {
  auto r = RepositoryParser::repository(input);
  return r ? describe(*r) : "error " + r.error();
}

const std::string kDefault = "[organisation]/[module]/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[revision]/[type]s/[artifact](-[classifier]).[ext]";

TEST(RepositoryStrings, ShortcutTable) {
  const std::string central = describe(Repositories::central());
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"central", central},
      {"sonatype:releases", describe(Repositories::sonatype("releases"))},
      {"sonatype-s01:releases", describe(Repositories::sonatypeS01("releases"))},
      {"bintray:scalacenter", describe(Repositories::bintray("scalacenter/maven"))},
      {"bintray:a/b", describe(Repositories::bintray("a/b"))},
      {"bintray-ivy:a/b/", describe(Repositories::bintrayIvy("a/b"))},
      {"typesafe:ivy-releases", describe(Repositories::typesafeIvy("releases"))},
      {"typesafe:releases", describe(Repositories::typesafe("releases"))},
      {"sbt-maven:releases", describe(Repositories::sbtMaven("releases"))},
      {"sbt-plugin:releases", describe(Repositories::sbtPlugin("releases"))},
      {"scala-integration", describe(Repositories::scalaIntegration())},
      {"scala-nightlies", describe(Repositories::scalaIntegration())},
      {"ivy:https://i.example/[organisation]/[module]|https://i.example/[module]/ivy.xml",
       "ivy https://i.example/[organisation]/[module] | https://i.example/[module]/ivy.xml"},
      {"ivy:https://i.example/[defaultPattern]", "ivy https://i.example/" + kDefault},
      {"jitpack", describe(Repositories::jitpack())},
      {"clojars", describe(Repositories::clojars())},
      {"jcenter", describe(Repositories::jcenter())},
      {"google", describe(Repositories::google())},
      {"gcs", describe(Repositories::centralGcs())},
      {"gcs-eu", describe(Repositories::centralGcsEu())},
      {"gcs-asia", describe(Repositories::centralGcsAsia())},
      {"apache:snapshots", describe(Repositories::apache("snapshots"))},
      {"https://repo.example/m2/", "maven https://repo.example/m2"},
      {"ivy2local", describe(LocalRepositories::ivy2Local())},
      {"ivy2Local", describe(LocalRepositories::ivy2Local())},
      {"m2Local", describe(LocalRepositories::Dangerous::maven2Local())},
      {"Central", "error Error parsing URL Central (no protocol: Central)"},
      {"ivy2-local", "error Error parsing URL ivy2-local (no protocol: ivy2-local)"},
      {"IVY2LOCAL", "error Error parsing URL IVY2LOCAL (no protocol: IVY2LOCAL)"},
      {"default", "error Error parsing URL default (no protocol: default)"},
      {"", "error Error parsing URL  (no protocol: )"},
      {"ftp:x", "error Error parsing URL ftp:x (unknown protocol: ftp)"},
      // An unknown scheme with a "/" is taken as a local path.
      {"ftp://h/x", "maven ftp://h/x"},
      {"ivy:[organisation]/[module]", "error Error parsing URL  (no protocol: )"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
  EXPECT_TRUE(central.starts_with("maven https://")) << central;
  EXPECT_TRUE(central.ends_with("/maven2"));
  EXPECT_TRUE(parsed("sonatype:releases").ends_with("/content/repositories/releases"));
  EXPECT_TRUE(parsed("typesafe:ivy-releases").find("/typesafe/ivy-releases/[organisation]") != std::string::npos);
  EXPECT_TRUE(parsed("bintray:scalacenter").ends_with("/scalacenter/maven"));
  EXPECT_EQ(RepositoryParser::repository("ivy2local").value(), RepositoryParser::repository("ivy2Local").value());
}

TEST(RepositoryStrings, CredentialsFromUrls) {
  struct Case {
    std::string input;
    std::string root;
    std::optional<std::string> user;
    std::optional<std::string> password;
    bool httpsOnly;
  };
  const std::vector<Case> cases = {
      {"https://alice:hunter2-secret@repo.example/m2", "https://repo.example/m2", "alice", "hunter2-secret", true},
      {"http://bob@repo.example:8080/m2/#frag", "http://repo.example:8080/m2/", "bob", std::nullopt, false},
      {"https://a%40b:p:q@repo.example/m2?x=1", "https://repo.example/m2?x=1", "a%40b", "p:q", true},
      {"https://u:p@[::1]:9/m2", "https://[::1]:9/m2", "u", "p", true},
      {"file://u@/m2", "file:/m2", "u", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = RepositoryParser::repository(c.input);
    ASSERT_TRUE(r.has_value()) << r.error();
    auto& m = dynamic_cast<const MavenRepository&>(**r);
    EXPECT_EQ(m.root(), c.root);
    ASSERT_TRUE(m.authentication().has_value());
    EXPECT_EQ(m.authentication()->userOpt(), c.user);
    EXPECT_EQ(m.authentication()->passwordOpt(), c.password);
    EXPECT_EQ(m.authentication()->httpsOnly(), c.httpsOnly);
    EXPECT_FALSE(m.authentication()->optional());
    EXPECT_EQ(m.toString().find("hunter2"), std::string::npos);
  }
  auto ivyAuth = RepositoryParser::repository("ivy:https://u:p@i.example/ivy/[organisation]/[module]");
  ASSERT_TRUE(ivyAuth.has_value());
  auto& ivyRepo = dynamic_cast<const IvyRepository&>(**ivyAuth);
  EXPECT_EQ(ivyRepo.pattern().string(), "https://i.example/ivy/[organisation]/[module]");
  EXPECT_EQ(ivyRepo.authentication()->userOpt(), "u");
}

TEST(RepositoryStrings, PathsAndErrors) {
  testing_support::TempDir tmp("repo-strings");
  tmp.write("file.txt", "x");
  std::filesystem::create_directories(tmp / "dir");
  const std::string file = (tmp / "file.txt").string();
  EXPECT_EQ(parsed((tmp / "missing/").string()), "maven " + (tmp / "missing").string());
  EXPECT_EQ(parsed((tmp / "dir").string()), "maven " + (tmp / "dir").string());
  EXPECT_EQ(parsed("rel/path"), "maven rel/path");
  EXPECT_EQ(parsed(file), "error Error parsing URL " + file + " (no protocol: " + file + "), and " + file + " not a directory");
  // A typo that loses the scheme must not print the password.
  EXPECT_EQ(parsed("alice:hunter2-secret@repo.example"),
            "error Error parsing URL ****@repo.example (unknown protocol: alice)");

  auto list = RepositoryParser::repositories({"nope", "central", "Central"});
  ASSERT_FALSE(list.isSuccess());
  EXPECT_EQ(list.either().error().toVector(),
            (std::vector<std::string>{"Error parsing URL nope (no protocol: nope)",
                                      "Error parsing URL Central (no protocol: Central)"}));
  auto good = RepositoryParser::repositories({"central", "jitpack"});
  ASSERT_TRUE(good.isSuccess());
  EXPECT_EQ(good.either()->size(), 2u);
  auto withDefaults = RepositoryParser::repositories0({"jitpack", "default"}, std::vector<RepositoryPtr>{Repositories::google(), Repositories::clojars()});
  ASSERT_TRUE(withDefaults.isSuccess());
  EXPECT_EQ(withDefaults.either()->size(), 3u);
}

}  // namespace
}  // namespace pelorand::internal
