/*
 * Checks which URLs, realms and users a credentials entry answers for, what it hands on as an
 * authentication, and its text, equality and hash. One table runs the host-and-realm rule and the
 * named-user rule over the same URLs, so their differences show side by side. The record samples
 * feed a shared typed suite that is instantiated for both the entry and its password type. The
 * last test switches between URLs to exercise the parse result that is kept per thread.
 */
#include "pelorand/credentials/direct_credentials.h"

#include "testing/record_contract.h"

#include <gtest/gtest.h>

#include <thread>

#include <string>
#include <vector>

namespace pelorand::credentials {
namespace {

// The base entry has no realm, matches by host and allows http; the table's rows vary it by one
// setting at a time.
DirectCredentials repo() { return DirectCredentials("repo.example", "alice", "s3cret"); }

// `realm` is the one the server offers and reaches only `autoMatches`; `matchesAlice` is the
// answer of `matches` for the user "alice".
struct MatchCase {
  const char* label;
  DirectCredentials creds;
  std::string url;
  std::optional<std::string> realm;
  bool autoMatches;
  bool matchesAlice;
};

TEST(DirectCredentials, MatchingByUrlRealmAndUser) {
  // Built through `Fields` because the three-argument constructor sets both user and password. An
  // entry lacking either is refused before the URL is looked at.
  DirectCredentials noPassword(DirectCredentials::Fields{.host = "repo.example", .usernameOpt = "alice"});
  DirectCredentials noUser(DirectCredentials::Fields{.host = "repo.example", .passwordOpt = Password("p")});
  // Host and scheme are compared exactly, so capitals in either refuse the URL. The two rules part
  // in three places: user information in the URL stops only `matches`, while host matching turned
  // off and a realm that differs stop only `autoMatches`.
  const std::vector<MatchCase> cases = {
      {"https", repo(), "https://repo.example/a.jar", std::nullopt, true, true},
      {"http allowed", repo(), "http://repo.example/a.jar", std::nullopt, true, true},
      {"explicit port plays no part", repo(), "https://repo.example:8443/a.jar", std::nullopt, true, true},
      {"https only refuses http", repo().withHttpsOnly(true), "http://repo.example/a.jar", std::nullopt, false, false},
      {"https only keeps https", repo().withHttpsOnly(true), "https://repo.example/a.jar", std::nullopt, true, true},
      {"host case differs", repo(), "https://Repo.example/a.jar", std::nullopt, false, false},
      {"scheme in capitals", repo(), "HTTPS://repo.example/a.jar", std::nullopt, false, false},
      {"other host", repo(), "https://other.example/a.jar", std::nullopt, false, false},
      {"other host of the same length", repo(), "https://repo.exampla/a.jar", std::nullopt, false, false},
      {"host only in the path", repo(), "http:/repo.example/a.jar", std::nullopt, false, false},
      {"user information", repo(), "https://bob@repo.example/a.jar", std::nullopt, true, false},
      {"space in the URL", repo(), "https://repo.example/a b.jar", std::nullopt, false, false},
      {"stray percent", repo(), "https://repo.example/a%zz.jar", std::nullopt, false, false},
      {"ftp", repo(), "ftp://repo.example/a.jar", std::nullopt, false, false},
      {"no password", noPassword, "https://repo.example/a.jar", std::nullopt, false, false},
      {"no user", noUser, "https://repo.example/a.jar", std::nullopt, false, false},
      {"host matching off", repo().withMatchHost(false), "https://repo.example/a.jar", std::nullopt, false, true},
      {"realm required, none offered", repo().withRealm("Repo"), "https://repo.example/a", std::nullopt, false, true},
      {"realm required and offered", repo().withRealm("Repo"), "https://repo.example/a", "Repo", true, true},
      {"realm in other case", repo().withRealm("Repo"), "https://repo.example/a", "repo", false, true},
      {"no realm accepts any", repo(), "https://repo.example/a", "Anything", true, true},
      {"not a URL", repo(), "::not a url", std::nullopt, false, false},
      {"empty text", repo(), "", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.creds.autoMatches(c.url, c.realm), c.autoMatches);
    EXPECT_EQ(c.creds.matches(c.url, "alice"), c.matchesAlice);
  }
  // Host and scheme fit here, so the refusal comes from the user name alone.
  EXPECT_FALSE(repo().matches("https://repo.example/a.jar", "bob"));
}

TEST(DirectCredentials, AuthenticationCarriesTheEntrysSettings) {
  // Each `with` method returns a changed copy, so the settings add up along the chain and no entry
  // is modified in place.
  auto auth = repo().withRealm("R").withHttpsOnly(true).withPassOnRedirect(true).authentication();
  EXPECT_EQ(auth.userOpt(), "alice");
  EXPECT_EQ(auth.passwordOpt(), "s3cret");
  EXPECT_TRUE(auth.httpHeaders().empty());
  EXPECT_TRUE(auth.optional());
  EXPECT_EQ(auth.realmOpt(), "R");
  EXPECT_TRUE(auth.httpsOnly());
  EXPECT_TRUE(auth.passOnRedirect());

  // `optional` has no `with` method and can only be set through `Fields`. A missing user becomes
  // "" in the authentication.
  DirectCredentials noUser(DirectCredentials::Fields{.host = "h", .passwordOpt = Password("p"), .optional = false});
  auto anonymous = noUser.authentication();
  EXPECT_EQ(anonymous.userOpt(), "");
  EXPECT_FALSE(anonymous.optional());
}

TEST(DirectCredentials, TextFormHidesThePasswordAndRecordRules) {
  // Values appear in the order of the record shape; the four booleans are optional, matchHost,
  // httpsOnly and passOnRedirect.
  EXPECT_EQ(repo().toString(), "DirectCredentials(repo.example, Some(alice), Some(****), None, true, true, false, false)");
  EXPECT_EQ(repo(), repo());
  EXPECT_NE(repo(), DirectCredentials("repo.example", "alice", "other"));
  // Entries that differ only in password are unequal yet share a hash, because the password's hash
  // does not depend on its value. Telling them apart is left to equality.
  EXPECT_EQ(repo().hashCode(), DirectCredentials("repo.example", "alice", "other").hashCode());
  EXPECT_EQ(repo().get(), std::vector<DirectCredentials>{repo()});
  EXPECT_EQ(Password("a").toString(), "****");
  EXPECT_EQ(Password("a").hashCode(), Password("b").hashCode());
}

}  // namespace
}  // namespace pelorand::credentials

