/*
 * Tests how the stored JSON of the two credentials keys becomes records or errors, mostly by
 * parsing through the keys so that reading, option parsing and error building run together. Tables
 * of cases cover accepted forms, JSON errors with their offsets, and refused option texts; the
 * other tests check the publish form and that printed text and hashes leave inline values out. The
 * expected message heads are spelled out here, not taken from the code under test.
 */
#include "brondel/config/credentials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brondel/config/keys.h"

namespace brondel::config {
namespace {

// Must stay above the two heads built from it: constants in one file are initialised in order of
// definition.
const std::string kEllipsis = "\xE2\x80\xA6";
const std::string kUserHead = "Malformed repository credentials user value (expected 'value:" + kEllipsis +
                              "', or 'file:/path', or 'env:ENV_VAR_NAME')";
const std::string kPasswordHead = "Malformed repository credentials password value (expected 'value:" + kEllipsis +
                                  "', or 'file:/path', or 'env:ENV_VAR_NAME')";
const std::string kMalformed = "Malformed password value (expected \"value:password\")";

// Throws on a refused key, which the test framework reports as a failure along with the error's
// description.
std::vector<RepositoryCredentials> repository(std::string_view json) {
  auto got = Keys::repositoryCredentials().parse(json);
  if (!got) throw std::runtime_error(got.error().describe());
  return *got;
}

PasswordOption opt(std::string_view text) { return PasswordOption::parse(text).value(); }

TEST(CredentialsEntry, DecodesTheStoredForm) {
  struct Case {
    std::string json;
    std::vector<RepositoryCredentials> records;
  };
  // Absent, null and, for the password, empty members all give the same record. Members may come
  // in any order, and unknown names are skipped even when their values are nested; "Host" is
  // unknown because names match by case.
  const std::vector<Case> cases = {
      {"[]", {}},
      {"null", {}},
      {R"([{"host":"h"}])", {RepositoryCredentials({.host = "h"})}},
      {R"([{"host":""}])", {RepositoryCredentials({.host = ""})}},
      {R"([{"host":"h","user":null,"password":null,"realm":null,"optional":null}])",
       {RepositoryCredentials({.host = "h"})}},
      {R"([{"host":"h","password":""}])", {RepositoryCredentials({.host = "h"})}},
      {R"([{"passOnRedirect":false,"realm":"R","httpsOnly":true,"matchHost":false,"optional":true,
            "password":"env:P","user":"value:u","host":"repo.example"}])",
       {RepositoryCredentials({.host = "repo.example",
                               .user = opt("value:u"),
                               .password = opt("env:P"),
                               .realm = "R",
                               .optional = true,
                               .matchHost = false,
                               .httpsOnly = true,
                               .passOnRedirect = false})}},
      {R"([{"host":"h","username":"x","Host":{"a":[1]},"extra":[{}]}])", {RepositoryCredentials({.host = "h"})}},
      {R"([{"host":"a"},{"host":"b","user":"file:/u"}])",
       {RepositoryCredentials({.host = "a"}), RepositoryCredentials({.host = "b", .user = opt("file:/u")})}},
  };
  for (const auto& c : cases) EXPECT_EQ(repository(c.json), c.records) << c.json;
}

TEST(CredentialsEntry, JsonProblemsFailTheWholeKey) {
  struct Case {
    std::string json;
    std::string cause;
  };
  // Offsets count from zero over the whole text. In the second case the member name starts at 13
  // and takes eleven characters with its quotes, the colon is at 24, and so the bad value is at
  // 25. A missing host points at the element's brace, a repeated member at the second name.
  const std::vector<Case> cases = {
      {R"([{"host":"a","host":"b"}])", "repeated member \"host\" at offset 13"},
      {R"([{"host":"a","matchHost":"true"}])", "illegal boolean at offset 25"},
      {R"([{"host":"a","optional":1}])", "illegal boolean at offset 24"},
      {R"([{"host":"a"},null])", "expected '{' at offset 14"},
      {R"([{"user":"value:u"}])", "missing member \"host\" at offset 1"},
      {R"([{"Host":"a"}])", "missing member \"host\" at offset 1"},
      {R"([{"host":null}])", "expected '\"' at offset 9"},
      {R"([{"host":"a","user":1}])", "expected '\"' or null at offset 20"},
      {R"([{"host":"a","realm":["r"]}])", "expected '\"' or null at offset 21"},
      {R"([{"host":"a","password":{}}])", "expected '\"' or null at offset 24"},
      {"12", "expected '[' or null at offset 0"},
      {R"({"host":"a"})", "expected '[' or null at offset 0"},
      {R"([{"host":"a"}] [])", "expected end of input at offset 15"},
      {R"([{"host":"a",}])", "expected '\"' at offset 13"},
  };
  for (const auto& c : cases) {
    auto got = Keys::repositoryCredentials().parse(c.json);
    ASSERT_FALSE(got.has_value()) << c.json;
    EXPECT_EQ(got.error().kind(), EntryError::Kind::JsonReaderError) << c.json;
    EXPECT_EQ(got.error().message(), "Error parsing config JSON");
    ASSERT_TRUE(got.error().cause().has_value());
    EXPECT_EQ(got.error().cause()->message(), c.cause) << c.json;
  }
}

