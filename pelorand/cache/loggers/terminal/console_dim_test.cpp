#include "pelorand/cache/loggers/terminal/console_dim.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>
#include <vector>

namespace pelorand::cache::internal {
namespace {

struct Counting {
  std::atomic<int> runs{0};
  std::atomic<std::int32_t> width{100};
  // The returned function keeps a pointer to this object, so the object must outlive the
  // ConsoleDim that uses it.
  ConsoleDim::Measure measure() {
    return [this] {
      ++runs;
      return Dims{width.load(), 30};
    };
  }
};

TEST(ConsoleDim, MeasuresOnceUntilTheWindowChanges) {
  Counting counting;
  ConsoleDim dim(counting.measure());
  EXPECT_EQ(dim.width(), 100);
  EXPECT_EQ(dim.width(), 100);
  EXPECT_EQ(dim.dims(), (Dims{100, 30}));
  EXPECT_EQ(counting.runs.load(), 1);

  counting.width = 40;
  EXPECT_EQ(dim.width(), 100) << "no signal, no new measurement";
  // raise returns only after the handler has run, so the next lookup already sees the new count.
  ASSERT_EQ(::raise(SIGWINCH), 0);
  EXPECT_EQ(dim.width(), 40);
  EXPECT_EQ(dim.width(), 40);
  EXPECT_EQ(counting.runs.load(), 2);
}

TEST(ConsoleDim, ASignalDuringTheMeasurementMeasuresAgain) {
  std::atomic<int> runs{0};
  ConsoleDim dim([&] {
    // If the count was 4, this size is stamped 5 while the next lookup expects 6, so it measures a
    // second time and gets 120.
    if (++runs == 1) ::raise(SIGWINCH);  // the window changes while tput runs
    return Dims{runs.load() == 1 ? 80 : 120, 25};
  });
  EXPECT_EQ(dim.width(), 80);
  EXPECT_EQ(dim.width(), 120);
  EXPECT_EQ(dim.width(), 120);
  EXPECT_EQ(runs.load(), 2);
}

TEST(ConsoleDim, ARefusedHandlerKeepsTheFirstSize) {
  Counting counting;
  int setups = 0;
  ConsoleDim dim(counting.measure(), [&] {
    // The setup's result is not looked at, so a refusal is not tried again.
    ++setups;
    return false;
  });
  EXPECT_EQ(dim.width(), 100);
  EXPECT_EQ(dim.width(), 100);
  EXPECT_EQ(setups, 1);
}

TEST(ConsoleDim, ConcurrentFirstUsersShareOneMeasurement) {
  Counting counting;
  ConsoleDim dim([&] {
    // Gives the other threads a chance to arrive while the first measurement is under way.
    std::this_thread::yield();
    return counting.measure()();
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 200; ++j) EXPECT_EQ(dim.width(), 100);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counting.runs.load(), 1);
}

TEST(SigWinch, HandlerCallsTheOneFoundInPlace) {
  static std::atomic<int> earlier{0};
  // A handler some other part of the process installed first keeps being called.
  struct sigaction mine {};
  mine.sa_handler = [](int) { ++earlier; };
  sigemptyset(&mine.sa_mask);
  struct sigaction saved {};
  ::sigaction(SIGWINCH, nullptr, &saved);
  // SA_SIGINFO serves as the mark of our handler, which an earlier ConsoleDim test in the same
  // process will have installed.
  const bool ours = saved.sa_flags & SA_SIGINFO;
  if (ours) GTEST_SKIP() << "the handler was installed before this test could put one first";
  ASSERT_EQ(::sigaction(SIGWINCH, &mine, nullptr), 0);
  ASSERT_TRUE(SigWinch::install());
  const auto before = SigWinch::count();
  ASSERT_EQ(::raise(SIGWINCH), 0);
  EXPECT_EQ(SigWinch::count(), before + 1);
  EXPECT_EQ(earlier.load(), 1);
  struct sigaction now {};
  ::sigaction(SIGWINCH, nullptr, &now);
  EXPECT_TRUE(now.sa_flags & SA_RESTART);
}

}  // namespace
}  // namespace pelorand::cache::internal