template <>
struct testing_support::RecordSamples<pelorand::credentials::DirectCredentials> {
  using D = pelorand::credentials::DirectCredentials;
  static D base() { return D("repo.example", "alice", "s3cret"); }
  // Each variant differs from `base()` in exactly one field, and the eight variants cover the
  // eight fields of the record shape. A field added to the shape needs a variant here, or nothing
  // checks that it takes part in equality.
  static std::vector<D> changed() {
    return {D("other.example", "alice", "s3cret"), D("repo.example", "bob", "s3cret"),
            D("repo.example", "alice", "other"), base().withRealm("R"),
            D(D::Fields{.host = "repo.example", .usernameOpt = "alice",
                        .passwordOpt = pelorand::credentials::Password("s3cret"), .optional = false}),
            base().withMatchHost(false), base().withHttpsOnly(true), base().withPassOnRedirect(true)};
  }
};
template <>
struct testing_support::RecordSamples<pelorand::credentials::Password> {
  static pelorand::credentials::Password base() { return pelorand::credentials::Password("a"); }
  static std::vector<pelorand::credentials::Password> changed() { return {pelorand::credentials::Password("b")}; }
};
namespace testing_support {
using CredentialRecords = ::testing::Types<pelorand::credentials::DirectCredentials, pelorand::credentials::Password>;
// Has to stay below both `RecordSamples` specializations, since a specialization must be declared
// before the first use that would instantiate it.
INSTANTIATE_TYPED_TEST_SUITE_P(Credentials, RecordContract, CredentialRecords);
}  // namespace testing_support

namespace pelorand::credentials {
namespace {

// Each URL is parsed once for all candidates: a URL asked again after another one, or a
// text changed in place, must still be judged on its own.
TEST(DirectCredentialsParseOnce, InterleavedUrlsKeepTheirOwnAnswers) {
  const DirectCredentials a("a.example", "u", "p");
  const DirectCredentials b("b.example", "u", "p");
  std::string url = "https://a.example/x";
  // Returning to a.example after b.example shows that an older answer is not reused. The URL with
  // a space does not parse, and the row after it shows that the stored failure does not stick to
  // the next URL.
  const std::vector<std::pair<std::string, std::pair<bool, bool>>> sequence = {
      {"https://a.example/x", {true, false}}, {"https://b.example/x", {false, true}},
      {"https://a.example/x", {true, false}}, {"https://a.example/x y", {false, false}},
      {"https://b.example/x", {false, true}}, {"https://u@a.example/x", {true, false}},
  };
  for (const auto& [text, expected] : sequence) {
    // The kept parse is found by comparing text, not addresses. A check by pointer would see the
    // same buffer and give the previous row's answer.
    url = text;  // the same buffer, new contents
    EXPECT_EQ(a.autoMatches(url, std::nullopt), expected.first) << text;
    EXPECT_EQ(b.autoMatches(url, std::nullopt), expected.second) << text;
  }
  EXPECT_FALSE(a.matches("https://u@a.example/x", "u"));
  EXPECT_TRUE(a.matches("https://a.example/x", "u"));
  bool other = false;
  // The kept parse is thread-local, so the new thread starts without one and parses for itself.
  // Joining before `other` is read keeps the two threads from racing on it.
  std::thread([&] { other = a.autoMatches("https://a.example/x", std::nullopt); }).join();
  EXPECT_TRUE(other);
}

}  // namespace
}  // namespace pelorand::credentials
