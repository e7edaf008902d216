// The refresh logger where it meets the outside: RefreshLogger::create() in a driver process
// on a real terminal (a detached tmux session), with its standard output piped, and with bars
// drawn into a pipe that nobody reads.
#include "pelorand/cache/loggers/progress_bar_refresh_display.h"
#include "pelorand/cache/loggers/refresh_logger.h"
#include "pelorand/os/child_process.h"
#include "testing/task_support.h"
#include "testing/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

namespace pelorand::cache::loggers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::eventually;

// The switches of the ANSI decision and the size variables tput would obey.
const std::vector<std::string> kUnset = {"CI",      "INSIDE_EMACS", "PELORAND_PROGRESS", "PELORAND_NO_TERM",
                                         "COLUMNS", "LINES",        "TMUX"};

os::EnvVars cleanEnvironment() {
  os::EnvVars env = os::processEnvironment();
  for (const auto& name : kUnset) env.erase(name);
  env["LANG"] = "C.UTF-8";
  env["TERM"] = "screen";
  return env;
}

std::pair<int, std::string> run(std::vector<std::string> command, std::optional<os::EnvVars> env = std::nullopt) {
  os::ChildSpec spec;
  spec.command = std::move(command);
  spec.environment = std::move(env);
  spec.in = os::Stdio::null();
  spec.out = os::Stdio::pipe();
  spec.err = os::Stdio::null();
  auto child = os::ChildProcess::start(spec);
  std::string out = child.readAllStdout();
  return {child.waitFor(), out};
}

