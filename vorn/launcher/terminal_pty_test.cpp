// The launcher on a real pseudo-terminal (a detached tmux session of a chosen size): the
// terminal size reaches "terminfo" of the no-daemon run folder and follows a resize.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "pelorand/os/child_process.h"
#include "pelorand/os/file_io.h"
#include "testing/task_support.h"
#include "vorn/launcher/test_project.h"

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::eventually;

struct Tmux {
  // Names a server socket for this test alone, so kill-server in the destructor cannot end another
  // tmux server of the user.
  fs::path socket;

  std::pair<int, std::string> run(std::vector<std::string> args) const {
    pelorand::os::ChildSpec spec;
    // Reading /dev/null as the configuration keeps the user's tmux settings out of the result.
    spec.command = {"tmux", "-S", socket.string(), "-f", "/dev/null"};
    spec.command.insert(spec.command.end(), args.begin(), args.end());
    spec.in = pelorand::os::Stdio::null();
    spec.out = pelorand::os::Stdio::pipe();
    spec.err = pelorand::os::Stdio::null();
    auto child = pelorand::os::ChildProcess::start(spec);
    // Reads to the end before waiting: a child blocked on a full pipe would never exit.
    std::string out = child.readAllStdout();
    int code = child.waitFor();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return {code, out};
  }
  std::string paneSize() const { return run({"display-message", "-p", "-t", "t", "#{pane_width} #{pane_height}"}).second; }
  ~Tmux() { run({"kill-server"}); }
};

bool tmuxAvailable() {
  pelorand::os::ChildSpec spec;
  spec.command = {"tmux", "-V"};
  spec.out = pelorand::os::Stdio::null();
  spec.err = pelorand::os::Stdio::null();
  try {
    return pelorand::os::ChildProcess::start(spec).waitFor() == 0;
  } catch (const std::exception&) {
    // A tmux that cannot be started throws here, which counts as not installed and skips the test.
    return false;
  }
}

// Matches a whole line only. The added leading break lets the first line match, "20 40" is not
// found inside "120 40", and a line still missing its final break does not count yet.
bool logHasLine(const fs::path& log, const std::string& line) {
  std::string content = pelorand::os::readFile(log).value_or("");
  return ("\n" + content).find("\n" + line + "\n") != std::string::npos;
}

TEST(TerminalSize, FollowsARealTerminal) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  testing_support::TestProject project;
  project.writeResolveRunnerMemo();
  const fs::path log = project.path() / "terminfo.log";
  // Declared after the project, so it is destroyed first: the server is killed before the project
  // is torn down, also when an assertion returns early.
  Tmux tmux{project.path() / "tmux.sock"};
  // The variables go through env on the command itself, so they do not depend on the environment
  // tmux gives the pane.
  auto [started, ignored] = tmux.run({"new-session", "-d", "-s", "t", "-x", "120", "-y", "40", "-c",
                                      project.path().string(), "env",
                                      "XDG_CACHE_HOME=" + (project.path() / "xdg-cache").string(),
                                      "ASAN_OPTIONS=detect_leaks=0", VORN_BINARY, "--no-daemon",
                                      "--watch-terminfo=" + log.string()});
  ASSERT_EQ(started, 0);

  // Asks tmux for the size it really gave the pane; the log is then compared with that answer.
  const std::string first = tmux.paneSize();
  EXPECT_EQ(first, "120 40");
  EXPECT_TRUE(eventually([&] { return logHasLine(log, first); }, 50ms))
      << "terminfo never showed " << first << "; seen: " << pelorand::os::readFile(log).value_or("(nothing)");

  // Both dimensions change, so the line awaited next cannot be the one logged for the first size.
  ASSERT_EQ(tmux.run({"resize-window", "-t", "t", "-x", "100", "-y", "30"}).first, 0);
  const std::string second = tmux.paneSize();
  EXPECT_EQ(second, "100 30");
  EXPECT_TRUE(eventually([&] { return logHasLine(log, second); }, 50ms))
      << "terminfo never showed " << second << "; seen: " << pelorand::os::readFile(log).value_or("(nothing)");

  // The stop file beside the log is what should end the run. The session holds just this one
  // command, so has-session fails once it has exited.
  project.write(log.string() + ".stop", "");
  EXPECT_TRUE(eventually([&] { return tmux.run({"has-session", "-t", "t"}).first != 0; }, 50ms));
  EXPECT_TRUE(eventually([&] { return fs::is_empty(project.path() / "out/vorn-no-daemon"); }, 50ms));
}

}  // namespace
}  // namespace vorn::launcher
