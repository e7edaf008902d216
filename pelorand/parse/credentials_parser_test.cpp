/*
 * Checks single lines against `parse` and whole texts against the line splitter. The line table
 * covers how host, realm, user and password are told apart and which lines are refused; the
 * sequences cover line ends, blank lines and the numbering of failures.
 */
#include "pelorand/parse/credentials_parser.h"

#include <gtest/gtest.h>

namespace pelorand::parse {
namespace {

using credentials::DirectCredentials;

TEST(CredentialsParserTest, Lines) {
  struct Case {
    std::string line;
    // No value in `host` marks a line that must be refused, and the other fields are then not
    // read. An accepted line with an empty host has "" instead.
    std::optional<std::string> host, realm, user, password;
  };
  const Case cases[] = {
      {"repo.example alice:s3cret", "repo.example", std::nullopt, "alice", "s3cret"},
      {"repo.example(Realm A) alice:s3cret", "repo.example", "Realm A", "alice", "s3cret"},
      {"h   u:p:q:r", "h", std::nullopt, "u", "p:q:r"},
      {"h u:", "h", std::nullopt, "u", ""},
      {"h u  :p", "h", std::nullopt, "u  ", "p"},
      {" u:p", "", std::nullopt, "u", "p"},
      {"h(a) (b) u:p", "h", "a) (b", "u", "p"},
      {"h(a) u:p)", "h", "a", "u", "p)"},
      {"h(x) u:(y) v:w", "h", "x) u:(y", "v", "w"},
      {"h:8080 u:p", std::nullopt, {}, {}, {}},
      {"hu:p", std::nullopt, {}, {}, {}},
      {"h(r)u:p", std::nullopt, {}, {}, {}},
      {"h\tu:p", std::nullopt, {}, {}, {}},
      {"my_host u:p", std::nullopt, {}, {}, {}},
      {"h :p", std::nullopt, {}, {}, {}},
      {"h u", std::nullopt, {}, {}, {}},
      {"h u:p\xe2\x80\xa8", std::nullopt, {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto got = CredentialsParser::parse(c.line);
    if (!c.host) {
      ASSERT_FALSE(got.has_value()) << c.line;
      EXPECT_EQ(got.error(), "Malformed credentials");
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.line;
    EXPECT_EQ(got->host(), *c.host) << c.line;
    EXPECT_EQ(got->realm(), c.realm) << c.line;
    EXPECT_EQ(got->usernameOpt(), c.user) << c.line;
    ASSERT_TRUE(got->passwordOpt().has_value());
    EXPECT_EQ(got->passwordOpt()->value(), *c.password) << c.line;
    // The parser sets none of these three, so they show what the `DirectCredentials` constructor
    // leaves in place.
    EXPECT_TRUE(got->matchHost());
    EXPECT_FALSE(got->httpsOnly());
    EXPECT_TRUE(got->optional());
  }
}

TEST(CredentialsParserTest, Sequences) {
  // The no-break space before b.example is dropped along with the ordinary ones. The line ends
  // after "v:q" produce only empty lines, so two credentials remain.
  auto two = CredentialsParser::parseSeq("a.example u:p\r\n  \xc2\xa0 b.example v:q\r\r\n\n");
  ASSERT_TRUE(two.isSuccess());
  ASSERT_EQ(two.either()->size(), 2u);
  EXPECT_EQ((*two.either())[1].host(), "b.example");

  // A text with nothing but blank lines is a success with no credentials, not an error.
  auto blank = CredentialsParser::parseSeq("\n   \n\r\n");
  ASSERT_TRUE(blank.isSuccess());
  EXPECT_TRUE(blank.either()->empty());

  // The empty third line is skipped but counted. The fifth fails because a tab is not among the
  // dropped separators and cannot stand for the required space.
  auto bad = CredentialsParser::parseSeqLines("a u:p\nbad\n\nb v:q\n\tc w:x\n");
  ASSERT_FALSE(bad.result.isSuccess());
  EXPECT_EQ(bad.result.either().error().toVector(), (std::vector<std::string>{"Malformed credentials", "Malformed credentials"}));
  EXPECT_EQ(bad.failedLines, (std::vector<std::size_t>{2, 5}));
}

}  // namespace
}  // namespace pelorand::parse
