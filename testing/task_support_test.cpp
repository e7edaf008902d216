#include "testing/task_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace testing_support {
namespace {

// A test opens its gate and returns at once, while the woken threads are still on their way
// out of `wait()`. The gate lives in a buffer here that is scribbled over once it is
// destroyed, as the next test's stack frame would: a thread still taking its mutex then
// finds garbage there.
TEST(Gate, MayDieAsSoonAsItIsOpen) {
  for (const bool opened : {true, false}) {
    for (int round = 0; round < 50; ++round) {
      alignas(Gate) unsigned char storage[sizeof(Gate)];
      Gate* gate = new (storage) Gate;
      std::vector<std::thread> threads;
      for (int i = 0; i < 4; ++i) threads.emplace_back([gate] { gate->wait(); });
      EXPECT_TRUE(eventually([&] { return gate->waiting() == 4; }));
      // Left shut, the destructor lets the threads through rather than hang the test.
      if (opened) gate->open();
      gate->~Gate();
      std::memset(storage, 0xbe, sizeof storage);
      for (auto& t : threads) t.join();
    }
  }
}

TEST(Gate, HoldsUntilOpenAndLetsLaterWaitersThrough) {
  Gate gate;
  std::atomic<bool> passed{false};
  std::thread waiter([&] {
    gate.wait();
    passed = true;
  });
  EXPECT_TRUE(eventually([&] { return gate.waiting() == 1; }));
  EXPECT_FALSE(passed.load());
  gate.open();
  waiter.join();
  EXPECT_TRUE(passed.load());
  EXPECT_EQ(gate.waiting(), 0);
  gate.wait();  // open: returns at once
}

}  // namespace
}  // namespace testing_support
