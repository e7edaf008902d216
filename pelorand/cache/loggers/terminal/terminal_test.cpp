/*
 * Checks the control sequences, the parsing of tput output, the order of the size queries and the
 * fallback size. Most size tests pass a scripted runner that records the commands it is given, so
 * they need neither a terminal nor tput. One test starts real shell commands, and another swaps
 * the process-wide runner and puts the old one back.
 */
#include "pelorand/cache/loggers/terminal/terminal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

namespace pelorand::cache::internal {
namespace {

TEST(TerminalAnsi, SequencesAreOneWriteEach) {
  struct Case {
    // A plain function pointer is enough because the operations are static members without
    // captured state.
    void (*op)(CharWriter&, std::int32_t);
    std::int32_t n;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {&Terminal::Ansi::up, 2, "\x1b[2A"},         {&Terminal::Ansi::down, 1, "\x1b[1B"},
      {&Terminal::Ansi::left, 10000, "\x1b[10000D"}, {&Terminal::Ansi::clearLine, 2, "\x1b[2K"},
      {&Terminal::Ansi::up, -3, "\x1b[-3A"},
  };
  // A fresh writer for each case keeps the counts of writes and flushes from adding up across
  // cases.
  for (const auto& c : cases) {
    StringWriter out;
    c.op(out, c.n);
    EXPECT_EQ(out.text(), c.expected);
    EXPECT_EQ(out.writes(), 1u);
    EXPECT_TRUE(out.flushes().empty()) << "a sequence is never flushed by itself";
  }
  StringWriter out;
  Terminal::Ansi::control(out, 2, 'K');
  EXPECT_EQ(out.text(), std::string("\x1b[2K"));
  // Four characters, since the escape is a single one: ESC, [, 2 and K.
  EXPECT_EQ(out.text().size(), 4u);
}

TEST(TerminalParse, ValuesOfTput) {
  // The rows cover trimming at both ends, signs, and the edge of the 32-bit range: 2147483648 is
  // one above the maximum and gives nothing. Inner blanks are not trimmed, so "1 2" fails too.
  const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases = {
      {"100\n", 100},     {"  42 \n", 42},    {"\t7\r\n", 7},    {"-5", -5},     {"+12", 12},
      {"", std::nullopt}, {"\n", std::nullopt}, {"abc", std::nullopt}, {"12x", std::nullopt},
      {"1 2", std::nullopt}, {"2147483648", std::nullopt}, {"+-1", std::nullopt}, {"++1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Terminal::parseValue(text), expected) << "[" << text << "]";
}

// Records each command and answers from a table keyed by the full command text; a command without
// an entry counts as failed.
struct FakeRunner {
  std::vector<std::string> commands;
  std::map<std::string, std::optional<std::string>> answers;
  // The returned function keeps a pointer to this object, so the object must outlive it and must
  // not be moved meanwhile.
  Terminal::Runner runner() {
    return [this](const std::string& command) -> std::optional<std::string> {
      commands.push_back(command);
      auto it = answers.find(command);
      return it == answers.end() ? std::nullopt : it->second;
    };
  }
};

TEST(TerminalTty, MeasuresColumnsThenLines) {
  FakeRunner fake;
  fake.answers["/usr/bin/tput cols 2> /dev/tty"] = " 100 \n";
  fake.answers["/usr/bin/tput lines 2> /dev/tty"] = "30\n";
  // The blanks around 100 also show that the runner's raw output passes through parseValue.
  EXPECT_EQ(Terminal::consoleDimsFromTty(true, "/usr/bin/tput", fake.runner()), (Dims{100, 30}));
  EXPECT_EQ(fake.commands,
            (std::vector<std::string>{"/usr/bin/tput cols 2> /dev/tty", "/usr/bin/tput lines 2> /dev/tty"}));
}

TEST(TerminalTty, FailuresGiveNothing) {
  {
    FakeRunner fake;  // no /dev/tty: no process at all
    EXPECT_EQ(Terminal::consoleDimsFromTty(false, "tput", fake.runner()), std::nullopt);
    EXPECT_TRUE(fake.commands.empty());
  }
  {
    FakeRunner fake;  // cols fails: lines is not asked
    EXPECT_EQ(Terminal::consoleDimsFromTty(true, "tput", fake.runner()), std::nullopt);
    EXPECT_EQ(fake.commands, std::vector<std::string>{"tput cols 2> /dev/tty"});
  }
  {
    FakeRunner fake;  // cols works, lines does not: the width is dropped too
    fake.answers["tput cols 2> /dev/tty"] = "90";
    fake.answers["tput lines 2> /dev/tty"] = "many";
    EXPECT_EQ(Terminal::consoleDimsFromTty(true, "tput", fake.runner()), std::nullopt);
    // Both commands ran, so it is the unreadable "many" that discards the width of 90.
    EXPECT_EQ(fake.commands.size(), 2u);
  }
}

TEST(TerminalTty, CommandTextNamesTheTputFound) {
  EXPECT_EQ(Terminal::tputCommand("tput", "cols"), "tput cols 2> /dev/tty");
  EXPECT_EQ(Terminal::tputCommand("/usr/bin/tput", "lines"), "/usr/bin/tput lines 2> /dev/tty");
  // The expected value repeats the lookup on the machine running the test, so it passes whether or
  // not tput is installed there.
  EXPECT_EQ(Terminal::pathedTput(), std::filesystem::exists("/usr/bin/tput") ? "/usr/bin/tput" : "tput");
}

TEST(TerminalShell, RealRunnerCapturesOutputAndExitCode) {
  EXPECT_EQ(Terminal::runShell("echo 42"), std::optional<std::string>("42\n"));
  // Output printed before a non-zero exit is dropped, not returned in part.
  EXPECT_EQ(Terminal::runShell("echo 42; exit 3"), std::nullopt);
  // The shell's own complaints are swallowed, and standard input is closed at once.
  EXPECT_EQ(Terminal::runShell("echo oops >&2; cat; echo end"), std::optional<std::string>("end\n"));
}

TEST(TerminalSize, WithoutATerminalFallsBackTo80By25) {
  // The test runs with no controlling terminal for tput to ask (or none at all).
  auto previous = Terminal::setRunner([](const std::string&) { return std::optional<std::string>(); });
  // The replaced runner gives nothing for any command, so the result is the same even where
  // /dev/tty exists.
  EXPECT_EQ(Terminal::consoleDims(), (Dims{80, 25}));
  // The runner belongs to the whole process; left in place, the fake would affect later tests.
  Terminal::setRunner(previous);
}

}  // namespace
}  // namespace pelorand::cache::internal
