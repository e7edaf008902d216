#include "pelorand/core/artifact.h"

#include <gtest/gtest.h>

namespace pelorand::core {
namespace {

TEST(Artifact, FromUrlTable) {
  struct Case {
    std::string text, url;
    bool changing;
  };
  const std::vector<Case> cases = {
      {"repo/x.jar?changing", "repo/x.jar", true},
      {"repo/x.jar?changing=true", "repo/x.jar", true},
      {"repo/x.jar?changing=false", "repo/x.jar", false},
      {"repo/x.jar", "repo/x.jar", false},
      {"repo/x.jar?changing=TRUE", "repo/x.jar?changing=TRUE", false},
      {"repo/x.jar?changing=yes", "repo/x.jar?changing=yes", false},
      {"repo/x?changing?changing", "repo/x?changing", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    Artifact a = Artifact::fromUrl(c.text);
    EXPECT_EQ(a.url(), c.url) << c.text;
    EXPECT_EQ(a.changing(), c.changing) << c.text;
    EXPECT_TRUE(a.checksumUrls().empty());
    EXPECT_FALSE(a.optional());
    EXPECT_FALSE(a.authentication().has_value());
  }
}

TEST(Artifact, EqualityHashAndCopies) {
  Artifact sig = Artifact::apply("https://r/x.jar.asc");
  Artifact a("https://r/x.jar", {{"SHA-1", "https://r/x.jar.sha1"}}, {{"sig", sig}}, false, true,
             Authentication::apply("u", "p"));
  Artifact b("https://r/x.jar", {{"SHA-1", "https://r/x.jar.sha1"}}, {{"sig", sig}}, false, true,
             Authentication::apply("u", "p"));
  (void)a.hashCode();  // one hash computed before, the other not
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_EQ(std::hash<Artifact>{}(a), std::hash<Artifact>{}(b));
  EXPECT_NE(a, a.withExtra({{"sig", sig.withChanging(true)}}));
  EXPECT_NE(a, a.withExtra({}));

  Artifact c = a.withChanging(true);
  EXPECT_TRUE(c.changing());
  EXPECT_EQ(c.checksumUrls(), a.checksumUrls());
  EXPECT_EQ(c.extra(), a.extra());
  EXPECT_TRUE(c.optional());
  EXPECT_EQ(c.authentication(), a.authentication());
  EXPECT_EQ(a.withOptional(false).optional(), false);
  EXPECT_EQ(a.withUrl("u").url(), "u");
  EXPECT_FALSE(a.withAuthentication(std::nullopt).authentication().has_value());
}

TEST(Artifact, TextFormHidesCredentials) {
  Artifact a("https://alice:pw@repo.example/x.jar", {{"SHA-1", "https://alice:pw@repo.example/x.jar.sha1"}}, {},
             true, false, Authentication::apply("alice", "pw"));
  std::string s = a.toString();
  EXPECT_EQ(s,
            "Artifact(https://****@repo.example/x.jar, Map(SHA-1 -> https://****@repo.example/x.jar.sha1), Map(), "
            "true, false, Some(Authentication(Some(alice), ****, List(), List(), false, None, true, false)))");
  EXPECT_EQ(s.find("pw"), std::string::npos);
  // Companions print through their own text form.
  Artifact outer = Artifact::apply("https://x/y").withExtra({{"sig", a}});
  EXPECT_EQ(outer.toString().find("pw"), std::string::npos);
}

TEST(Artifact, MaskUserInfoTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://u:p@h/x", "https://****@h/x"},
      {"https://u@h:8080/x", "https://****@h:8080/x"},
      {"https://h/x@y", "https://h/x@y"},  // '@' in the path is not user information
      {"https://a@b@h?q", "https://****@h?q"},
      {"file:///tmp/x", "file:///tmp/x"},
      {"relative/path", "relative/path"},
      // Texts without "scheme://": a typo such as "user:secret@host" must not show the secret.
      {"user:hunter2-secret@host", "****@host"},
      {"user:hunter2-secret@host/m2/x@y", "****@host/m2/x@y"},
      {"a:b@c:d@host:8080/x", "****@host:8080/x"},
      {"user@host/x", "user@host/x"},
      {"host/a:b@c", "host/a:b@c"},
      {"ivy:u:p@h/[organisation]", "****@h/[organisation]"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Artifact::maskUserInfo(in), out);
}

}  // namespace
}  // namespace pelorand::core
