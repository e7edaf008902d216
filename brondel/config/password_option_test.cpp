/*
 * These tests drive PasswordOption through its whole life: text goes in through `parse`, the
 * resulting option is compared and printed, and `get` fetches the secret from a file, a variable
 * or a command. Expected options come from small builder functions, so a parsing mistake shows as
 * an inequality between two records. Commands are tested twice, with a fake runner that records
 * its calls and with real child processes through the default runner. The last part gives sample
 * values to the shared record contract tests, which then run on Secret and PasswordOption alike.
 */
#include "brondel/config/password_option.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "testing/record_contract.h"
#include "testing/temp_dir.h"

namespace brondel::config {
namespace {

using Kind = PasswordOption::Kind;

PasswordOption value(std::string s) { return PasswordOption(PasswordOption::Value{Secret(std::move(s))}); }
PasswordOption file(std::string p) { return PasswordOption(PasswordOption::File{p}); }
PasswordOption env(std::string n) { return PasswordOption(PasswordOption::Env{std::move(n)}); }
PasswordOption command(std::vector<std::string> w) { return PasswordOption(PasswordOption::Command{std::move(w)}); }

TEST(PasswordOption, ParsesEveryPrefixAndSplitsPlainCommands) {
  struct Case {
    std::string text;
    PasswordOption option;
  };
  // A JSON list is read only when '[' follows the colon directly; otherwise the text is split at
  // runs of whitespace. A leading run leaves an empty first word, so " a" gives "" and "a", while
  // trailing runs add nothing. Empty text gives one empty word, but blanks alone give no word.
  const std::vector<Case> cases = {
      {"value:hunter2", value("hunter2")},
      {"value:", value("")},
      {"value: x ", value(" x ")},
      {"value:file:x", value("file:x")},
      {"file:/etc/secret", file("/etc/secret")},
      {"file:", file("")},
      {"file:~/x", file("~/x")},
      {"file:rel/$HOME", file("rel/$HOME")},
      {"env:TOKEN", env("TOKEN")},
      {"env:", env("")},
      {"command:[]", command({})},
      {R"(command:["a", "b c"])", command({"a", "b c"})},
      {"command:[\"a\\tb\"]  \n", command({"a\tb"})},
      {"command:a  b\t c", command({"a", "b", "c"})},
      {"command:a b ", command({"a", "b"})},
      {"command:", command({""})},
      {"command:   ", command({})},
      {"command: a", command({"", "a"})},
      {"command:a\vb\fc\rd\ne", command({"a", "b", "c", "d", "e"})},
      {R"(command: ["a"])", command({"", R"(["a"])"})},
      {"command:pass show repo", command({"pass", "show", "repo"})},
  };
  for (const auto& c : cases) {
    auto parsed = PasswordOption::parse(c.text);
    // The assertion ends the test here on a refusal, so the dereference below never touches an
    // empty result.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.option) << c.text << " gave " << parsed->toString();
  }
}

TEST(PasswordOption, RefusesUnknownPrefixesAndBadJsonCommands) {
  const std::string malformed = "Malformed password value (expected \"value:password\")";
  struct Case {
    std::string text;
    std::string message;
  };
  // Offsets count from the '[' and not from the start of the option: in `["a", {}]` the brace is
  // the character at offset 6. A null gets past the reader's first check and is refused with a
  // different message. The unterminated string holding a secret-like word checks that the message
  // gives a position and none of the text. The NUL case passes its length, 8, because a plain
  // literal would end at the NUL.
  const std::vector<Case> cases = {
      {"Value:x", malformed},
      {" value:x", malformed},
      {"hunter2", malformed},
      {"", malformed},
      {"ENV:X", malformed},
      {"command:[1]", "Error decoding password command: expected '\"' or null at offset 1"},
      {R"(command:["a", {}])", "Error decoding password command: expected '\"' or null at offset 6"},
      {R"(command:["a", ["b"]])", "Error decoding password command: expected '\"' or null at offset 6"},
      {R"(command:["a", true])", "Error decoding password command: expected '\"' or null at offset 6"},
      {R"(command:["a", null])", "Error decoding password command: expected '\"' at offset 6"},
      {R"(command:["a")", "Error decoding password command: unexpected end of input at offset 4"},
      {R"(command:["a"] b)", "Error decoding password command: expected end of input at offset 6"},
      {R"(command:["value:hunter2-secret)", "Error decoding password command: unexpected end of input at offset 22"},
      {std::string("file:a\0b", 8), "Malformed password file path (NUL character)"},
  };
  for (const auto& c : cases) {
    auto parsed = PasswordOption::parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.message) << c.text;
  }
}

TEST(PasswordOption, ValuesCompareByKindAndFieldAndNeverShowTheSecret) {
  EXPECT_EQ(value("a"), value("a"));
  EXPECT_NE(value("a"), value("b"));
  // The same text under two kinds must not compare equal.
  EXPECT_NE(file("a"), env("a"));
  EXPECT_EQ(value("a").hashCode(), value("a").hashCode());
  // Different secrets share the hash 0, so a hash table of them relies on equality by text to tell
  // them apart.
  EXPECT_EQ(Secret("x").hashCode(), 0);
  EXPECT_EQ(Secret("y").hashCode(), 0);
  EXPECT_EQ(std::hash<Secret>()(Secret("z")), 0u);
  EXPECT_EQ(Secret("hunter2").toString(), "****");
  EXPECT_EQ(value("hunter2").toString(), "Value(****)");
  EXPECT_EQ(file("/p").toString(), "File(/p)");
  EXPECT_EQ(env("N").toString(), "Env(N)");
  EXPECT_EQ(command({"a", "b"}).toString(), "Command(List(a, b))");
  // Needs std::hash and equality to agree: the repeated value collapses into one element, and the
  // variable of the same text stays separate, which leaves 2.
  std::unordered_set<PasswordOption> set{value("a"), value("a"), env("a")};
  EXPECT_EQ(set.size(), 2u);
}

// Counts the commands it is asked to run and answers with a fixed output.
class FakeRunner : public CommandRunner {
 public:
  // Mutable because `run` is const in the interface, yet has to record each call.
  mutable std::vector<std::vector<std::string>> calls;
  CommandOutput answer;
  [[nodiscard]] std::expected<CommandOutput, std::string> run(const std::vector<std::string>& words) const override {
    calls.push_back(words);
    return answer;
  }
};

TEST(PasswordOption, GetFetchesFromFilesAnew) {
  testing_support::TempDir dir;
  auto path = dir.write("secret", "s3cret\n");
  auto option = PasswordOption::parse("file:" + path.string()).value();
  EXPECT_EQ(option.get()->value0(), "s3cret\n");  // not trimmed
  dir.write("secret", "changed");
  EXPECT_EQ(option.get()->value0(), "changed");  // read again on every call
  // Two kinds of damage: C3 is followed by '(', which cannot continue it, so C3 alone is replaced
  // and '(' is kept. F0 9F 98 is a four-byte sequence cut short by the end of the file, and its
  // three bytes together become a single U+FFFD.
  dir.write("bad", "a\xC3(b\xF0\x9F\x98");
  EXPECT_EQ(file((dir / "bad").string()).get()->value0(), "a\xEF\xBF\xBD(b\xEF\xBF\xBD");

  // relative paths are taken against the working folder
  std::filesystem::path before = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is put back right after the fetch and
  // before the result is checked.
  std::filesystem::current_path(dir.path());
  auto relative = file("secret").get();
  std::filesystem::current_path(before);
  EXPECT_EQ(relative->value0(), "changed");

  // An absent file, an empty path and a folder all fail to read. Only the start of the message is
  // compared, since the reason after it comes from the system.
  for (std::string missing : {(dir / "none").string(), std::string(), dir.path().string()}) {
    auto got = file(missing).get();
    ASSERT_FALSE(got.has_value()) << missing;
    EXPECT_EQ(got.error().message.rfind("Error reading password file " + missing + ": ", 0), 0u) << got.error().message;
  }
}

TEST(PasswordOption, GetLooksVariablesUpAnew) {
  ::setenv("BRONDEL_TEST_TOKEN", "tok", 1);
  ::setenv("BRONDEL_TEST_EMPTY", "", 1);
  ::unsetenv("BRONDEL_TEST_UNSET");
  // Built once and asked twice, so the second answer can change only if the lookup happens inside
  // `get`.
  auto option = env("BRONDEL_TEST_TOKEN");
  EXPECT_EQ(option.get()->value0(), "tok");
  ::setenv("BRONDEL_TEST_TOKEN", "other", 1);
  EXPECT_EQ(option.get()->value0(), "other");
  // A variable set to nothing counts as set and gives an empty secret, unlike an unset one.
  EXPECT_EQ(env("BRONDEL_TEST_EMPTY").get()->value0(), "");
  EXPECT_EQ(env("BRONDEL_TEST_UNSET").get().error().message,
            "Error: environment variable BRONDEL_TEST_UNSET not set");
  EXPECT_EQ(env("").get().error().message, "Error: environment variable  not set");
  // The name is 20 characters long with a NUL after the first 18. A lookup that stopped at the NUL
  // would find BRONDEL_TEST_TOKEN, which is still set here, so this has to fail.
  EXPECT_EQ(env(std::string("BRONDEL_TEST_TOKEN\0x", 20)).get().has_value(), false);
  ::unsetenv("BRONDEL_TEST_TOKEN");
  ::unsetenv("BRONDEL_TEST_EMPTY");
}

TEST(PasswordOption, GetOfAValueGivesItsSecret) { EXPECT_EQ(value("v").get().value(), Secret("v")); }

TEST(PasswordOption, CommandsWithoutAProgramRunNothing) {
  FakeRunner runner;
  // An empty word list is refused before the runner is reached, which the empty call record
  // confirms.
  auto got = command({}).get(runner);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "Error running command: no program given");
  EXPECT_TRUE(runner.calls.empty());
  runner.answer = {"out\n", 0};
  EXPECT_EQ(command({"a", "b"}).get(runner)->value0(), "out\n");
  // A non-zero exit code turns the outcome into an error, even though the runner itself succeeded.
  runner.answer = {"", 3};
  EXPECT_EQ(command({"a", "b"}).get(runner).error().message, "Error running command a b (exit code: 3)");
  EXPECT_EQ(runner.calls.size(), 2u);
}