bool tmuxAvailable() {
  try {
    return run({"tmux", "-V"}).first == 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A tmux server of its own, started with the switches unset, running the driver in a pane.
struct Tmux {
  fs::path socket;
  std::pair<int, std::string> tmux(std::vector<std::string> args) const {
    std::vector<std::string> command = {"tmux", "-u", "-S", socket.string(), "-f", "/dev/null"};
    command.insert(command.end(), args.begin(), args.end());
    return run(command, cleanEnvironment());
  }
  void start(const std::string& shellCommand, int columns = 100) const {
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y", "30", shellCommand}).first, 0);
  }
  std::string capture() const { return tmux({"capture-pane", "-p", "-t", "t"}).second; }
  std::string size() const { return tmux({"display-message", "-p", "-t", "t", "#{pane_width}x#{pane_height}"}).second; }
  ~Tmux() { tmux({"kill-server"}); }
};

// The driver under `env -u` of every switch, so the pane's shell cannot pass one in either.
std::string driverCommand(const fs::path& script, const std::string& tail = "") {
  std::string command = "env";
  for (const auto& name : kUnset) command += " -u " + name;
  return command + " " + PROGRESS_DRIVER_PATH + " " + script.string() + tail;
}

const std::string kA = "https://repo.example/org/aaa/1.0/aaa-1.0.jar";
const std::string kB = "https://repo.example/org/bbb/1.0/bbb-1.0.jar";
const std::string kLong = "https://repo.example/" + std::string(120, 'x') + ".jar";

TEST(RefreshLoggerTerminal, BarsOnARealTerminal) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  testing_support::TempDir dir("progress-tmux");
  const fs::path d = dir.path();
  const std::string script =
      "await " + (d / "go").string() + "\ninit\nstart " + kA + "\nlength " + kA + " 2048\nprogress " + kA +
      " 1024\nstart " + kB + "\nlength " + kB + " 4096\nprogress " + kB + " 1024\nstart " + kLong + "\nprogress " +
      kLong + " 10\nprogress " + kA + " 2048\ndone " + kA + " ok\nprogress " + kB + " 2048\nprogress " + kB +
      " 3072\nawait " + (d / "captured").string() + "\ndone " + kB + " fail\ndone " + kLong +
      " fail\nstop\nsay END-OF-RUN\nawait " + (d / "done").string() + "\n";
  Tmux t{d / "tmux.sock"};
  t.start(driverCommand(dir.write("script", script)));
  ASSERT_EQ(t.size(), "100x30\n");
  dir.write("go", "");

  // The last state: A finished above, B at 75 %, the long URL cut, each drawn once in place.
  std::string pane;
  ASSERT_TRUE(eventually([&] {
    pane = t.capture();
    return pane.find("   75.0% [#######   ] 3.0 KiB") != std::string::npos && pane.find(kA) != std::string::npos &&
           pane.find(kLong.substr(0, 99)) != std::string::npos;
  })) << pane;
  auto lines = linesOf(pane);
  ASSERT_GE(lines.size(), 6u) << pane;
  EXPECT_EQ(lines[0], kA);
  EXPECT_EQ(lines[1].rfind("  100.0% [##########] 2.0 KiB", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], kB);
  EXPECT_EQ(lines[3].rfind("   75.0% [#######   ] 3.0 KiB", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], kLong.substr(0, 99) + "\u2026") << "cut to the 100 columns";
  EXPECT_EQ(lines[5].rfind("         [          ] 10B", 0), 0u) << lines[5];
  EXPECT_EQ(countOf(pane, kB), 1u) << "redrawn in place:\n" << pane;
  EXPECT_EQ(countOf(pane, "aaa-1.0.jar"), 1u) << "a finished entry is drawn once:\n" << pane;
  EXPECT_EQ(countOf(pane, " 25.0%") + countOf(pane, " 50.0%"), 0u) << pane;

  dir.write("captured", "");
  ASSERT_TRUE(eventually([&] {
    pane = t.capture();
    return pane.find("END-OF-RUN") != std::string::npos;
  })) << pane;
  lines = linesOf(pane);
  ASSERT_GE(lines.size(), 3u) << pane;
  EXPECT_EQ(lines[0], kA);
  EXPECT_EQ(lines[1].rfind("  100.0% [##########] 2.0 KiB", 0), 0u);
  EXPECT_EQ(lines[2], "END-OF-RUN") << "the running block is gone and output goes on where it stood:\n" << pane;
  EXPECT_EQ(pane.find("bbb"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("xxxx"), std::string::npos) << pane;
  dir.write("done", "");
}

TEST(RefreshLoggerTerminal, AResizeCutsLaterFramesAndMeasuresOnce) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  testing_support::TempDir dir("progress-resize");
  const fs::path d = dir.path();
  auto p = [&](const char* name) { return (d / name).string(); };
  const std::string script = "await " + p("go") + "\ninit\nstart " + kB + "\nlength " + kB + " 100000000\npump " +
                             kB + " 20 " + p("seen1") + "\ntputcount " + p("count1") + "\npump " + kB + " 20 " +
                             p("seen2") + "\ntputcount " + p("count2") + "\npump " + kB + " 20 " + p("seen3") +
                             "\ntputcount " + p("count3") + "\nexit 0\n";
  Tmux t{d / "tmux.sock"};
  t.start(driverCommand(dir.write("script", script), "; echo exit=$? > " + p("status")));
  dir.write("go", "");

  std::string pane;
  ASSERT_TRUE(eventually([&] {
    pane = t.capture();
    return pane.find(kB + "\n") != std::string::npos;
  })) << pane;
  dir.write("seen1", "");
  ASSERT_TRUE(eventually([&] { return slurp(p("count1")) != ""; }));
  EXPECT_EQ(slurp(p("count1")), "2\n") << "cols and lines, once";

  ASSERT_EQ(t.tmux({"resize-window", "-t", "t", "-x", "40", "-y", "30"}).first, 0);
  const std::string cut = kB.substr(0, 39) + "\u2026";
  ASSERT_TRUE(eventually([&] {
    pane = t.capture();
    return pane.find("\n" + cut + "\n") != std::string::npos || pane.rfind(cut + "\n", 0) == 0;
  })) << pane;
  dir.write("seen2", "");
  ASSERT_TRUE(eventually([&] { return slurp(p("count2")) != ""; }));
  EXPECT_EQ(slurp(p("count2")), "4\n") << "measured again after the resize: cols and lines";

  // Frames go on at 40 columns without measuring again: three different panes with the cut
  // line are at least two redraws after the measurement was counted, each of which would
  // have measured again.
  std::set<std::string> frames;
  ASSERT_TRUE(eventually([&] {
    pane = t.capture();
    if (countOf(pane, cut) >= 1) frames.insert(pane);
    return frames.size() >= 3;
  })) << pane;
  dir.write("seen3", "");
  ASSERT_TRUE(eventually([&] { return slurp(p("count3")) != ""; }));
  EXPECT_EQ(slurp(p("count3")), "4\n") << "no measurement between resizes";
  // The driver exits with its period still open, and exits cleanly.
  ASSERT_TRUE(eventually([&] { return slurp(p("status")) != ""; }));
  EXPECT_EQ(slurp(p("status")), "exit=0\n");
}

// Code points, which is columns for the texts drawn here.
std::size_t columnsOf(const std::string& line) {
  std::size_t n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

// The pane's rows down to the last one that holds anything.
std::vector<std::string> rowsOf(const std::string& pane) {
  auto rows = linesOf(pane);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// At 40 columns every line is cut to one row, the progress line too (with its rate it is
// some 46 characters), so that moving the cursor up two rows per entry lands on the block's
// first row and no stale row is left behind, while drawing or after the close.
TEST(RefreshLoggerTerminal, NarrowTerminalsGetOneRowPerLineAndNoStaleRows) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  testing_support::TempDir dir("progress-narrow");
  auto p = [&](const char* name) { return (dir / name).string(); };
  // The pauses only give each step a frame of its own, as a real download would.
  const std::string script = "await " + p("go") + "\ninit\nstart " + kA + "\nlength " + kA + " 1000000\nstart " + kB +
                             "\nlength " + kB + " 1000000\nsleep 50\nprogress " + kA + " 765000\nprogress " + kB +
                             " 250000\nawait " + p("seen1") + "\nprogress " + kA + " 1000000\ndone " + kA +
                             " ok\nprogress " + kB + " 500000\nawait " + p("seen2") + "\nsleep 50\nprogress " + kB +
                             " 750000\nsleep 50\ndone " + kB + " fail\nstop\nsay END-OF-RUN\nawait " + p("done") + "\n";
  Tmux t{dir / "tmux.sock"};
  t.start(driverCommand(dir.write("script", script)), 40);
  ASSERT_EQ(t.size(), "40x30\n");
  dir.write("go", "");
  const std::string cutA = kA.substr(0, 39) + "\u2026";
  const std::string cutB = kB.substr(0, 39) + "\u2026";
  auto expectRows = [](const std::vector<std::string>& rows, const std::vector<std::string>& starts,
                       const std::string& pane) {
    ASSERT_EQ(rows.size(), starts.size()) << pane;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].rfind(starts[i], 0), 0u) << "row " << i << ":\n" << pane;
      EXPECT_LE(columnsOf(rows[i]), 40u) << rows[i];
    }
  };

  std::string pane;
  ASSERT_TRUE(eventually([&] {
    pane = t.capture();
    return pane.find("76.5%") != std::string::npos &&
           pane.find("25.0%") != std::string::npos;
  })) << pane;
  expectRows(rowsOf(pane), {cutA, "   76.5% [#######   ] 747.1 KiB", cutB, "   25.0% [##        ] 244.1 KiB"}, pane);

  dir.write("seen1", "");
  ASSERT_TRUE(eventually([&] {
    pane = t.capture();
    return pane.find("100.0%") != std::string::npos && pane.find("50.0%") != std::string::npos;
  })) << pane;
  expectRows(rowsOf(pane), {cutA, "  100.0% [##########] 976.6 KiB", cutB, "   50.0% [#####     ] 488.3 KiB"}, pane);

  dir.write("seen2", "");
  ASSERT_TRUE(eventually([&] {
    pane = t.capture();
    return pane.find("END-OF-RUN") != std::string::npos;
  })) << pane;
  expectRows(rowsOf(pane), {cutA, "  100.0% [##########] 976.6 KiB", "END-OF-RUN"}, pane);
  EXPECT_EQ(rowsOf(pane)[2], "END-OF-RUN") << pane;
  dir.write("done", "");
}

