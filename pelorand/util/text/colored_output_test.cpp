/*
 * Runs coloredOutput() against a table of settings for its three variables, and a failing row
 * prints the settings it used.
 */
#include "pelorand/util/text/colored_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "testing/scoped_env.h"

namespace pelorand::util {
namespace {

using testing_support::ScopedEnv;

TEST(ColoredOutput, DecidedByThreeEnvironmentVariables) {
  // Not the same as "": an empty value is still present, which is enough for INSIDE_EMACS or
  // PELORAND_NO_TERM to turn colour off.
  const std::optional<std::string> unset;
  struct Case {
    std::optional<std::string> insideEmacs;
    std::optional<std::string> progress;
    std::optional<std::string> noTerm;
    bool expected;
  };
  // "TRUE" with noTerm "1" gives true because a recognised word returns before noTerm is read; "
  // 0" is not trimmed, matches nothing, and gives true since noTerm is unset.
  const std::vector<Case> cases = {
      {unset, unset, unset, true},
      {"", unset, unset, false},
      {"", "true", unset, false},
      {"28.2,comint", "enable", unset, false},
      {unset, "TRUE", "1", true},
      {unset, "Enable", "", true},
      {unset, "1", "", true},
      {unset, "true", unset, true},
      {unset, "0", unset, false},
      {unset, "FALSE", unset, false},
      {unset, "DisAble", unset, false},
      {unset, "yes", unset, true},
      {unset, "yes", "", false},
      {unset, "", unset, true},
      {unset, "", "", false},
      {unset, "true ", "x", false},
      {unset, " 0", unset, true},
      {unset, unset, "", false},
      {unset, unset, "0", false},
  };
  for (const Case& c : cases) {
    // The guards need names: a temporary would be destroyed at the end of its own statement,
    // before coloredOutput() reads the environment.
    ScopedEnv a("INSIDE_EMACS", c.insideEmacs);
    ScopedEnv b("PELORAND_PROGRESS", c.progress);
    ScopedEnv d("PELORAND_NO_TERM", c.noTerm);
    EXPECT_EQ(compatibility::coloredOutput(), c.expected)
        << "INSIDE_EMACS=" << c.insideEmacs.value_or("<unset>")
        << " PELORAND_PROGRESS=" << c.progress.value_or("<unset>")
        << " PELORAND_NO_TERM=" << c.noTerm.value_or("<unset>");
  }
}

}  // namespace
}  // namespace pelorand::util
