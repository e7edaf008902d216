#include "pelorand/os/never_destroyed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "testing/fresh_process.h"

namespace pelorand::os {
namespace {

static_assert(!std::is_copy_constructible_v<NeverDestroyed<std::string>>);
static_assert(!std::is_move_constructible_v<NeverDestroyed<std::string>>);
static_assert(!std::is_copy_assignable_v<NeverDestroyed<std::string>>);
// So that no destructor is registered for exit.
static_assert(std::is_trivially_destructible_v<NeverDestroyed<std::string>>);
static_assert(std::is_same_v<decltype(*std::declval<const NeverDestroyed<std::string>&>()), const std::string&>);
static_assert(std::is_same_v<decltype(std::declval<NeverDestroyed<std::string>&>().get()), std::string*>);

std::atomic<int> built{0};
struct Counted {
  explicit Counted(int v) : value(v) { built.fetch_add(1); }
  Counted(const Counted&) = delete;
  int value;
};

const Counted& counted() {
  static const NeverDestroyed<Counted> c(7);
  return *c;
}

// The first callers race; one builds, the others wait and see that one value.
TEST(NeverDestroyed, BuiltOnceAtFirstUseForEveryThread) {
  if (testing_support::runInFreshProcess()) return;
  EXPECT_EQ(built.load(), 0);
  std::vector<const Counted*> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = &counted(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(built.load(), 1);
  for (const Counted* s : seen) EXPECT_EQ(s, &counted());
  EXPECT_EQ(counted().value, 7);
}

struct alignas(64) Wide {
  std::string text;
  std::uint8_t flag = 0;
};
struct Pair {
  std::string a;
  int b;
};

TEST(NeverDestroyed, TakesArgumentsListsAndComputedValues) {
  static const NeverDestroyed<std::string> repeated(3, 'x');  // parentheses: string(3, 'x')
  EXPECT_EQ(*repeated, "xxx");
  static const NeverDestroyed<std::vector<int>> listed({3, 4});  // a braced list: {3, 4}
  EXPECT_EQ(*listed, (std::vector<int>{3, 4}));
  static const NeverDestroyed<std::set<std::string>> names({"b", "a"});
  EXPECT_EQ(names->size(), 2u);
  static const NeverDestroyed<std::map<std::string, int>> computed([] {
    std::map<std::string, int> m;
    for (const std::string n : {"one", "two"}) m.emplace(n, static_cast<int>(n.size()));
    return m;
  }());
  EXPECT_EQ(computed->at("two"), 3);
  static const NeverDestroyed<Pair> aggregate("a", 1);  // parenthesised aggregate initialisation
  EXPECT_EQ(aggregate->a, "a");
  EXPECT_EQ(aggregate->b, 1);

  static NeverDestroyed<Wide> wide;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % alignof(Wide), 0u);
  wide->text = "changed";
  (*wide).flag = 1;
  EXPECT_EQ(wide.get()->text, "changed");
  EXPECT_EQ(wide->flag, 1);
}

int attempts = 0;
struct FailsFirst {
  FailsFirst() {
    if (++attempts == 1) throw std::runtime_error("first");
  }
};

// As with any function-local static, a construction that throws is tried again by the next caller.
TEST(NeverDestroyed, AThrowingConstructionIsTriedAgain) {
  if (testing_support::runInFreshProcess()) return;
  auto use = [] {
    static const NeverDestroyed<FailsFirst> f;
    return f.get();
  };
  EXPECT_THROW(use(), std::runtime_error);
  const FailsFirst* first = use();
  EXPECT_EQ(use(), first);
  EXPECT_EQ(attempts, 2);
}

// A value whose destructor ends the process with an error, and whose text lives on the heap.
struct Watched {
  Watched() : text(100, 'w') {}
  ~Watched() {
    static const char message[] = "a never-destroyed value was destroyed\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    std::_Exit(3);
  }
  std::string text;
};

const Watched& watched() {
  static const NeverDestroyed<Watched> w;
  return *w;
}

// Registered before the value is built, so it runs after the value's destructor would: the
// place of a pool thread still reading while the process exits.
void readAtExit() {
  if (watched().text != std::string(100, 'w')) std::_Exit(4);
}

// Run in its own process, which then exits normally: neither the destructor nor a read of a
// freed text (the sanitizers would end the process) may happen.
TEST(NeverDestroyed, OutlivesTheExitOfTheProcess) {
  if (testing_support::runInFreshProcess()) return;
  ASSERT_EQ(std::atexit(readAtExit), 0);
  EXPECT_EQ(watched().text.size(), 100u);
}

}  // namespace
}  // namespace pelorand::os