TEST(RefreshLoggerTerminal, PipedOutputGetsThePlainDisplay) {
  testing_support::TempDir dir("progress-pipe");
  const fs::path err = dir / "err.txt";
  const std::string url = "https://repo.example/org/ccc/1.0/ccc-1.0.jar";
  const std::string script = "init\nstart " + url + "\nlength " + url + " 1000000\npump " + url + " 100 " +
                             err.string() + " Still downloading:\ndone " + url + " ok\nstop\n";
  os::EnvVars env = cleanEnvironment();
  env["PELORAND_PROGRESS"] = "true";  // cannot turn bars on without a terminal
  os::ChildSpec spec;
  spec.command = {PROGRESS_DRIVER_PATH, dir.write("script", script).string()};
  spec.environment = env;
  spec.in = os::Stdio::null();
  spec.out = os::Stdio::pipe();
  spec.err = os::Stdio::toFile(err);
  auto child = os::ChildProcess::start(spec);
  EXPECT_EQ(child.readAllStdout(), "");
  ASSERT_EQ(child.waitFor(), 0) << slurp(err);

  const std::string text = slurp(err);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  const auto lines = linesOf(text);
  ASSERT_GE(lines.size(), 5u) << text;
  EXPECT_EQ(lines.front(), "Downloading " + url);
  EXPECT_EQ(lines.back(), "Downloaded " + url);
  EXPECT_EQ(countOf(text, "Still downloading:\n"), 1u) << text;
  const auto block = text.find("Still downloading:\n" + url + " (");
  ASSERT_NE(block, std::string::npos) << text;
  EXPECT_NE(text.find(" / 1000000)\n\n", block), std::string::npos) << text;
}

