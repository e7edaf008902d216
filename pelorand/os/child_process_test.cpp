/*
 * Starts real programs such as sh, cat and printf and checks what reaches them: arguments,
 * environment, folder, streams, descriptors and signal actions. Tests that need the child's output
 * pass a spec to a shared helper that pipes it, drains it and collects the exit code, while the
 * others hold the ChildProcess themselves to control its input or catch a failed start. The search
 * path lookup is tested apart, on folders built for it, without starting anything.
 */
#include "pelorand/os/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "pelorand/os/file_io.h"

namespace pelorand::os {
namespace {

using ::testing::HasSubstr;

// Every test runs on both ways of starting a child: posix_spawn, and the clone and exec that a
// parent-death signal or an inherited descriptor asks for.
class ChildProcessTest : public ::testing::TestWithParam<bool> {
 protected:
  ChildSpec spec(std::vector<std::string> command) const {
    ChildSpec s;
    s.command = std::move(command);
    // Any value here makes start take the clone branch; the signal itself would be sent only if
    // the starting thread ended first.
    if (GetParam()) s.parentDeathSignal = SIGTERM;
    return s;
  }
};

INSTANTIATE_TEST_SUITE_P(BothStartPaths, ChildProcessTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Cloned" : "Spawned"; });

// Replaces whatever `out` the spec had with a pipe. The output is read to its end before the wait,
// since a child that fills the pipe would block and never exit.
std::string run(ChildSpec spec, int* exitCode = nullptr) {
  spec.out = Stdio::pipe();
  auto child = ChildProcess::start(spec);
  std::string out = child.readAllStdout();
  int code = child.waitFor();
  if (exitCode != nullptr) *exitCode = code;
  return out;
}

TEST_P(ChildProcessTest, ArgumentsReachTheChildUnchanged) {
  // printf repeats its format for each argument, so five arguments give five bracket pairs and the
  // empty one shows as [].
  EXPECT_EQ(run(spec({"printf", "[%s]", "a b", "", "$HOME", "'q'", "*"})), "[a b][][$HOME]['q'][*]");
}

TEST_P(ChildProcessTest, ExitCodesAndSignals) {
  int code = -1;
  run(spec({"sh", "-c", "exit 7"}), &code);
  EXPECT_EQ(code, 7);
  run(spec({"sh", "-c", "kill -TERM $$"}), &code);
  EXPECT_EQ(code, 128 + SIGTERM);
}

TEST_P(ChildProcessTest, EnvironmentAndWorkingFolder) {
  testing_support::TempDir dir;
  ChildSpec spec = this->spec({"sh", "-c", "printf '%s|%s' \"$ONLY\" \"$(pwd -P)\""});
  spec.environment = EnvVars{{"ONLY", "here"}, {"PATH", "/usr/bin:/bin"}};
  spec.workingDir = dir.path();
  // `pwd -P` prints the path with symbolic links resolved, so the expected path is made canonical
  // too.
  EXPECT_EQ(run(spec), "here|" + std::filesystem::canonical(dir.path()).string());
}

TEST_P(ChildProcessTest, RedirectsToFilesTruncate) {
  testing_support::TempDir dir;
  // Longer than the new output "hi\n", so a file that was not truncated would show leftover text.
  auto out = dir.write("stdout", "a long earlier content");
  ChildSpec spec = this->spec({"sh", "-c", "echo hi; echo err >&2"});
  spec.out = Stdio::toFile(out);
  spec.err = Stdio::toFile(dir / "stderr");
  auto child = ChildProcess::start(spec);
  EXPECT_EQ(child.waitFor(), 0);
  EXPECT_EQ(readFile(out).value(), "hi\n");
  EXPECT_EQ(readFile(dir / "stderr").value(), "err\n");
}

// A FIFO in place of a redirect file would block the start in open; it is refused.
TEST_P(ChildProcessTest, RedirectsOnlyToRegularFiles) {
  testing_support::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ChildSpec spec = this->spec({"true"});
  spec.out = Stdio::toFile(dir / "fifo");
  // With no reader, the non-blocking open for writing fails by itself. The reader opened next lets
  // that open succeed, so the second start gets as far as the regular file check.
  EXPECT_THROW(ChildProcess::start(spec), std::system_error);
  int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  try {
    ChildProcess::start(spec);
    ADD_FAILURE() << "started with a FIFO as its output";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), FileError::notRegular);
    EXPECT_THAT(e.what(), HasSubstr("cannot open " + (dir / "fifo").string()));
  }
  ::close(reader);
}

TEST_P(ChildProcessTest, MissingProgramNamesIt) {
  // The bare name fails in the path search, while the name with a slash skips it and fails at
  // exec. In the cloned case that second error comes back through the record shared with the
  // child.
  for (std::string program : {"no-such-program-here", "/no/such/program"}) {
    try {
      ChildProcess::start(spec({program}));
      ADD_FAILURE() << "started a missing program";
    } catch (const std::system_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("Cannot run program \"" + program + "\""));
      EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
  }
}

// A descriptor opened for one child (here the stdin pipe of a child still running) must
// not leak into another child: a leaked write end would keep the first child's input open.
TEST_P(ChildProcessTest, ChildrenInheritOnlyTheirStandardStreams) {
  ChildSpec holder = spec({"cat"});
  holder.in = Stdio::pipe();
  holder.out = Stdio::null();
  auto first = ChildProcess::start(holder);
  std::error_code ec;
  // The link text holds the pipe's inode number, so it identifies the pipe under whatever
  // descriptor number it might appear in another child.
  auto pipeId = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(first.stdinPipe()), ec).string();
  ASSERT_THAT(pipeId, HasSubstr("pipe:["));
  std::string listing = run(spec({"sh", "-c", "ls -l /proc/$$/fd"}));
  EXPECT_THAT(listing, HasSubstr("0 -> "));
  EXPECT_THAT(listing, ::testing::Not(HasSubstr(pipeId)));
  first.closeStdin();
}

