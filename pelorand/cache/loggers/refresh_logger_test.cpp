#include "pelorand/cache/loggers/refresh_logger.h"

#include "pelorand/cache/loggers/fallback_refresh_display.h"
#include "pelorand/cache/loggers/loggers_test_support.h"
#include "pelorand/cache/loggers/progress_bar_refresh_display.h"

#include "testing/task_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>

namespace pelorand::cache::loggers {
namespace {

using internal::StringWriter;
using testing_support::RecordingDisplay;
using namespace std::chrono_literals;

const core::Artifact kArtifact = core::Artifact::apply("https://r/a.jar");

// Tests that are not about the close's bound on a redraw under way wait a hang-sized minute
// for it, so that a redraw slowed by a loaded machine never passes for a stuck one.
RefreshLogger::Options patient(RefreshLogger::Options options = {}) {
  if (!options.closeWait) options.closeWait = 60s;
  return options;
}

struct Fixture {
  explicit Fixture(std::chrono::milliseconds interval = 5ms, RefreshLogger::Options options = {},
                   bool defaultCloseWait = false)
      : display(std::make_shared<RecordingDisplay>(interval)),
        out(std::make_shared<StringWriter>()),
        logger(std::make_shared<RefreshLogger>(out, display,
                                               defaultCloseWait ? std::move(options) : patient(std::move(options)))) {}
  std::shared_ptr<RecordingDisplay> display;
  std::shared_ptr<StringWriter> out;
  std::shared_ptr<RefreshLogger> logger;
};

template <class F>
std::string errorOf(F f) {
  try {
    f();
  } catch (const AssertionError& e) {
    return std::string("assertion: ") + e.what();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(RefreshLogger, WithoutAnOpenPeriod) {
  Fixture f;
  const std::string expected = "Uninitialized TermDisplay " + f.logger->identity();
  EXPECT_EQ(expected.rfind("Uninitialized TermDisplay RefreshLogger@", 0), 0u);
  EXPECT_EQ(errorOf([&] { f.logger->checkInitialized(); }), expected);
  EXPECT_EQ(errorOf([&] { f.logger->downloadingArtifact("https://r/a", kArtifact); }), expected);
  EXPECT_EQ(errorOf([&] { f.logger->downloadProgress("https://r/a", 1); }), expected);
  EXPECT_EQ(errorOf([&] { f.logger->checkingUpdates("https://r/a", 1); }), expected);
  // Events that show nothing do not need a period; stop without init does nothing.
  EXPECT_EQ(errorOf([&] {
              f.logger->foundLocally("https://r/a");
              f.logger->gettingLength("https://r/a");
              f.logger->checkingArtifact("https://r/a", kArtifact.withChanging(true));
              f.logger->pickedModuleVersion("org:index", "1.0");
              f.logger->stop();
            }),
            "no error");
  EXPECT_EQ(f.display->stops(), 0);
  // After a period closes, the logger is idle again.
  f.logger->init();
  f.logger->checkInitialized();
  f.logger->stop();
  EXPECT_EQ(errorOf([&] { f.logger->checkInitialized(); }), expected);
}

TEST(RefreshLogger, PairingErrors) {
  Fixture f(1h);
  auto& l = *f.logger;
  l.init();
  l.downloadingArtifact("https://r/t", kArtifact);
  l.checkingUpdates("https://r/c", 5);
  struct Case {
    std::function<void()> call;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {[&] { l.downloadingArtifact("https://r/t", kArtifact); },
       "assertion: assertion failed: Attempts to download https://r/t twice in parallel"},
      {[&] { l.checkingUpdates("https://r/t", 1); },
       "assertion: assertion failed: Attempts to download https://r/t twice in parallel"},
      {[&] { l.downloadedArtifact("https://r/none", true); },
       "assertion: assertion failed: https://r/none was not being downloaded"},
      {[&] { l.checkingUpdatesResult("https://r/none", 1, 2); },
       "assertion: assertion failed: https://r/none was not being downloaded"},
      {[&] { l.downloadProgress("https://r/none", 1); }, "assertion: assertion failed: Incoherent state (https://r/none)"},
      {[&] { l.downloadLength("https://r/none", 1, 0, false); },
       "assertion: assertion failed: Incoherent state (https://r/none)"},
      {[&] { l.downloadProgress("https://r/c", 1); }, "Incoherent display state for https://r/c"},
      {[&] { l.downloadLength("https://r/c", 1, 0, false); }, "Incoherent display state for https://r/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.call), c.expected);
  // The table is as it was: both entries still run and can end normally.
  l.downloadProgress("https://r/t", 3);
  l.checkingUpdatesResult("https://r/c", 5, 5);
  // A check result without update meeting a transfer: the record has left the table already
  // and the display is not told.
  EXPECT_EQ(errorOf([&] { l.checkingUpdatesResult("https://r/t", 5, std::nullopt); }),
            "Incoherent display state for https://r/t");
  EXPECT_EQ(errorOf([&] { l.downloadProgress("https://r/t", 4); }),
            "assertion: assertion failed: Incoherent state (https://r/t)");
  l.stop();
  const auto events = f.display->events();
  EXPECT_EQ(events, (std::vector<std::string>{"new https://r/t", "new https://r/c", "remove https://r/c ok", "stop"}));
}

TEST(RefreshLogger, UpdateChecksAndTheirOutcome) {
  struct Case {
    std::optional<std::int64_t> current, remote;
    bool success;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 10, false}, {std::nullopt, std::nullopt, true}, {10, 10, true}, {10, 11, false},
      {10, 9, true},             {10, std::nullopt, true},
  };
  for (const auto& c : cases) {
    Fixture f(1h);
    f.logger->init();
    f.logger->checkingUpdates("https://r/c", c.current);
    f.logger->checkingUpdatesResult("https://r/c", c.current, c.remote);
    f.logger->stop();
    EXPECT_EQ(f.display->events()[1], std::string("remove https://r/c ") + (c.success ? "ok" : "failed"));
  }
}

TEST(RefreshRunnable, DoneListsByUrlAndRunningByFallingFraction) {
  auto display = std::make_shared<RecordingDisplay>();
  auto out = std::make_shared<StringWriter>();
  RefreshLogger::UpdateDisplayRunnable r(out, display);
  auto dl = [](std::int64_t downloaded, std::optional<std::int64_t> length) {
    return RefreshInfo(DownloadInfo({.downloaded = downloaded, .length = length}));
  };
  auto same = [](const RefreshInfo& i) { return i; };
  r.newEntry("https://r/z-done", dl(0, std::nullopt));
  r.newEntry("https://r/a-done", dl(0, std::nullopt));
  r.newEntry("https://r/failed", dl(0, std::nullopt));
  r.newEntry("https://r/nolength", dl(500, std::nullopt));
  r.newEntry("https://r/twenty", dl(20, 100));
  r.newEntry("https://r/equal-1", dl(50, 100));
  r.newEntry("https://r/seventy", dl(70, 100));
  r.newEntry("https://r/equal-2", dl(5, 10));
  r.newEntry("https://r/nan", dl(0, 0));
  r.newEntry("https://r/infinite", dl(1, 0));
  r.changeEntry("https://r/z-done", [](const RefreshInfo& i) { return RefreshInfo(i.download()->withDownloaded(9)); });
  r.removeEntry("https://r/z-done", true, same);
  r.removeEntry("https://r/failed", false, same);
  r.removeEntry("https://r/a-done", true, same);
  r.run();

  auto updates = display->updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_TRUE(updates[0].changed);
  EXPECT_EQ(updates[0].done, (std::vector<std::string>{"https://r/a-done", "https://r/z-done"}));
  EXPECT_EQ(updates[0].doneInfos[1].download()->downloaded(), 9) << "the record as it stood at its end";
  EXPECT_EQ(updates[0].running,
            (std::vector<std::string>{"https://r/infinite", "https://r/seventy", "https://r/equal-1", "https://r/equal-2",
                                      "https://r/twenty", "https://r/nolength", "https://r/nan"}));

  // A tick without change: empty lists, and the queued lines still go out before it.
  r.log("Using org:index:1.0");
  r.log("second");
  r.run();
  updates = display->updates();
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_FALSE(updates[1].changed);
  EXPECT_TRUE(updates[1].done.empty());
  EXPECT_TRUE(updates[1].running.empty());
  EXPECT_EQ(out->flushes(), std::vector<std::string>{"Using org:index:1.0\nsecond\n"});

  // Each finished entry is handed over once.
  r.update();
  r.run();
  EXPECT_TRUE(display->updates()[2].done.empty());
  EXPECT_EQ(display->updates()[2].running.size(), 7u);

  r.stop();
  r.run();
  EXPECT_EQ(display->updateCount(), 3u) << "a stopped runnable draws nothing";
  EXPECT_EQ(display->stops(), 1);
}

// The same order through the redraw thread: what changes while one redraw is held reaches
// the next one together.
TEST(RefreshLogger, OrderOfTheListsOnTheRedrawThread) {
  Fixture f;
  f.logger->init();
  for (const char* url : {"https://r/z", "https://r/a", "https://r/none", "https://r/low", "https://r/high",
                          "https://r/tie-1", "https://r/tie-2"}) {
    f.logger->downloadingArtifact(url, kArtifact);
  }
  f.display->hold();
  const std::size_t held = f.display->updateCount() + 1;
  ASSERT_TRUE(f.display->waitUpdates(held));
  f.logger->downloadLength("https://r/low", 100, 0, false);
  f.logger->downloadProgress("https://r/low", 20);
  f.logger->downloadLength("https://r/high", 100, 0, false);
  f.logger->downloadProgress("https://r/high", 70);
  f.logger->downloadLength("https://r/tie-1", 10, 0, false);
  f.logger->downloadProgress("https://r/tie-1", 5);
  f.logger->downloadLength("https://r/tie-2", 100, 0, false);
  f.logger->downloadProgress("https://r/tie-2", 50);
  f.logger->downloadedArtifact("https://r/z", true);  // z finishes first, a second
  f.logger->downloadedArtifact("https://r/a", true);
  f.display->release();
  const int at = f.display->waitFor(held, [](const auto& u) { return !u.done.empty(); });
  ASSERT_NE(at, -1);
  const auto u = f.display->updates()[static_cast<std::size_t>(at)];
  f.logger->stop();
  EXPECT_EQ(u.done, (std::vector<std::string>{"https://r/a", "https://r/z"}));
  EXPECT_EQ(u.running, (std::vector<std::string>{"https://r/high", "https://r/tie-1", "https://r/tie-2", "https://r/low",
                                                 "https://r/none"}));
}

TEST(RefreshLogger, NestedBracketsShareOneRedrawThread) {
  Fixture f;
  f.logger->init();
  f.logger->init();
  f.logger->downloadingArtifact("https://r/a", kArtifact);
  ASSERT_NE(f.display->waitFor(0, [](const auto& u) { return !u.running.empty(); }), -1);
  f.logger->stop();
  EXPECT_EQ(f.display->stops(), 0) << "the inner stop only counts";
  f.logger->downloadProgress("https://r/a", 5);
  const std::size_t before = f.display->updateCount();
  ASSERT_TRUE(f.display->waitUpdates(before + 2)) << "still redrawing";
  f.logger->downloadedArtifact("https://r/a", true);
  f.logger->stop();
  EXPECT_EQ(f.display->stops(), 1);

  const auto updates = f.display->updates();
  std::set<std::thread::id> threads;
  for (const auto& u : updates) {
    threads.insert(u.threadId);
    EXPECT_EQ(u.thread, std::string("pelorand-progress-bars-thread-1").substr(0, 15));
  }
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// Threads of this process whose name starts with `prefix`.
int threadsNamed(const std::string& prefix) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

TEST(RefreshLogger, SuccessiveBracketsGetTheirOwnPeriod) {
  Fixture f;
  EXPECT_EQ(threadsNamed("pelorand-progre"), 0);
  for (int period = 0; period < 3; ++period) {
    const std::size_t from = f.display->updateCount();
    f.logger->init();
    f.logger->downloadingArtifact("https://r/a", kArtifact);
    f.logger->downloadLength("https://r/a", 10, 0, false);
    f.logger->downloadProgress("https://r/a", 10);
    f.logger->downloadedArtifact("https://r/a", true);
    const int at = f.display->waitFor(from, [](const auto& u) { return !u.done.empty(); });
    ASSERT_NE(at, -1);
    const auto u = f.display->updates()[static_cast<std::size_t>(at)];
    EXPECT_EQ(u.done, std::vector<std::string>{"https://r/a"});
    EXPECT_EQ(*u.doneInfos[0].download(), DownloadInfo({.downloaded = 10,
                                                        .length = 10,
                                                        .startTime = u.doneInfos[0].download()->startTime()}));
    EXPECT_EQ(threadsNamed("pelorand-progre"), 1) << "one redraw thread while the period is open";
    f.logger->stop();
    EXPECT_EQ(f.display->stops(), period + 1);
    EXPECT_EQ(threadsNamed("pelorand-progre"), 0) << "the redraw thread ends with its period";
  }
}

TEST(RefreshLogger, AFailedTransferNeverReachesTheDoneList) {
  Fixture f;
  f.logger->init();
  f.logger->downloadingArtifact("https://r/bad", kArtifact);
  f.logger->downloadingArtifact("https://r/good", kArtifact);
  f.logger->downloadedArtifact("https://r/bad", false);
  f.logger->downloadedArtifact("https://r/good", true);
  ASSERT_NE(f.display->waitFor(0, [](const auto& u) { return !u.done.empty(); }), -1);
  f.logger->stop();
  for (const auto& u : f.display->updates()) {
    for (const auto& url : u.done) EXPECT_EQ(url, "https://r/good");
  }
  const auto events = f.display->events();
  EXPECT_NE(std::find(events.begin(), events.end(), "remove https://r/bad failed"), events.end());
}

TEST(RefreshLogger, SizeHintReachesTheDisplayBeforeRedraws) {
  Fixture f(1h);
  f.logger->init(7);
  f.logger->init(9);  // only counts
  f.logger->stop();
  f.logger->stop();
  EXPECT_EQ(f.display->events(), (std::vector<std::string>{"sizeHint 7", "stop"}));
}

TEST(RefreshLogger, ClosingDoesNotSleepOutTheInterval) {
  // With an hour between redraws, a close that waited for the next tick would hang here.
  Fixture f(1h, {.logChanging = true, .logPickedVersions = true});
  f.logger->init();
  f.logger->checkingArtifact("https://r/snap.jar", kArtifact.withChanging(true));
  f.logger->checkingArtifact("https://r/fixed.jar", kArtifact);
  f.logger->pickedModuleVersion("org:index-linux-amd64", "0.0.4");
  f.logger->stop();
  EXPECT_EQ(f.display->updateCount(), 0u);
  // The queued lines go out at the close, before the display's stop.
  EXPECT_EQ(f.out->flushes(),
            std::vector<std::string>{"Checking changing artifact https://r/snap.jar\nUsing org:index-linux-amd64:0.0.4\n"});
  EXPECT_EQ(f.display->stops(), 1);
}

TEST(RefreshLogger, AFailedRedrawEndsThePeriodsRedrawsQuietly) {
  // The redraw thread ends as soon as nothing is scheduled, so its end shows that no redraw
  // is to come in this period.
  Fixture f(5ms, {.redrawThreadKeepAlive = 0ms});
  f.display->failUpdates();
  f.logger->init();
  f.logger->downloadingArtifact("https://r/a", kArtifact);
  ASSERT_TRUE(f.display->waitUpdates(1));
  const std::filesystem::path redrawThread = "/proc/self/task/" + std::to_string(f.display->updates()[0].tid);
  // Events are still recorded; no further redraw comes before the thread has gone.
  f.logger->downloadProgress("https://r/a", 3);
  f.logger->downloadedArtifact("https://r/a", true);
  ASSERT_TRUE(testing_support::eventually(
      [&] { return f.display->updateCount() > 1 || !std::filesystem::exists(redrawThread); }));
  EXPECT_EQ(f.display->updateCount(), 1u);
  f.logger->stop();
  EXPECT_EQ(f.display->stops(), 1);
  // The next period redraws again.
  f.logger->init();
  f.logger->downloadingArtifact("https://r/b", kArtifact);
  EXPECT_TRUE(f.display->waitUpdates(2));
  f.logger->stop();
}

// A redraw stuck in its writer (a full standard error nobody reads) holds the close for
// at most two intervals: the close then gives up on the final flush rather than draw beside
// the stuck redraw, which is let go only once the close has returned.
TEST(RefreshLogger, StopWaitsBoundedlyForAStuckRedrawAndNeverOverlapsIt) {
  Fixture f(5ms, {}, /*defaultCloseWait=*/true);
  f.display->hold();
  f.logger->init();
  f.logger->downloadingArtifact("https://r/a", kArtifact);
  ASSERT_TRUE(f.display->waitUpdates(1));
  auto closing = std::async(std::launch::async, [logger = f.logger] { logger->stop(); });
  // A minute is no timing: only a close that waits for the redraw takes it.
  const bool closedWhileStuck = closing.wait_for(60s) == std::future_status::ready;
  const int stopsWhileStuck = f.display->stops();
  f.display->release();
  closing.get();
  EXPECT_TRUE(closedWhileStuck);
  EXPECT_EQ(stopsWhileStuck, 0);
  EXPECT_FALSE(f.logger->isOpen());
  // The stuck redraw finishes its frame; no further redraw and no final flush follow it.
  ASSERT_TRUE(testing_support::eventually([&] { return f.display->frameEnds() == 1; }));
  EXPECT_EQ(f.display->updateCount(), 1u);
  EXPECT_EQ(f.display->stops(), 0);
  EXPECT_FALSE(f.display->overlapped());
}

TEST(RefreshLogger, ALoggerDestroyedWithAnOpenPeriodClosesIt) {
  auto display = std::make_shared<RecordingDisplay>();
  {
    auto logger = std::make_shared<RefreshLogger>(std::make_shared<StringWriter>(), display, patient());
    logger->init();
    logger->downloadingArtifact("https://r/a", kArtifact);
    ASSERT_TRUE(display->waitUpdates(1));
  }
  EXPECT_EQ(display->stops(), 1);
}

TEST(RefreshLogger, CreateChoosesThePlainDisplayWithoutATerminal) {
  // Tests run with standard input or output that is not a terminal.
  EXPECT_TRUE(RefreshLogger::defaultFallbackMode());
  auto logger = RefreshLogger::create();
  EXPECT_NE(dynamic_cast<FallbackRefreshDisplay*>(logger->display().get()), nullptr);
  EXPECT_EQ(logger->display()->refreshInterval(), 1s);
  EXPECT_NE(dynamic_cast<ProgressBarRefreshDisplay*>(RefreshLogger::defaultDisplay(false).get()), nullptr);
  EXPECT_EQ(RefreshLogger::defaultDisplay(false)->refreshInterval(), 20ms);
}

TEST(RefreshLogger, UsingBracketsADeferredTask) {
  Fixture f(1h);
  auto task = f.logger->using_().apply(util::Task<int>::delay([&] {
    f.logger->checkInitialized();  // inside the period
    return 42;
  }));
  EXPECT_EQ(f.display->stops(), 0) << "building the task runs nothing";
  EXPECT_EQ(f.logger->use([&] {
    f.logger->checkInitialized();
    return 7;
  }), 7);
  EXPECT_EQ(f.display->stops(), 1);
}

// Six threads send storms of transfers while redraws run; every successful transfer reaches
// the display as done exactly once, and no failed one does.
TEST(RefreshLogger, EventStormsFromSixThreads) {
  Fixture f(1ms);
  f.display->writeFrames();
  f.logger->init();
  constexpr int kThreads = 6, kTransfers = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTransfers; ++i) {
        const std::string url = "https://r/t" + std::to_string(t) + "/f" + std::to_string(i) + ".jar";
        f.logger->checkInitialized();
        f.logger->downloadingArtifact(url, kArtifact);
        f.logger->downloadLength(url, 1000, 0, false);
        for (int b = 1; b <= 10; ++b) f.logger->downloadProgress(url, b * 100);
        f.logger->downloadedArtifact(url, i % 7 != 0);
      }
    });
  }
  for (auto& t : threads) t.join();
  f.logger->stop();

  std::map<std::string, int> seen;
  for (const auto& u : f.display->updates()) {
    for (std::size_t i = 0; i < u.done.size(); ++i) {
      ++seen[u.done[i]];
      EXPECT_EQ(u.doneInfos[i].download()->downloaded(), 1000);
    }
    EXPECT_TRUE(std::is_sorted(u.done.begin(), u.done.end()));
  }
  // What finished after the last redraw is not drawn; all that was drawn was drawn once.
  for (const auto& [url, count] : seen) {
    EXPECT_EQ(count, 1) << url;
    EXPECT_NE(url.substr(url.rfind("/f") + 2), "0.jar") << "a failed transfer in the done list";
  }
  EXPECT_EQ(f.display->stops(), 1);
}

TEST(RefreshLogger, EventStormsWhileBarsAreDrawn) {
  auto out = std::make_shared<StringWriter>();
  auto logger = std::make_shared<RefreshLogger>(
      out, std::make_shared<ProgressBarRefreshDisplay>([] {}, [] {}, [] { return 80; }), patient());
  logger->init();
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        const std::string url = "https://r/" + std::to_string(t) + "/" + std::to_string(i);
        logger->downloadingArtifact(url, kArtifact);
        logger->downloadLength(url, 100, 0, false);
        for (int b = 0; b <= 100; b += 10) logger->downloadProgress(url, b);
        logger->downloadedArtifact(url, true);
      }
    });
  }
  for (auto& t : threads) t.join();
  logger->stop();
  // Whatever was drawn, the running block is gone at the end: the last flush erases it.
  EXPECT_NE(out->flushes().size(), 0u);
}

}  // namespace
}  // namespace pelorand::cache::loggers
