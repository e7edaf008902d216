/*
 * Checks the lazily computed cell as its callers see it: racing first readers, failed
 * computations, takeover by waiting readers, re-entry, and a look that must not compute.
 * Computations return differing values or bump a counter, so what a reader gets back shows which
 * computation was stored. The threaded cases order their threads with latches, and join them
 * before the cell they read goes out of scope.
 */
#include "pelorand/util/record/lazy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelorand::util {
namespace {

TEST(Lazy, ConcurrentFirstReadersShareOneComputation) {
  const Lazy<std::string> cell;
  std::atomic<int> computations{0};
  constexpr int kReaders = 8;
  std::latch start(kReaders);
  // Sized up front so that each thread writes only its own slot, which needs no lock.
  std::vector<const std::string*> seen(kReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      // Holds the readers until the last has arrived, so that their first calls can overlap.
      start.arrive_and_wait();
      seen[i] = &cell.get([&] {
        ++computations;
        return std::string("value");
      });
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(computations.load(), 1);
  // Compares addresses, not texts: every reader must get a reference to the one stored string, not
  // an equal copy.
  for (const std::string* s : seen) EXPECT_EQ(s, seen.front());
  EXPECT_EQ(*seen.front(), "value");
}

TEST(Lazy, AFailureStoresNothingAndTheNextReaderComputesAgain) {
  const Lazy<int> thrown;
  EXPECT_THROW((void)thrown.get([]() -> int { throw std::runtime_error("not yet"); }), std::runtime_error);
  EXPECT_EQ(thrown.get([] { return 2; }), 2);
  EXPECT_EQ(thrown.get([] { return 3; }), 2);  // kept from here on

  const Lazy<int> refused;
  using Result = std::expected<int, std::string>;
  EXPECT_EQ(refused.tryGet([] { return Result(std::unexpected("not yet")); }), Result(std::unexpected("not yet")));
  EXPECT_EQ(refused.tryGet([] { return Result(4); }), Result(4));
  EXPECT_EQ(refused.tryGet([] { return Result(std::unexpected("later")); }), Result(4));
  // Both ways of reading share one stored value, so the 4 kept by the earlier call wins and 5 is
  // never computed.
  EXPECT_EQ(refused.get([] { return 5; }), 4);
}

// Readers that wait while another's computation fails take the computation over: one of
// them computes and every one of them gets that value.
TEST(Lazy, WaitingReadersTakeOverAFailedComputation) {
  // A waiter counts down just before it asks the cell, so it may find the computation still
  // running or already failed; repeating gives both orders a chance.
  for (int round = 0; round < 50; ++round) {
    const Lazy<int> cell;
    std::atomic<int> computations{0};
    constexpr int kWaiters = 4;
    std::latch claimed(1);
    std::latch waitersStarted(kWaiters);
    std::thread failing([&] {
      EXPECT_THROW((void)cell.get([&]() -> int {
        claimed.count_down();
        // Keeps the cell claimed until all four waiters are about to read it; throwing sooner
        // could let the cell empty before any of them started.
        waitersStarted.wait();
        throw std::runtime_error("failed");
      }),
                   std::runtime_error);
    });
    std::vector<int> seen(kWaiters);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      waiters.emplace_back([&, i] {
        claimed.wait();
        waitersStarted.count_down();
        seen[i] = cell.get([&] { return ++computations; });
      });
    }
    failing.join();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(computations.load(), 1);
    for (int v : seen) EXPECT_EQ(v, 1);
  }
}

// A type unlike the inner cell's, so that the message tells which of the two cells was re-entered.
struct Answer {
  int value;
};

// The message of the logic error `f` throws; empty when it throws none.
template <class F>
std::string logicErrorOf(F&& f) {
  try {
    f();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

TEST(Lazy, AComputationThatReachesItsOwnCellThrowsNamingItsTypeAndLeavesItUsable) {
  using Result = std::expected<int, std::string>;
  const Lazy<int> direct;
  EXPECT_EQ(logicErrorOf([&] { (void)direct.get([&] { return direct.get([] { return 1; }) + 1; }); }),
            "Lazy<int> was asked for its value by its own computation");
  // The nested call threw before claiming anything, and the outer one emptied the cell as the
  // error passed, so this computes afresh.
  EXPECT_EQ(direct.get([] { return 2; }), 2);

  const Lazy<int> tried;
  EXPECT_EQ(logicErrorOf([&] { (void)tried.tryGet([&] { return Result(tried.tryGet([] { return Result(1); }).value()); }); }),
            "Lazy<int> was asked for its value by its own computation");
  EXPECT_EQ(tried.tryGet([] { return Result(3); }), Result(3));

  // Through another cell, whose own computation fails with the error and stores nothing.
  const Lazy<Answer> outer;
  const Lazy<std::string> inner;
  auto innerValue = [&]() -> const std::string& {
    return inner.get([&] { return std::to_string(outer.get([] { return Answer{0}; }).value); });
  };
  auto outerValue = [&]() -> const Answer& {
    return outer.get([&] { return Answer{static_cast<int>(innerValue().size())}; });
  };
  // The path is outer, inner, then outer again, where the throw happens; it unwinds through both
  // computations and leaves both cells empty.
  EXPECT_EQ(logicErrorOf([&] { (void)outerValue(); }),
            "Lazy<pelorand::util::(anonymous namespace)::Answer> was asked for its value by its own computation");
  EXPECT_EQ(inner.get([] { return std::string("four"); }), "four");
  // The inner cell already holds "four", so its computation, which would read the outer cell, does
  // not run and the size 4 is stored.
  EXPECT_EQ(outerValue().value, 4);  // a cell read inside another's computation is no re-entry
}

TEST(Lazy, ALookWithoutComputingSeesOnlyAStoredValue) {
  const Lazy<std::string> cell;
  EXPECT_EQ(cell.ifComputed(), nullptr);
  EXPECT_THROW((void)cell.get([]() -> std::string { throw std::runtime_error("not yet"); }), std::runtime_error);
  EXPECT_EQ(cell.ifComputed(), nullptr);
  const std::string& value = cell.get([] { return std::string("value"); });
  EXPECT_EQ(cell.ifComputed(), &value);
}

}  // namespace
}  // namespace pelorand::util
