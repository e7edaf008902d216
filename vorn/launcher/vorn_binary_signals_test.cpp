// The real `vorn` binary under signals and kills: Ctrl-C while a JVM that handles it runs, a
// kill -9 of the launcher while its JVM sleeps, and the leftovers of killed writers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pelorand/os/descriptor_io.h"
#include "pelorand/os/file_io.h"
#include "pelorand/os/file_lock.h"
#include "testing/vorn_run.h"
#include "vorn/launcher/test_project.h"

extern char** environ;

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing_support::TestProject;

// A `vorn` process in a process group of its own, as a shell runs a foreground job, with its
// standard output (which the JVM shares) read through a pipe.
class RunningVorn {
 public:
  explicit RunningVorn(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    out_.reset(out[0]);
    pelorand::os::OwnedFd writeEnd(out[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    std::vector<std::string> command{VORN_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, VORN_BINARY, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start vorn");
  }
  ~RunningVorn() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap();
    }
  }
  RunningVorn(const RunningVorn&) = delete;
  RunningVorn& operator=(const RunningVorn&) = delete;

  pid_t pid() const { return pid_; }

  // Reads standard output until a line `line` has come, or to its end.
  const std::string& readUntilLine(std::string_view line) {
    const std::string wanted = "\n" + std::string(line) + "\n";
    while (("\n" + output_).find(wanted) == std::string::npos && readSome()) {
    }
    return output_;
  }

  // The value of the first "key=value" line read so far.
  std::string value(std::string_view key) const {
    const std::string prefix = "\n" + std::string(key) + "=";
    const std::string text = "\n" + output_;
    const std::size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    const std::size_t start = at + prefix.size();
    return text.substr(start, text.find('\n', start) - start);
  }

  // Reads the rest of the output, then reaps the process: its raw wait status.
  int wait() {
    while (readSome()) {
    }
    return reap();
  }

  // Reaps the process without reading on (a JVM left behind would keep the output open).
  int reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  const std::string& output() const { return output_; }

 private:
  bool readSome() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(out_.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      output_.append(buf, static_cast<std::size_t>(n));
      return true;
    }
  }

  pid_t pid_ = -1;
  pelorand::os::OwnedFd out_;
  std::string output_;
};

// Gone, or a zombie that nobody has reaped yet.
bool processGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  auto stat = pelorand::os::readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  const std::size_t paren = stat->rfind(')');
  return paren != std::string::npos && paren + 2 < stat->size() && (*stat)[paren + 2] == 'Z';
}

