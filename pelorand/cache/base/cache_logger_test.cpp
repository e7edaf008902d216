/*
 * Checks that work on a logger runs between init and stop, both for code run at once and for a
 * deferred task, and which error wins when a step fails. A recording logger shows the order of
 * events, while a failing one counts calls and throws on request.
 */
#include "pelorand/cache/base/cache_logger.h"
#include "pelorand/cache/base/recording_cache_logger.h"

#include "pelorand/util/async/thread_pool.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelorand::cache {
namespace {

// Not a std::logic_error, so the catch clauses below can tell it from a failing stop.
struct Boom : std::runtime_error {
  Boom() : std::runtime_error("boom") {}
};

class FailingLogger final : public CacheLogger {
 public:
  using CacheLogger::init;
  bool failInit = false, failStop = false;
  int inits = 0, stops = 0;
  void init(std::optional<std::int32_t>) override {
    ++inits;
    if (failInit) throw Boom();
  }
  void stop() override {
    // Counted before the throw, so a failing call counts too: the "stop fails" row expects one
    // stop.
    ++stops;
    if (failStop) throw std::logic_error("stop failed");
  }
};

TEST(CacheLogger, UseBracketsTheBodyAndKeepsItsError) {
  auto logger = std::make_shared<RecordingCacheLogger>();
  EXPECT_EQ(logger->use([] { return 3; }), 3);
  EXPECT_THROW(logger->use([]() -> int { throw Boom(); }), Boom);
  // Two full brackets: the second stop is there although the body threw.
  EXPECT_EQ(logger->events(), (std::vector<std::string>{"init(None)", "stop()", "init(None)", "stop()"}));

  auto failing = std::make_shared<FailingLogger>();
  failing->failInit = true;
  bool ran = false;
  // This body returns void and so takes the other branch of `use`.
  EXPECT_THROW(failing->use([&] { ran = true; }), Boom);
  EXPECT_FALSE(ran);
  EXPECT_EQ(failing->stops, 0);
}

TEST(CacheLogger, UsingAppliesAroundEachRunOfATask) {
  util::ThreadPool pool(2, "logger-test");
  struct Case {
    const char* label;
    bool taskFails, failInit, failStop;
    int stops;
    const char* outcome;  // "value", "boom", "stop"
    bool taskRuns;
  };
  const std::vector<Case> cases = {
      {"success", false, false, false, 1, "value", true},
      {"task fails", true, false, false, 1, "boom", true},
      {"init fails", false, true, false, 0, "boom", false},
      {"stop fails", false, false, true, 1, "stop", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto logger = std::make_shared<FailingLogger>();
    logger->failInit = c.failInit;
    logger->failStop = c.failStop;
    // Atomic because the task may run on a pool thread while the flag is read on this one.
    std::atomic<bool> ran{false};
    auto task = util::Task<int>::delay([&ran, fails = c.taskFails]() -> int {
      ran = true;
      if (fails) throw Boom();
      return 7;
    });
    auto wrapped = logger->using_().apply(task);
    EXPECT_EQ(logger->inits, 0);  // building runs nothing
    std::string outcome;
    try {
      EXPECT_EQ(wrapped.unsafeRun(pool), 7);
      outcome = "value";
    } catch (const Boom&) {
      // A failing init and a failing task both end here; the stop count, 0 or 1, and the ran flag
      // tell them apart.
      outcome = "boom";
    } catch (const std::logic_error&) {
      outcome = "stop";
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(logger->stops, c.stops);
    EXPECT_EQ(ran.load(), c.taskRuns);
  }
}

TEST(CacheLogger, NoOpAcceptsAnythingAndIsOnlyEqualToItself) {
  auto a = std::make_shared<NoOpCacheLogger>();
  auto b = std::make_shared<NoOpCacheLogger>();
  a->downloadedArtifact("http://never/started", false);
  a->stop();
  a->init();
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->using_().logger(), a);
}

}  // namespace
}  // namespace pelorand::cache
