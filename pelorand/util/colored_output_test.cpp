/*
 * Checks compatibility::coloredOutput() against a table of settings for three environment
 * variables, which guards put in place for one row and restore before the next. The rows expect an
 * order: INSIDE_EMACS, when present even as empty text, turns colour off; then a recognised
 * PELORAND_PROGRESS word or digit decides; otherwise colour is on only while PELORAND_NO_TERM is
 * absent.
 */
#include "pelorand/util/colored_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace pelorand::util {
namespace {

// Sets or unsets one environment variable for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the variable changes, because setenv or unsetenv may
    // invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the guard; the string literals used below
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ColoredOutput, DecidedByThreeEnvironmentVariables) {
  const std::optional<std::string> unset;
  struct Case {
    std::optional<std::string> insideEmacs;
    std::optional<std::string> progress;
    std::optional<std::string> noTerm;
    bool expected;
  };
  // Values are not trimmed: "true " is no recognised word, so PELORAND_NO_TERM decides that row.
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
    EnvGuard a("INSIDE_EMACS", c.insideEmacs);
    EnvGuard b("PELORAND_PROGRESS", c.progress);
    EnvGuard d("PELORAND_NO_TERM", c.noTerm);
    EXPECT_EQ(compatibility::coloredOutput(), c.expected)
        << "INSIDE_EMACS=" << c.insideEmacs.value_or("<unset>")
        << " PELORAND_PROGRESS=" << c.progress.value_or("<unset>")
        << " PELORAND_NO_TERM=" << c.noTerm.value_or("<unset>");
  }
}

}  // namespace
}  // namespace pelorand::util