bool waitUntilGone(pid_t pid) {
  // Generous for a loaded machine; the JVM normally ends within a second.
  for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
    if (processGone(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void setAge(const fs::path& path, std::chrono::seconds age) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= age.count();
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The terminal sends Ctrl-C (and Ctrl-\) to the whole foreground group; while the JVM runs,
// they are the JVM's to handle, and the launcher ends with its exit code.
TEST(VornSignals, InterruptsWhileTheJvmRunsAreTheJvmsAlone) {
  TestProject project;
  project.writeResolveRunnerMemo();
  struct Case {
    const char* name;
    std::vector<int> signals;
    std::vector<std::string> args;
    int exitCode;
    const char* output;
  };
  const std::vector<Case> cases = {
      {"a JVM that handles SIGINT", {SIGINT}, {"--no-daemon", "--trap-sigint", "--sleep"}, 7, "got SIGINT\n"},
      {"SIGQUIT, then SIGINT", {SIGQUIT, SIGINT}, {"--no-daemon", "--trap-sigint", "--sleep"}, 7, "got SIGINT\n"},
      // The JVM's own default: it ends with 128 + SIGINT, so the child did get SIGINT back.
      {"a JVM that does not handle it", {SIGINT}, {"--no-daemon", "--sleep"}, 128 + SIGINT, "ready\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningVorn vorn(c.args);
    ASSERT_THAT(vorn.readUntilLine("ready"), HasSubstr("ready\n"));
    for (int sig : c.signals) {
      ASSERT_EQ(::killpg(vorn.pid(), sig), 0);
      std::this_thread::sleep_for(50ms);  // one signal after the other, as typed
    }
    const int status = vorn.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "the launcher was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    EXPECT_THAT(vorn.output(), HasSubstr(c.output));
    EXPECT_THAT(entries(project.path() / "out/vorn-no-daemon"), ::testing::IsEmpty());
  }
}

// A kill -9 of the launcher takes its JVM along, and the run folder it leaves behind is removed
// by a later run once it is a minute old and nothing holds its lock.
TEST(VornSignals, AKilledLauncherLeavesNoJvmAndItsFolderIsRemovedLater) {
  TestProject project;
  project.writeResolveRunnerMemo();
  RunningVorn vorn({"--no-daemon", "--sleep"});
  vorn.readUntilLine("ready");
  const pid_t jvm = std::stoi(vorn.value("pid"));
  ASSERT_GT(jvm, 0) << vorn.output();
  const std::string killedFolder = fs::path(vorn.value("folder")).filename().string();
  ASSERT_EQ(::kill(vorn.pid(), SIGKILL), 0);
  vorn.reap();
  EXPECT_TRUE(waitUntilGone(jvm)) << "the JVM outlived its launcher";
  if (!processGone(jvm)) ::kill(jvm, SIGKILL);

  const fs::path parent = project.path() / "out/vorn-no-daemon";
  ASSERT_EQ(entries(parent), std::vector<std::string>{killedFolder});
  // Folders a later run must keep: one whose lock is held, a young one, one without a lock.
  project.write("out/vorn-no-daemon/0000000a/runLock", "");
  pelorand::os::FileLock held((parent / "0000000a/runLock").string());
  auto holding = held.tryLock();
  ASSERT_NE(holding, nullptr);
  project.write("out/vorn-no-daemon/0000000b/runLock", "");
  project.write("out/vorn-no-daemon/0000000c/sandbox/x", "");
  for (const char* old : {"0000000a", "0000000c"}) setAge(parent / old, 2min);

  testing_support::VornRun young = testing_support::runVorn({"--no-daemon"}, project.path());
  ASSERT_EQ(young.exitCode, 0) << young.err;
  EXPECT_EQ(entries(parent), (std::vector<std::string>{"0000000a", "0000000b", "0000000c", killedFolder}))
      << "a folder younger than a minute was removed";

  setAge(parent / killedFolder, 2min);
  testing_support::VornRun later = testing_support::runVorn({"--no-daemon"}, project.path());
  ASSERT_EQ(later.exitCode, 0) << later.err;
  EXPECT_EQ(entries(parent), (std::vector<std::string>{"0000000a", "0000000b", "0000000c"}));
}

// A writer killed between write and rename leaves its temporary file; the next writer into that
// folder removes such files of ours once they are an hour old.
TEST(VornSignals, LeftoversOfKilledWritersAreRemovedByTheNextWriter) {
  TestProject project;
  project.writeResolveRunnerMemo();
  project.write("build.vorn", "//| vorn-opts: [--from-header]\n");
  const fs::path memos = project.path() / "out/vorn-launcher";
  const fs::path libs = project.path() / "xdg-cache/vorn/jline/3.29.0/Linux/x86_64";
  const std::string uuid = "0f1e2d3c-4b5a-4697-8877-665544332211";
  struct File {
    fs::path path;
    std::chrono::seconds age;
    bool removed;
  };
  const std::vector<File> files = {
      {memos / "vorn-opts.0badf00d.tmp", 2h, true},
      {memos / "resolve-runner.12345678.tmp", 2h, true},
      {memos / "vorn-opts.cafe0123.tmp", 10min, false},  // may be a write under way
      {memos / "notes.tmp", 2h, false},                 // not a name of ours
      {memos / "vorn-opts.0BADF00D.tmp", 2h, false},
      {libs / ("libjlinenative.so-" + uuid), 2h, true},
      {libs / ("libjlinenative.so-" + uuid.substr(0, 35) + "0"), 10min, false},
      {libs / "libjlinenative.so-old", 2h, false},
  };
  for (const File& f : files) {
    project.write(f.path, "partial");
    setAge(f.path, f.age);
  }
  testing_support::VornRun r = testing_support::runVorn({"--no-daemon"}, project.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(libs / "libjlinenative.so"));
  for (const File& f : files) EXPECT_EQ(fs::exists(f.path), !f.removed) << f.path;
}

}  // namespace
}  // namespace vorn::launcher
