#include "pelorand/core/authentication.h"

#include <gtest/gtest.h>

namespace pelorand::core {
namespace {

TEST(Authentication, HeadersNeedUserAndPassword) {
  EXPECT_TRUE(Authentication::apply("alice").allHttpHeaders().empty());
  Authentication passwordOnly({.passwordOpt = "secret"});
  EXPECT_TRUE(passwordOnly.allHttpHeaders().empty());
  auto headers = Authentication::apply("Aladdin", "open sesame").allHttpHeaders();
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0], (Authentication::Header{"Authorization", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}));
}

TEST(Authentication, BasicEncodingTable) {
  struct Case {
    std::string user, password, want;
  };
  const std::vector<Case> cases = {
      {"", "", "Og=="},
      {"a", "", "YTo="},
      {"ab", "", "YWI6"},
      {"user", "pa:ss", "dXNlcjpwYTpzcw=="},  // ":" in the password stays one text
      {"\xc3\xa9", "x", "w6k6eA=="},          // UTF-8 bytes as given
  };
  for (const auto& c : cases) EXPECT_EQ(Authentication::basicAuthenticationEncode(c.user, c.password), c.want);
}

TEST(Authentication, HeaderOrderAndSourcesEvaluatedEachCall) {
  int calls = 0;
  auto source = std::make_shared<const std::function<Authentication::Headers()>>([&calls] {
    ++calls;
    return Authentication::Headers{{"X-Token", "t" + std::to_string(calls)}};
  });
  Authentication a({.userOpt = "u", .passwordOpt = "p", .httpHeaders = {{"X-A", "1"}}, .byNameHttpHeaders = {source}});
  auto first = a.allHttpHeaders();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].first, "Authorization");
  EXPECT_EQ(first[1], (Authentication::Header{"X-A", "1"}));
  EXPECT_EQ(first[2], (Authentication::Header{"X-Token", "t1"}));
  EXPECT_EQ(a.allHttpHeaders()[2].second, "t2");
}

TEST(Authentication, UserOnlyTable) {
  struct Case {
    Authentication auth;
    bool userOnly;
  };
  const std::vector<Case> cases = {
      {Authentication::apply("u"), true},
      {Authentication({.passwordOpt = "p", .optional = true, .realmOpt = "r", .httpsOnly = false, .passOnRedirect = true}),
       true},
      {Authentication::apply("u", "p"), false},
      {Authentication::apply("u").withHttpsOnly(false), false},
      {Authentication::apply("u", std::nullopt, "realm", false, true, false), false},
      {Authentication::apply("u").withOptional(true), false},
      {Authentication::apply("u", std::nullopt, std::nullopt, false, true, false), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.auth.userOnly(), c.userOnly) << c.auth.toString();
}

TEST(Authentication, TextFormHidesSecrets) {
  auto source = std::make_shared<const std::function<Authentication::Headers()>>(
      [] { return Authentication::Headers{{"X", "hidden"}}; });
  Authentication a({.userOpt = "alice",
                    .passwordOpt = "s3cret",
                    .httpHeaders = {{"X-Api-Key", "k3y"}, {"Cookie", "c00kie"}},
                    .optional = true,
                    .realmOpt = "Realm",
                    .httpsOnly = false,
                    .passOnRedirect = true,
                    .byNameHttpHeaders = {source}});
  std::string s = a.toString();
  EXPECT_EQ(s,
            "Authentication(Some(alice), ****, List((X-Api-Key,****), (Cookie,****)), List([lazy]), true, "
            "Some(Realm), false, true)");
  EXPECT_EQ(s.find("s3cret"), std::string::npos);
  EXPECT_EQ(Authentication::apply("bob").toString(), "Authentication(Some(bob), ****, List(), List(), false, None, true, false)");
}

}  // namespace
}  // namespace pelorand::core
