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
  std::vector<const std::string*> seen(kReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &cell.get([&] {
        ++computations;
        return std::string("value");
      });
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(computations.load(), 1);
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
  EXPECT_EQ(refused.get([] { return 5; }), 4);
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
