/*
 * Checks the retry loop without real waiting: a recorder stands in for the sleeper and notes each
 * pause, while small bodies count their runs and throw or come back empty. Failures accepted by
 * the catch clause are absorbed only before the last allowed attempt, whereas empty results repeat
 * without limit. The growth of the pause is checked through the loop and also directly, down to
 * the nanosecond. The end of the file plugs the type into the shared record tests.
 */
#include "pelorand/cache/download/retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "testing/record_contract.h"

namespace pelorand::cache {
namespace {

using namespace std::chrono_literals;
using Pauses = std::vector<long long>;

struct Recorder {
  Pauses pauses;
  // The returned function points back to this recorder, so the recorder has to outlive the retry
  // call that uses it.
  Retry::Sleeper sleeper() {
    return [this](std::chrono::milliseconds ms) { pauses.push_back(ms.count()); };
  }
};

struct Absorbed : std::runtime_error {
  Absorbed() : std::runtime_error("absorbed") {}
};
struct Other : std::runtime_error {
  Other() : std::runtime_error("other") {}
};

const Retry::CatchClause kAbsorbed = [](const std::exception_ptr& e) {
  try {
    // An exception pointer does not reveal its type, so it is thrown again and sorted by the catch
    // clauses.
    std::rethrow_exception(e);
  } catch (const Absorbed&) {
    return true;
  } catch (...) {
    return false;
  }
};

TEST(Retry, CaughtFailuresRepeatUntilTheCountThenPropagate) {
  Recorder r;
  int runs = 0;
  Retry retry(5, 10ms, 2.0);
  EXPECT_THROW(retry.retry(kAbsorbed, [&]() -> int { ++runs; throw Absorbed(); }, r.sleeper()), Absorbed);
  EXPECT_EQ(runs, 5);
  // Five runs but four pauses: the fifth failure propagates straight away, without a pause after
  // it.
  EXPECT_EQ(r.pauses, (Pauses{10, 20, 40, 80}));
}

TEST(Retry, AFailureTheClauseDoesNotCoverPropagatesAtOnce) {
  Recorder r;
  int runs = 0;
  EXPECT_THROW(Retry(5, 10ms, 2.0).retry(kAbsorbed, [&]() -> int { ++runs; throw Other(); }, r.sleeper()), Other);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(r.pauses.empty());
}

TEST(Retry, EmptyResultsRepeatWithoutLimitAndPausesAreBounded) {
  struct Case {
    const char* label;
    Retry retry;
    int empties;
    Pauses pauses;
  };
  // Pauses reach the sleeper as whole milliseconds while the delay itself keeps its nanoseconds:
  // 400, 800 and 1600 us are seen as 0, 0 and 1. Growth is capped at a second, so 640 is followed
  // by 1000 and not 1280. An infinite product keeps the old delay, but 10 ms times 1e300 is still
  // finite and goes to the cap.
  const std::vector<Case> cases = {
      {"three empties", Retry(5, 10ms, 2.0), 3, {10, 20, 40}},
      {"count 1 changes nothing", Retry(1, 10ms, 2.0), 3, {10, 20, 40}},
      {"growth stops at one second", Retry(5, 10ms, 2.0), 9, {10, 20, 40, 80, 160, 320, 640, 1000, 1000}},
      {"multiplier 1 keeps the pause", Retry(5, 7ms, 1.0), 3, {7, 7, 7}},
      {"infinite multiplier keeps the pause", Retry(5, 7ms, HUGE_VAL), 3, {7, 7, 7}},
      {"below one millisecond pauses 0", Retry(5, 400us, 2.0), 3, {0, 0, 1}},
      {"a longer first pause is its own ceiling", Retry(5, 3s, 2.0), 2, {3000, 3000}},
      {"a huge multiplier saturates", Retry(5, 10ms, 1e300), 3, {10, 1000, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Recorder r;
    int calls = 0;
    int v = c.retry.retryOpt(kAbsorbed, [&]() -> std::optional<int> {
      if (calls++ < c.empties) return std::nullopt;
      return 42;
    }, r.sleeper());
    EXPECT_EQ(v, 42);
    EXPECT_EQ(r.pauses, c.pauses);
  }
}

TEST(Retry, TheNextDelayRoundsHalfAwayFromZero) {
  struct Case {
    Retry retry;
    long long delay;
    long long expected;
  };
  // With a shorter first pause the ceiling would be one second, and the two large products below
  // would be cut off before any rounding.
  const std::chrono::nanoseconds twoTo53ns(9007199254740992LL);  // its own ceiling
  // Halves move away from zero: 3 times 0.5 is 1.5 and gives 2, and -1.5 gives -2, while 0.25
  // drops to 0. In the last two rows the product is already a whole number as a double, and adding
  // a half to it before truncating could push it one too far.
  const Case cases[] = {
      {Retry(5, 1ms, 0.5), 3, 2},
      {Retry(5, 1ms, 0.5), 5, 3},
      {Retry(5, 1ms, 0.25), 1, 0},
      {Retry(5, 1ms, 0.25), 3, 1},
      {Retry(5, 1ms, 0.5), -3, -2},
      {Retry(5, 1ms, 0.5), -5, -3},
      {Retry(5, 3s, 1.25), 2000000001, 2500000001},
      {Retry(5, twoTo53ns, 1.5), 4503599627370497LL, 6755399441055746LL},
      {Retry(5, twoTo53ns, 1.0000000000000002), 4503599627370495LL, 4503599627370496LL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.retry.nextDelay(std::chrono::nanoseconds(c.delay)).count(), c.expected)
        << c.delay << " times " << c.retry.delayMultiplier();
  }
}

// Empty results use up attempts too. The six of them take the loop past the count of 3, so the
// first failure, on call 7, is thrown although the clause covers it.
TEST(Retry, AfterTheCountACaughtFailureIsNoLongerAbsorbed) {
  Recorder r;
  int calls = 0;
  auto body = [&]() -> std::optional<int> {
    ++calls;
    if (calls <= 6) return std::nullopt;
    throw Absorbed();
  };
  EXPECT_THROW(Retry(3, 1ms, 1.0).retryOpt(kAbsorbed, body, r.sleeper()), Absorbed);
  EXPECT_EQ(calls, 7);
}

TEST(Retry, TheThrowExceptionsSwitchAbsorbsNothing) {
  overrideThrowExceptionsForTesting(true);
  Recorder r;
  int runs = 0;
  EXPECT_THROW(Retry(5, 1ms, 2.0).retry(kAbsorbed, [&]() -> int { ++runs; throw Absorbed(); }, r.sleeper()), Absorbed);
  EXPECT_EQ(runs, 1);
  // Without this the later tests in the process would run with absorbing switched off.
  overrideThrowExceptionsForTesting(std::nullopt);
}

// The body runs once and comes back empty; the negative delay is then refused before the sleeper
// is called.
TEST(Retry, ANegativePauseIsAnArgumentError) {
  Recorder r;
  EXPECT_THROW(Retry(5, -1ms, 2.0).retryOpt(kAbsorbed, []() -> std::optional<int> { return std::nullopt; },
                                            r.sleeper()),
               std::invalid_argument);
}

TEST(Retry, RecordShape) {
  EXPECT_EQ(Retry(5, 10ms, 2.0), Retry(5, 10ms, 2.0));
  EXPECT_NE(Retry(5, 10ms, 2.0), Retry(5, 10ms, 1.5));
  EXPECT_EQ(Retry(5, 10ms, 2.0).hashCode(), Retry(5, 10ms, 2.0).hashCode());
  EXPECT_EQ(Retry(5, 10ms, 2.0).toString(), "Retry(5,10 milliseconds,2.0)");
  EXPECT_EQ(Retry(4, 100ms, 1.5).toString(), "Retry(4,100 milliseconds,1.5)");
}

}  // namespace
}  // namespace pelorand::cache

// This specialisation has to stand before the suite is instantiated below, which makes use of it.
template <>
struct testing_support::RecordSamples<pelorand::cache::Retry> {
  using R = pelorand::cache::Retry;
  static R base() { return R(5, std::chrono::milliseconds(10), 2.0); }
  static std::vector<R> changed() {
    // Each sample differs from the base in exactly one field, so a field left out of the
    // comparison would show up.
    return {R(4, std::chrono::milliseconds(10), 2.0), R(5, std::chrono::milliseconds(20), 2.0),
            R(5, std::chrono::milliseconds(10), 1.5)};
  }
};

namespace testing_support {
using RetryRecords = ::testing::Types<pelorand::cache::Retry>;
INSTANTIATE_TYPED_TEST_SUITE_P(Retries, RecordContract, RetryRecords);
}  // namespace testing_support
