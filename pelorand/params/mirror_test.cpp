#include "pelorand/params/mirror.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pelorand/ivy/ivy_repository.h"
#include "pelorand/maven/maven_repository.h"
#include "testing/record_contract.h"

namespace pelorand::params {
namespace {

using ivy::IvyRepository;
using ivy::Pattern;
using maven::MavenRepository;
using Repos = std::vector<Mirror::RepositoryPtr>;

core::Authentication auth() {
  return core::Authentication({.userOpt = "u", .passwordOpt = "hunter2-secret", .httpsOnly = true});
}

std::shared_ptr<const IvyRepository> ivyRepo(const std::string& pattern, std::optional<std::string> metadata = {}) {
  IvyRepository::ParseOptions options;
  options.metadataPattern = std::move(metadata);
  auto repo = IvyRepository::parse(pattern, options);
  EXPECT_TRUE(repo.has_value()) << pattern;
  return repo ? *repo : nullptr;
}

std::string text(const Mirror::RepositoryPtr& r) { return r->toString(); }

TEST(MirrorStrings, ParseTable) {
  struct Case {
    std::string text;
    std::string expected;  // the mirror's text form or the error
  };
  const std::vector<Case> cases = {
      {"maven:https://m.example/m2 = https://a.example/m2 ; https://b.example/m2/;",
       "MavenMirror(List(https://a.example/m2, https://b.example/m2/), https://m.example/m2)"},
      {"https://m.example=https://a.example", "MavenMirror(List(https://a.example), https://m.example)"},
      {"tree:https://m.example=https://a.example", "TreeMirror(List(https://a.example), https://m.example)"},
      // The prefix is case-sensitive: "TREE:" is part of a Maven mirror's destination.
      {"TREE:https://m.example=https://a.example", "MavenMirror(List(https://a.example), TREE:https://m.example)"},
      {" tree:d=s", "MavenMirror(List(s), tree:d)"},
      {"d=", "MavenMirror(List(), d)"},
      {"=s", "MavenMirror(List(s), )"},
      {"d=a=b;;\t; c ", "MavenMirror(List(a=b, c), d)"},
      {"tree:nothing-here", "Invalid mirror definition 'nothing-here', expected 'dest=source1;source2;...'"},
      {"maven:", "Invalid mirror definition '', expected 'dest=source1;source2;...'"},
      // User information never shows, in errors or in text forms.
      {"user:hunter2-secret@host", "Invalid mirror definition '****@host', expected 'dest=source1;source2;...'"},
      {"https://u:hunter2-secret@m.example=https://u:hunter2-secret@a.example",
       "MavenMirror(List(https://****@a.example), https://****@m.example)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = Mirror::parse(c.text);
    EXPECT_EQ(m ? (*m)->toString() : m.error(), c.expected);
    EXPECT_EQ((m ? (*m)->toString() : m.error()).find("hunter2"), std::string::npos);
  }
  auto star = Mirror::parse("d=a;*");
  ASSERT_TRUE(star);
  EXPECT_TRUE(dynamic_cast<const MavenMirror&>(**star).matchesAll());
  EXPECT_FALSE(MavenMirror({"a*", "*b"}, "d").matchesAll());
  EXPECT_EQ(MavenMirror({"a"}, "d"), MavenMirror({"a"}, "d"));
  EXPECT_FALSE(MavenMirror({"a"}, "d") == TreeMirror({"a"}, "d"));
  EXPECT_EQ(MavenMirror({"a"}, "d").hashCode(), MavenMirror({"a"}, "d").hashCode());
}

TEST(MavenMirrorTest, Matching) {
  const auto root = MavenRepository::apply("https://a.example/m2")->withAuthentication(auth());
  struct Case {
    MavenMirror mirror;
    std::optional<std::string> result;
  };
  const std::vector<Case> cases = {
      {MavenMirror({"https://a.example/m2"}, "https://m.example/"),
       "MavenRepository(https://m.example/, None, None, false, false)"},
      {MavenMirror({"*"}, "https://m.example"), "MavenRepository(https://m.example, None, None, false, false)"},
      {MavenMirror({"https://a.example/m2/"}, "https://m.example"), std::nullopt},
      {MavenMirror({"https://A.example/m2"}, "https://m.example"), std::nullopt},
      {MavenMirror({}, "https://m.example"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mirror.toString());
    auto got = c.mirror.matches(root);
    ASSERT_EQ(got.has_value(), c.result.has_value());
    if (got) {
      EXPECT_EQ(text(*got), *c.result);
    }
  }
  EXPECT_FALSE(MavenMirror({"*"}, "https://m.example").matches(ivyRepo("https://a.example/[organisation]/[module]")));
}

TEST(TreeMirrorTest, MavenRootsAndIvyPatterns) {
  const TreeMirror tree({"https://a.example/m2", "https://a.example"}, "https://m.example/x");
  struct Case {
    std::string root;
    std::optional<std::string> result;
  };
  const std::vector<Case> cases = {
      {"https://a.example/m2", "https://m.example/x"},
      {"https://a.example/m2/sub", "https://m.example/x/sub"},
      {"https://a.example/m2sub", "https://m.example/x/m2sub"},  // only the second prefix fits
      {"https://a.examplefoo/m2", std::nullopt},
      {"https://b.example/m2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    auto got = tree.matches(MavenRepository::apply(c.root)->withAuthentication(auth()));
    ASSERT_EQ(got.has_value(), c.result.has_value());
    if (!got) continue;
    auto& maven = dynamic_cast<const MavenRepository&>(**got);
    EXPECT_EQ(maven.root(), *c.result);
    EXPECT_EQ(maven.authentication(), std::nullopt);
    EXPECT_TRUE(maven.versionsCheckHasModule());
  }

  const auto repo = ivyRepo("https://i.example/ivy/[organisation]/[module]/[revision]/[artifact].[ext]");
  auto exact = TreeMirror({"https://i.example/ivy"}, "https://m.example").matches(repo);
  ASSERT_TRUE(exact);
  EXPECT_EQ(dynamic_cast<const IvyRepository&>(**exact).pattern().string(),
            "https://m.example/[organisation]/[module]/[revision]/[artifact].[ext]");
  auto shorter = TreeMirror({"https://i.example/iv"}, "https://m.example").matches(repo);
  ASSERT_TRUE(shorter);
  EXPECT_EQ(dynamic_cast<const IvyRepository&>(**shorter).pattern().string(),
            "https://m.exampley/[organisation]/[module]/[revision]/[artifact].[ext]");
  const auto split = ivyRepo("https://i.example/ivy/[organisation]/[artifact].[ext]",
                             "https://other.example/[organisation]/ivy.xml");
  EXPECT_FALSE(TreeMirror({"https://i.example"}, "https://m.example").matches(split));
  auto both = TreeMirror({"https://"}, "http://").matches(split);
  ASSERT_TRUE(both);
  auto& rewritten = dynamic_cast<const IvyRepository&>(**both);
  EXPECT_EQ(rewritten.metadataPatternOpt()->string(), "http://other.example/[organisation]/ivy.xml");
  EXPECT_FALSE(TreeMirror({"*"}, "https://m.example").matches(repo));
}

TEST(MirrorReplace, FirstMirrorWinsAndEqualResultsCollapse) {
  const Repos repos = {MavenRepository::apply("https://a.example/m2"),
                       ivyRepo("https://i.example/[organisation]/[module]"),
                       MavenRepository::apply("https://b.example/m2"), MavenRepository::apply("https://c.example")};
  const std::vector<std::shared_ptr<const Mirror>> mirrors = {
      std::make_shared<MavenMirror>(std::vector<std::string>{"https://a.example/m2", "https://b.example/m2"},
                                    "https://m.example"),
      std::make_shared<TreeMirror>(std::vector<std::string>{"https://a.example"}, "https://never.example"),
      std::make_shared<TreeMirror>(std::vector<std::string>{"https://c.example"}, "https://t.example")};
  auto out = Mirror::replace(repos, mirrors);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(text(out[0]), "MavenRepository(https://m.example, None, None, false, false)");
  EXPECT_EQ(out[1], repos[1]);
  EXPECT_EQ(text(out[2]), "MavenRepository(https://t.example, None, None, true, false)");
  EXPECT_EQ(Mirror::replace(repos, {}).size(), 4u);
}

}  // namespace
}  // namespace pelorand::params

namespace {
// Both kinds, with user information in their URLs, which their texts mask.
template <class M>
struct MirrorSamples {
  static M base() { return M({"https://u:p@a.example/m2", "https://b.example/m2"}, "https://m.example/m2"); }
  static std::vector<M> changed() {
    return {M({"https://u:p@a.example/m2"}, "https://m.example/m2"),
            M({"https://b.example/m2", "https://u:p@a.example/m2"}, "https://m.example/m2"),
            M({"https://u:p@a.example/m2", "https://b.example/m2"}, "https://other.example/m2")};
  }
};
}  // namespace
template <>
struct testing_support::RecordSamples<pelorand::params::MavenMirror> : MirrorSamples<pelorand::params::MavenMirror> {};
template <>
struct testing_support::RecordSamples<pelorand::params::TreeMirror> : MirrorSamples<pelorand::params::TreeMirror> {};

namespace testing_support {
using MirrorRecords = ::testing::Types<pelorand::params::MavenMirror, pelorand::params::TreeMirror>;
INSTANTIATE_TYPED_TEST_SUITE_P(Mirrors, RecordContract, MirrorRecords);
}  // namespace testing_support
