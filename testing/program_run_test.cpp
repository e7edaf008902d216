/*
 * Runs small shell scripts through runProgram and compares exit code, output and error text
 * exactly, then checks on its own the environment map that environmentWith builds for such runs.
 */
#include "testing/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace testing_support {
namespace {

TEST(ProgramRun, InputEnvironmentFolderAndExitCode) {
  TempDir dir("program-run");
  ProgramOptions options;
  options.command = {"/bin/sh", "-c", "cat; printf ' %s %s' \"$GREETING\" \"$(pwd)\"; echo oops >&2; exit 3"};
  options.environment = environmentWith({{"GREETING", "hi"}, {"HOME", std::nullopt}});
  options.workingDir = dir.path();
  options.input = "typed";
  const ProgramResult r = runProgram(options);
  EXPECT_EQ(r.exitCode, 3);
  // cat echoes the input first, so "typed" precedes printf's " hi <folder>". The shell prints its
  // folder with symbolic links resolved, hence the canonical path.
  EXPECT_EQ(r.out, "typed hi " + std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(r.err, "oops\n");
}

TEST(ProgramRun, MergedOutputKeepsTheOrderOfWrites) {
  ProgramOptions options;
  options.command = {"/bin/sh", "-c", "echo 1; echo 2 >&2; echo 3"};
  options.environment = environmentWith({});
  options.workingDir = std::filesystem::current_path();
  options.mergeOutput = true;
  const ProgramResult r = runProgram(options);
  EXPECT_EQ(r.exitCode, 0);
  // The 2 goes to stderr, so its place between 1 and 3 shows both streams share one ordered sink.
  EXPECT_EQ(r.out, "1\n2\n3\n");
  EXPECT_EQ(r.err, "");
}

TEST(ProgramRun, EnvironmentChangesAndSanitizerSetting) {
  const auto env = environmentWith({{"A", "1"}, {"B", std::nullopt}}, {{"B", "gone"}, {"C", "kept"}});
  EXPECT_EQ(env.at("A"), "1");
  // The second map holds B, but the nullopt change removes it.
  EXPECT_FALSE(env.contains("B"));
  EXPECT_EQ(env.at("C"), "kept");
  EXPECT_EQ(env.at("ASAN_OPTIONS"), "detect_leaks=0:exitcode=86");
}

}  // namespace
}  // namespace testing_support
