#include "pelorand/credentials/file_credentials.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/record_contract.h"
#include "testing/temp_dir.h"

namespace pelorand::credentials {
namespace {

TEST(FileCredentialsTest, Entries) {
  auto one = FileCredentials::parse("a.username=alice\na.password=s3cret\na.host=repo.example\n", "/f");
  ASSERT_TRUE(one.has_value());
  ASSERT_EQ(one->size(), 1u);
  const DirectCredentials& c = one->front();
  EXPECT_EQ(c.host(), "repo.example");
  EXPECT_EQ(c.usernameOpt(), "alice");
  EXPECT_EQ(c.passwordOpt()->value(), "s3cret");
  EXPECT_EQ(c.realm(), std::nullopt);
  EXPECT_TRUE(c.matchHost());
  EXPECT_FALSE(c.httpsOnly());
  EXPECT_FALSE(c.passOnRedirect());
  EXPECT_TRUE(c.optional());

  auto full = FileCredentials::parse(
      "x.y.username=\nx.y.password=p\nx.y.host=h \nx.y.realm=R\nx.y.auto=FALSE\nx.y.https-only=True\n"
      "x.y.pass-on-redirect=true\n.username=u\n.password=q\n.host=g\n",
      "/f");
  ASSERT_TRUE(full.has_value());
  ASSERT_EQ(full->size(), 2u);
  const DirectCredentials& d = full->front();
  EXPECT_EQ(d.host(), "h ");
  EXPECT_EQ(d.usernameOpt(), "");
  EXPECT_EQ(d.realm(), "R");
  EXPECT_FALSE(d.matchHost());
  EXPECT_TRUE(d.httpsOnly());
  EXPECT_TRUE(d.passOnRedirect());
  EXPECT_EQ((*full)[1].host(), "g");

  auto onlyPassword = FileCredentials::parse("a.password=p\n", "/f");
  ASSERT_TRUE(onlyPassword.has_value());
  EXPECT_TRUE(onlyPassword->empty());
}

TEST(FileCredentialsTest, Errors) {
  struct Case {
    const char* content;
    std::string message;
  };
  const Case cases[] = {
      {"a.username=u\n", "Property a.password not found in /f"},
      {"a.username=u\na.password=secret\n", "Property a.host not found in /f"},
      {"a.username=u\na.password=secret\na.host=h\na.auto=no\n", "For input string: \"no\""},
      {"a.username=u\na.password=\\u12\n", "Malformed \\uxxxx encoding in /f at line 2"},
      // The line is named by number only, never quoted: it holds the password.
      {"# c\r\n\r\na.username=u\r\na.password=hunter2-secret\\uZZ\r\n", "Malformed \\uxxxx encoding in /f at line 4"},
      {"a.username=u\\\n  x\na.host=h\na.password=hunter2-secret\\u00\n", "Malformed \\uxxxx encoding in /f at line 4"},
      {"a.username=u\na.password=hunter2-\\\n  secret\\u0\n", "Malformed \\uxxxx encoding in /f at line 2"},
  };
  for (const auto& c : cases) {
    auto got = FileCredentials::parse(c.content, "/f");
    ASSERT_FALSE(got.has_value()) << c.content;
    EXPECT_EQ(got.error(), c.message);
    EXPECT_EQ(got.error().find("secret"), std::string::npos);
    EXPECT_EQ(got.error().find("hunter2"), std::string::npos);
  }
}

TEST(FileCredentialsTest, ReadsTheFileAtEachCall) {
  testing_support::TempDir tmp("file-credentials");
  const auto path = (tmp / "c.properties").string();
  EXPECT_TRUE(FileCredentials(path).get().empty());
  EXPECT_THROW((void)FileCredentials(path, false).get(), CredentialsFileError);
  EXPECT_TRUE(FileCredentials(tmp.path().string(), true).get().empty());
  tmp.write("c.properties", "a.username=u\na.password=p\xff\na.host=h\n");
  auto got = FileCredentials(path).get();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].passwordOpt()->value(), "p\xef\xbf\xbd");
  tmp.write("c.properties", "a.username=u\n");
  EXPECT_THROW((void)FileCredentials(path).get(), CredentialsFileError);
  EXPECT_EQ(FileCredentials(path).toString(), "FileCredentials(" + path + ", true)");
  EXPECT_EQ(FileCredentials(path), FileCredentials(path, true));
}

// The cache keeps its sources behind the base: they compare and hash through it, the record
// kinds by value and by kind, any other source by identity.
TEST(FileCredentialsTest, SourcesCompareThroughTheirBase) {
  struct Custom final : Credentials {
    std::vector<DirectCredentials> get() const override { return {}; }
    std::string toString() const override { return "Custom"; }
  };
  const std::shared_ptr<const Credentials> file = std::make_shared<FileCredentials>("/c.properties");
  const std::shared_ptr<const Credentials> direct = std::make_shared<DirectCredentials>("/c.properties", "u", "p");
  const Custom custom;
  const Custom otherCustom;
  EXPECT_TRUE(file->sameAs(FileCredentials("/c.properties", true)));
  EXPECT_EQ(file->hashCode(), FileCredentials("/c.properties").hashCode());
  EXPECT_FALSE(file->sameAs(FileCredentials("/c.properties", false)));
  EXPECT_TRUE(direct->sameAs(DirectCredentials("/c.properties", "u", "p")));
  EXPECT_FALSE(file->sameAs(*direct));
  EXPECT_FALSE(direct->sameAs(*file));
  EXPECT_FALSE(file->sameAs(custom));
  EXPECT_FALSE(custom.sameAs(*file));
  EXPECT_TRUE(custom.sameAs(custom));
  EXPECT_FALSE(custom.sameAs(otherCustom));
}

}  // namespace
}  // namespace pelorand::credentials

template <>
struct testing_support::RecordSamples<pelorand::credentials::FileCredentials> {
  using F = pelorand::credentials::FileCredentials;
  static F base() { return F("/home/u/.config/credentials.properties"); }
  static std::vector<F> changed() { return {F("/other.properties"), F("/home/u/.config/credentials.properties", false)}; }
};

namespace testing_support {
using FileCredentialRecords = ::testing::Types<pelorand::credentials::FileCredentials>;
INSTANTIATE_TYPED_TEST_SUITE_P(FileCredentials, RecordContract, FileCredentialRecords);
}  // namespace testing_support
