#include "pelorand/os/child_process.h"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "pelorand/os/file_io.h"

namespace pelorand::os {
namespace {

using ::testing::HasSubstr;

std::string run(ChildSpec spec, int* exitCode = nullptr) {
  spec.out = Stdio::pipe();
  auto child = ChildProcess::start(spec);
  std::string out = child.readAllStdout();
  int code = child.waitFor();
  if (exitCode != nullptr) *exitCode = code;
  return out;
}

TEST(ChildProcess, ArgumentsReachTheChildUnchanged) {
  ChildSpec spec;
  spec.command = {"printf", "[%s]", "a b", "", "$HOME", "'q'", "*"};
  EXPECT_EQ(run(spec), "[a b][][$HOME]['q'][*]");
}

TEST(ChildProcess, ExitCodesAndSignals) {
  int code = -1;
  run({{"sh", "-c", "exit 7"}, {}, {}, {}, {}, {}}, &code);
  EXPECT_EQ(code, 7);
  run({{"sh", "-c", "kill -TERM $$"}, {}, {}, {}, {}, {}}, &code);
  EXPECT_EQ(code, 128 + SIGTERM);
}

TEST(ChildProcess, EnvironmentAndWorkingFolder) {
  testing_support::TempDir dir;
  ChildSpec spec;
  spec.command = {"sh", "-c", "printf '%s|%s' \"$ONLY\" \"$(pwd -P)\""};
  spec.environment = EnvVars{{"ONLY", "here"}, {"PATH", "/usr/bin:/bin"}};
  spec.workingDir = dir.path();
  EXPECT_EQ(run(spec), "here|" + std::filesystem::canonical(dir.path()).string());
}

TEST(ChildProcess, RedirectsToFilesTruncate) {
  testing_support::TempDir dir;
  auto out = dir.write("stdout", "a long earlier content");
  ChildSpec spec;
  spec.command = {"sh", "-c", "echo hi; echo err >&2"};
  spec.out = Stdio::toFile(out);
  spec.err = Stdio::toFile(dir / "stderr");
  auto child = ChildProcess::start(spec);
  EXPECT_EQ(child.waitFor(), 0);
  EXPECT_EQ(readFile(out).value(), "hi\n");
  EXPECT_EQ(readFile(dir / "stderr").value(), "err\n");
}

TEST(ChildProcess, MissingProgramNamesIt) {
  ChildSpec spec;
  spec.command = {"no-such-program-here"};
  try {
    ChildProcess::start(spec);
    ADD_FAILURE() << "started a missing program";
  } catch (const std::system_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot run program \"no-such-program-here\""));
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
}

// A descriptor opened for one child (here the stdin pipe of a child still running) must
// not leak into another child: a leaked write end would keep the first child's input open.
TEST(ChildProcess, ChildrenInheritOnlyTheirStandardStreams) {
  ChildSpec holder;
  holder.command = {"cat"};
  holder.in = Stdio::pipe();
  holder.out = Stdio::null();
  auto first = ChildProcess::start(holder);
  std::error_code ec;
  auto pipeId = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(first.stdinPipe()), ec).string();
  ASSERT_THAT(pipeId, HasSubstr("pipe:["));
  ChildSpec lister;
  lister.command = {"sh", "-c", "ls -l /proc/$$/fd"};
  std::string listing = run(lister);
  EXPECT_THAT(listing, HasSubstr("0 -> "));
  EXPECT_THAT(listing, ::testing::Not(HasSubstr(pipeId)));
  first.closeStdin();
}

TEST(ChildProcess, IgnoredSigpipeIsNotPassedOn) {
  auto previous = ::signal(SIGPIPE, SIG_IGN);
  ChildSpec spec;
  spec.command = {"grep", "SigIgn", "/proc/self/status"};
  std::string out = run(spec);
  ::signal(SIGPIPE, previous);
  auto pos = out.find('\t');
  ASSERT_NE(pos, std::string::npos) << out;
  unsigned long long ignored = std::stoull(out.substr(pos + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << out;
}

TEST(ChildProcess, IsAliveUntilItEnds) {
  ChildSpec spec;
  spec.command = {"cat"};
  spec.in = Stdio::pipe();
  spec.out = Stdio::null();
  auto child = ChildProcess::start(spec);
  EXPECT_TRUE(child.isAlive());
  child.closeStdin();
  EXPECT_EQ(child.waitFor(), 0);
  EXPECT_FALSE(child.isAlive());
}

}  // namespace
}  // namespace pelorand::os