TEST(PasswordOption, CommandsRunAsRealChildProcesses) {
  ::setenv("BRONDEL_TEST_CHILD", "from-env", 1);
  struct Case {
    std::string text;
    std::string secret;
  };
  // The children see this process's environment, and only their standard output becomes the
  // secret, so "noise" on standard error is left out. The 102400 bytes exceed Linux's default pipe
  // capacity of 65536, so that child can finish only if its output is read while it runs. Byte FF
  // is never valid in UTF-8 and arrives as U+FFFD.
  const std::vector<Case> cases = {
      {R"(command:["sh", "-c", "printf 'tok\\n'"])", "tok\n"},
      {R"(command:["sh", "-c", "printf '%s' \"$BRONDEL_TEST_CHILD\""])", "from-env"},
      {R"(command:["sh", "-c", "echo noise >&2; printf 'a b'"])", "a b"},
      {"command:printf x\\ny", "x\ny"},  // printf itself reads the backslash
      {R"(command:["sh", "-c", "head -c 102400 /dev/zero | tr '\\000' x"])", std::string(102400, 'x')},
      {R"(command:["sh", "-c", "printf '\\377ok'"])", "\xEF\xBF\xBDok"},
  };
  for (const auto& c : cases) {
    auto option = PasswordOption::parse(c.text).value();
    auto got = option.get();
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message;
    EXPECT_EQ(got->value0(), c.secret) << c.text;
  }
  ::unsetenv("BRONDEL_TEST_CHILD");

  // Output written before a failing exit is dropped. The message joins the words with spaces and
  // adds no quotes, so the script's own semicolon appears bare.
  auto failing = PasswordOption::parse(R"(command:["sh", "-c", "printf partial; exit 3"])").value().get();
  ASSERT_FALSE(failing.has_value());
  EXPECT_EQ(failing.error().message, "Error running command sh -c printf partial; exit 3 (exit code: 3)");

  // None of these can start: the first program does not exist, and the other two both name an
  // empty program. One empty word is not an empty list, so the runner is asked and its failure
  // comes back.
  for (std::string text : {"command:/nonexistent/brondel-password-helper", "command:", "command:[\"\"]"}) {
    auto missing = PasswordOption::parse(text).value().get();
    ASSERT_FALSE(missing.has_value()) << text;
    EXPECT_EQ(missing.error().message.rfind("Error running command: ", 0), 0u) << missing.error().message;
  }
}

}  // namespace
}  // namespace brondel::config

template <>
struct testing_support::RecordSamples<brondel::config::Secret> {
  static brondel::config::Secret base() { return brondel::config::Secret("s3cret"); }
  static std::vector<brondel::config::Secret> changed() { return {brondel::config::Secret("other")}; }
};

// The kinds mixed: each case answers for its own fields.
template <>
struct testing_support::RecordSamples<brondel::config::PasswordOption> {
  using P = brondel::config::PasswordOption;
  static P base() { return P(P::File{"/home/u/.secret"}); }
  static std::vector<P> changed() {
    // Several samples reuse the base's text under another kind, so only the kind tells them apart.
    return {P(P::File{"/other"}), P(P::Value{brondel::config::Secret("/home/u/.secret")}), P(P::Env{"/home/u/.secret"}),
            P(P::Command{{"/home/u/.secret"}}), P(P::Command{{"pass", "show", "x"}})};
  }
};

namespace testing_support {
using PasswordRecords = ::testing::Types<brondel::config::Secret, brondel::config::PasswordOption>;
// The contract tests are instantiated here for both types, so the sample specialisations have to
// be declared before this point.
INSTANTIATE_TYPED_TEST_SUITE_P(Passwords, RecordContract, PasswordRecords);
}  // namespace testing_support
