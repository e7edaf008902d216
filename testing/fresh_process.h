// Tests of what a process works out once (settings read at first use, process-wide
// defaults) run again, alone, in a fresh copy of this test program: run whole, shuffled or
// repeated, the binary would otherwise hand them a value an earlier test already made.
//
//   TEST(CacheDefaultsOnce, LaterChangesHaveNoEffect) {
//     if (testing_support::runInFreshProcess()) return;
//     ...  // the body, in the fresh process only
//   }
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "testing/program_run.h"

namespace testing_support {

// Names the test the fresh process is started for.
inline constexpr const char* kFreshProcessTest = "VORN_TEST_FRESH_PROCESS";

// In the test's own process: starts this program on the current test alone, with the
// environment changes given (no value unsets a variable), expects the test to run and pass
// there (a skip there skips it here) and returns true, so that the caller returns. In the
// fresh process: returns false, and the caller goes on with the test's body.
inline bool runInFreshProcess(const std::map<std::string, std::optional<std::string>>& environment = {}) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = std::string(info->test_suite_name()) + "." + info->name();
  if (const char* running = std::getenv(kFreshProcessTest); running != nullptr && test == running) return false;

  auto changes = environment;
  changes.insert_or_assign(kFreshProcessTest, test);
  changes.insert_or_assign("GTEST_OUTPUT", std::nullopt);  // the parent's report file stays the parent's
  // The process-wide pools of the fresh process live until it exits, their threads too.
  const char* tsan = std::getenv("TSAN_OPTIONS");
  changes.insert_or_assign("TSAN_OPTIONS", std::string(tsan != nullptr ? tsan : "") + ":report_thread_leaks=0");
  ProgramOptions options;
  options.command = {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test,
                     "--gtest_color=no"};
  options.environment = environmentWith(changes);
  options.workingDir = std::filesystem::current_path();
  options.mergeOutput = true;
  const ProgramResult run = runProgram(options);
  if (run.exitCode == 0 && run.out.find("[  SKIPPED ] 1 test") != std::string::npos) {
    [&] { GTEST_SKIP() << "skipped in its fresh process:\n" << run.out; }();
    return true;
  }
  EXPECT_EQ(run.exitCode, 0) << test << " failed in its fresh process:\n" << run.out;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos)
      << test << " did not run in its fresh process:\n" << run.out;
  return true;
}

}  // namespace testing_support