// A standard error that nobody reads blocks the redraw thread in its write; the download
// threads' events never wait for it, and neither does the close beyond its bounded wait.
TEST(RefreshLoggerTerminal, AFullPipeNeverBlocksAnEventNorTheClose) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  os::OwnedFd readEnd(fds[0]), writeEnd(fds[1]);
  ASSERT_EQ(::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK), 0);
  const std::string filler(4096, 'f');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = ::write(writeEnd.get(), filler.data(), filler.size());
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(::fcntl(writeEnd.get(), F_SETFL, 0), 0);

  struct Counting final : RefreshDisplay {
    ProgressBarRefreshDisplay bars{[] {}, [] {}, [] { return 80; }};
    std::atomic<int> frames{0}, framesEnded{0}, stops{0};
    std::chrono::milliseconds refreshInterval() const override { return bars.refreshInterval(); }
    void stop(CharWriter& out) override {
      ++stops;
      bars.stop(out);
    }
    void update(CharWriter& out, const std::vector<Entry>& d, const std::vector<Entry>& r, bool c) override {
      if (c) ++frames;
      bars.update(out, d, r, c);
      if (c) ++framesEnded;
    }
  };
  auto display = std::make_shared<Counting>();
  auto logger = std::make_shared<RefreshLogger>(std::make_shared<internal::FdWriter>(writeEnd.get()), display);
  logger->init();
  const auto artifact = core::Artifact::apply("https://r/a.jar");
  logger->downloadingArtifact("https://r/first", artifact);
  ASSERT_TRUE(eventually([&] { return display->frames.load() >= 1; }));  // the redraw is now stuck in its write

  std::vector<std::future<void>> threads;
  for (int t = 0; t < 6; ++t) {
    threads.push_back(std::async(std::launch::async, [&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string url = "https://r/" + std::to_string(t) + "/" + std::to_string(i);
        logger->downloadingArtifact(url, artifact);
        logger->downloadLength(url, 100, 0, false);
        for (int b = 0; b <= 100; b += 5) logger->downloadProgress(url, b);
        logger->downloadedArtifact(url, true);
      }
    }));
  }
  for (auto& t : threads) ASSERT_EQ(t.wait_for(60s), std::future_status::ready) << "an event waited for the redraw";
  EXPECT_EQ(display->frames.load(), 1) << "the redraw thread was blocked all along";

  // Still nobody reads: the close returns, a minute being no timing but a hang.
  logger->downloadedArtifact("https://r/first", true);
  auto closing = std::async(std::launch::async, [logger] { logger->stop(); });
  const bool closedWhileStuck = closing.wait_for(60s) == std::future_status::ready;
  const int framesEndedWhileStuck = display->framesEnded.load();
  // Someone reads at last: the stuck frame goes out, and nothing after it.
  auto reader = std::async(std::launch::async, [&] {
    std::string all;
    char buf[65536];
    for (ssize_t n; (n = ::read(readEnd.get(), buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    return all;
  });
  closing.get();
  ASSERT_TRUE(eventually([&] { return display->framesEnded.load() == 1; }));
  writeEnd.reset();
  const std::string all = reader.get();
  EXPECT_TRUE(closedWhileStuck);
  EXPECT_EQ(framesEndedWhileStuck, 0);
  EXPECT_EQ(display->frames.load(), 1);
  EXPECT_EQ(display->stops.load(), 0) << "no final flush beside the stuck redraw";
  EXPECT_EQ(all.substr(0, filled), std::string(filled, 'f'));
  // One frame of the first download, ending with the cursor back on it; no erasing follows.
  const std::string tail = all.substr(filled);
  EXPECT_EQ(tail.rfind("\x1b[2Khttps://r/first\n\x1b[2K    0.0% [          ] 0B", 0), 0u) << tail;
  EXPECT_TRUE(tail.ends_with("\n\x1b[2A\x1b[10000D")) << tail;
  EXPECT_EQ(countOf(tail, "\x1b[2K"), 2u) << tail;
  EXPECT_EQ(countOf(tail, "\x1b[1B"), 0u) << tail;
}

}  // namespace
}  // namespace pelorand::cache::loggers
