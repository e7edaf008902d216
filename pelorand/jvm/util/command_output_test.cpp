/*
 * Runs real `sh` children through DefaultCommandOutput and checks the captured text, the exit
 * status, the environment they see and the failure to start.
 */
#include "pelorand/jvm/util/command_output.h"

#include <gtest/gtest.h>

#include <system_error>

#include "testing/scoped_env.h"

namespace pelorand::jvm::util {
namespace {

using Result = std::expected<std::string, std::int32_t>;

// The "1234" case needs both streams to share one pipe, which keeps the order of writing. In the
// last case byte \377 is never valid UTF-8 and \303 starts a sequence that the end cuts off, so
// each becomes one U+FFFD. That literal is split because a 'b' right after \xBD would be read as
// part of the hex escape.
TEST(CommandOutputTest, RealChildren) {
  const struct {
    std::string script;
    CommandOutput::Env env;
    Result expected;
  } cases[] = {
      {"printf '/opt/jdk\\n'", {}, Result("/opt/jdk\n")},
      {"printf 'only err\\n' >&2", {}, Result("only err\n")},
      {"printf 1; printf 2 >&2; printf 3; printf 4 >&2", {}, Result("1234")},
      {"printf 'lost'; exit 1", {}, std::unexpected(1)},
      {"exit 255", {}, std::unexpected(255)},
      {"printf '%s' \"$A\"", {{"A", "1"}, {"A", "2"}}, Result("2")},
      {"printf '%s' \"$HOME\"", {{"HOME", "/elsewhere"}}, Result("/elsewhere")},
      {"printf 'a\\377b\\303'", {}, Result("a\xEF\xBF\xBD" "b\xEF\xBF\xBD")},
  };
  const DefaultCommandOutput runner;
  for (const auto& c : cases) {
    EXPECT_EQ(runner.run({"sh", "-c", c.script}, true, c.env), c.expected) << c.script;
  }
}

TEST(CommandOutputTest, TheExtraEnvironmentLeavesOursAlone) {
  const testing_support::ScopedEnv ours("PELORAND_COMMAND_OUTPUT_TEST", "ours");
  const DefaultCommandOutput runner;
  EXPECT_EQ(runner.run({"sh", "-c", "printf '%s' \"$PELORAND_COMMAND_OUTPUT_TEST\""}, false,
                       {{"PELORAND_COMMAND_OUTPUT_TEST", "theirs"}}),
            Result("theirs"));
  // The extra pairs must go into a copy, not into this process's environment.
  EXPECT_STREQ(std::getenv("PELORAND_COMMAND_OUTPUT_TEST"), "ours");
  EXPECT_EQ(runner.run({"sh", "-c", "printf '%s' \"$PELORAND_COMMAND_OUTPUT_TEST\""}, false), Result("ours"));
}

TEST(CommandOutputTest, AMissingProgramThrowsRatherThanGivingAStatus) {
  const DefaultCommandOutput runner;
  try {
    (void)runner.run({"pelorand-no-such-program-here"}, true);
    FAIL() << "no failure";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("pelorand-no-such-program-here"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace pelorand::jvm::util