TEST(CredentialsEntry, RefusedOptionsAreGatheredFromEveryElement) {
  struct Case {
    std::string json;
    std::vector<std::string> problems;
  };
  // Problems come in element order, user before password, and the valid element between two
  // refused ones adds nothing. The command's offset counts from the text after "command:", so 1 is
  // the digit inside the brackets.
  const std::vector<Case> cases = {
      {R"([{"host":"a","user":""}])", {kUserHead + ": " + kMalformed}},
      {R"([{"host":"a","password":"   "}])", {kPasswordHead + ": " + kMalformed}},
      {R"([{"host":"a","user":"u","password":"p"}])", {kUserHead + ": " + kMalformed, kPasswordHead + ": " + kMalformed}},
      {R"([{"host":"a","user":"bad"},{"host":"b"},{"host":"c","password":"command:[1]"}])",
       {kUserHead + ": " + kMalformed,
        kPasswordHead + ": Error decoding password command: expected '\"' or null at offset 1"}},
  };
  for (const auto& c : cases) {
    auto got = Keys::repositoryCredentials().parse(c.json);
    ASSERT_FALSE(got.has_value()) << c.json;
    EXPECT_EQ(got.error().kind(), EntryError::Kind::MalformedEntry);
    EXPECT_EQ(got.error().problems(), c.problems) << c.json;
    // Each problem contains ", " itself, so the joined message cannot be split back into problems;
    // the list is compared on its own above.
    std::string message = "Malformed entry repositories.credentials";
    for (const auto& p : c.problems) message += ", " + p;
    EXPECT_EQ(got.error().message(), message);
  }
  // Guards the expected text itself: the ellipsis must be the single character, not three dots.
  EXPECT_NE(kUserHead.find("\xE2\x80\xA6"), std::string::npos);
  EXPECT_EQ(kUserHead.find("..."), std::string::npos);
}

TEST(CredentialsEntry, PublishFormSkipsTheRepositoryFlags) {
  // The three repository flags hold values that would fail in a repository element; they pass here
  // because the publish table does not know them.
  auto got = Keys::publishCredentials().parse(
      R"([{"host":"h","optional":"anything","matchHost":[1],"passOnRedirect":{},"httpsOnly":false,"user":"env:U"}])");
  ASSERT_TRUE(got.has_value()) << got.error().describe();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0], PublishCredentials({.host = "h", .user = opt("env:U"), .httpsOnly = false}));
  auto bad = Keys::publishCredentials().parse(R"([{"host":"h","user":"u"}])");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(),
            "Malformed entry publish.credentials, Malformed publish credentials user value (expected 'value:" +
                kEllipsis + "', or 'file:/path', or 'env:ENV_VAR_NAME'): " + kMalformed);
}

TEST(CredentialsEntry, TextFormsHideStoredSecrets) {
  // Decodes without going through the key, to reach the JSON form before its texts are parsed as
  // options.
  auto elements = decodeWhole(R"([{"host":"h","user":"value:hunter2-secret","password":"value:hunter2-secret"}])",
                              &RepositoryCredentialsAsJson::listJsonCodec)
                      .value();
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].toString(), "RepositoryCredentialsAsJson(h, Some(****), Some(****), None, None, None, None, None)");
  // Once parsed, the inline value is masked while the name of the environment variable is shown.
  auto records = repository(R"([{"host":"h","user":"value:hunter2-secret","password":"env:P","realm":"R"}])");
  EXPECT_EQ(records[0].toString(),
            "RepositoryCredentials(h, Some(Value(****)), Some(Env(P)), Some(R), None, None, None, None)");
  auto publish = decodeWhole(R"([{"host":"h","password":"value:hunter2-secret"}])",
                             &PublishCredentialsAsJson::listJsonCodec)
                     .value();
  EXPECT_EQ(publish[0].toString(), "PublishCredentialsAsJson(h, None, Some(****), None, None)");
  // The two records differ only in the inline user value, and their hashes must still be equal.
  EXPECT_EQ(records[0].hashCode(), repository(R"([{"host":"h","user":"value:other","password":"env:P","realm":"R"}])")[0].hashCode());
}

}  // namespace
}  // namespace brondel::config
