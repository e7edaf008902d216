#include "testing/fresh_process.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testing_support {
namespace {

// Counts its calls in this process.
int firstUses() {
  static int uses = 0;
  return ++uses;
}

TEST(FreshProcess, TheBodyRunsInAProcessOfItsOwnWithTheGivenEnvironment) {
  (void)firstUses();  // counted in either process, and again on every repeat of the test here
  if (runInFreshProcess({{"FRESH_PROCESS_PARENT", std::to_string(::getpid())}, {"HOME", std::nullopt}})) return;
  const char* parent = std::getenv("FRESH_PROCESS_PARENT");
  ASSERT_NE(parent, nullptr);
  EXPECT_NE(std::to_string(::getpid()), parent);
  EXPECT_EQ(std::getenv("HOME"), nullptr);
  EXPECT_EQ(firstUses(), 2);  // a fresh count: the call above and this one
}

}  // namespace
}  // namespace testing_support