// Descriptors a ChildSpec names stay open in the child, and only those.
TEST_P(ChildProcessTest, InheritedDescriptorsStayOpen) {
  testing_support::TempDir dir;
  OwnedFd kept(::open(dir.write("kept", "").c_str(), O_RDONLY | O_CLOEXEC));
  OwnedFd other(::open(dir.write("other", "").c_str(), O_RDONLY | O_CLOEXEC));
  ChildSpec spec = this->spec({"sh", "-c", "ls -l /proc/$$/fd"});
  // A non-empty list selects the clone branch for both parameters, which here differ only in the
  // death signal. Both files are opened close-on-exec, so `kept` survives only because the child
  // clears that flag.
  spec.inheritedFds = {kept.get()};
  const std::string listing = run(spec);
  EXPECT_THAT(listing, HasSubstr(std::to_string(kept.get()) + " -> " + (dir / "kept").string()));
  EXPECT_THAT(listing, ::testing::Not(HasSubstr((dir / "other").string())));
}

// Signals the launcher ignores (SIGPIPE always, SIGINT and SIGQUIT while a build runs) are at
// their default action in the child.
TEST_P(ChildProcessTest, IgnoredSignalsAreNotPassedOn) {
  const int signals[] = {SIGPIPE, SIGINT, SIGQUIT};
  struct sigaction ignore {}, previous[3];
  ignore.sa_handler = SIG_IGN;
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &ignore, &previous[i]);
  std::string out = run(spec({"grep", "SigIgn", "/proc/self/status"}));
  int code = -1;
  // Were SIGINT still ignored, the shell would survive its own kill and exit with 3.
  run(spec({"sh", "-c", "kill -INT $$; exit 3"}), &code);
  // Restored before the assertions, because a failing ASSERT leaves the test at once.
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &previous[i], nullptr);
  auto pos = out.find('\t');
  ASSERT_NE(pos, std::string::npos) << out;
  unsigned long long ignored = std::stoull(out.substr(pos + 1), nullptr, 16);
  // Signal n is bit n - 1 of the hexadecimal mask: SIGINT, 2, is 0x2 and SIGQUIT, 3, is 0x4.
  for (int sig : signals) EXPECT_EQ(ignored & (1ULL << (sig - 1)), 0u) << sig << ": " << out;
  EXPECT_EQ(code, 128 + SIGINT);
}

TEST_P(ChildProcessTest, IsAliveUntilItEnds) {
  ChildSpec spec = this->spec({"cat"});
  spec.in = Stdio::pipe();
  spec.out = Stdio::null();
  auto child = ChildProcess::start(spec);
  // cat cannot end before its input does, so this does not depend on timing.
  EXPECT_TRUE(child.isAlive());
  child.closeStdin();
  EXPECT_EQ(child.waitFor(), 0);
  EXPECT_FALSE(child.isAlive());
}

TEST_P(ChildProcessTest, StandardErrorIntoStdoutKeepsTheWritingOrder) {
  ChildSpec spec = this->spec({"sh", "-c", "printf a; printf b >&2; printf c; printf d >&2"});
  spec.err = Stdio::intoStdout();
  EXPECT_EQ(run(spec), "abcd");
}

TEST(FindOnSearchPathTest, FindsExecutableRegularFilesOnly) {
  testing_support::TempDir dir;
  const auto a = dir.path() / "a";
  const auto b = dir.path() / "b";
  // A directory normally has execute permission, so it is the file type check that rules this one
  // out.
  std::filesystem::create_directories(a / "tool.d");
  std::filesystem::create_directories(b);
  ASSERT_TRUE(writeFile(a / "plain", "x"));  // not executable
  ASSERT_TRUE(writeFile(b / "plain", "#!/bin/sh\n"));
  std::filesystem::permissions(b / "plain", std::filesystem::perms::owner_all);
  const std::string path = a.string() + ":" + b.string();
  EXPECT_EQ(findOnSearchPath("plain", path), b / "plain");
  EXPECT_EQ(findOnSearchPath("tool.d", path), std::nullopt);
  EXPECT_EQ(findOnSearchPath("missing", path), std::nullopt);
  // A name with a slash is returned before the search path is looked at, so the empty path does
  // not matter.
  EXPECT_EQ(findOnSearchPath("/bin/sh", ""), std::filesystem::path("/bin/sh"));
}

}  // namespace
}  // namespace pelorand::os
