// Interning under many threads: equal values built concurrently are one object while held,
// different values stay apart, and the tables shrink back once the handles are gone.
#include "pelorand/core/intern_cache.h"

#include <gtest/gtest.h>

#include <barrier>
#include <random>
#include <thread>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
#include "pelorand/core/publication.h"
#include "pelorand/os/never_destroyed.h"

namespace pelorand::core {
namespace {

constexpr int kThreads = 8;
constexpr int kModules = 64;
constexpr int kDependencies = 256;

Module moduleOf(int i) {
  return Module::apply(Organization("org.stress" + std::to_string(i % 8)), ModuleName("m" + std::to_string(i)),
                       i % 5 == 0 ? Module::AttributeMap{{"k", std::to_string(i)}} : Module::AttributeMap{});
}
Dependency dependencyOf(int i) {
  Dependency d = Dependency::apply(moduleOf(i % kModules), version::VersionConstraint("1." + std::to_string(i % 7)));
  if (i % 3 == 0) d = d.withOptional(true);
  if (i % 4 == 0) d = d.withPublication(Publication::apply("", Type("test-jar"), Extension(""), Classifier("tests")));
  if (i % 11 == 0) {
    d = d.withMinimizedExclusions(MinimizedExclusions::apply({{Organization("x"), ModuleName(std::to_string(i))}}));
  }
  return d;
}

// Counted after the shared constants (the empty publication) exist, which live on.
struct Counts {
  bool ready = (Publication::empty(), true);
  std::size_t modules = Module::internedCount();
  std::size_t publications = Publication::internedCount();
  std::size_t dependencies = Dependency::internedCount();
};

TEST(InternCacheStress, SameObjectPerValueAcrossThreads) {
  const Counts before;
  {
    std::vector<std::vector<Module>> modules(kThreads);
    std::vector<std::vector<Dependency>> dependencies(kThreads);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        // Each thread walks the values in its own order.
        std::vector<int> order(kDependencies);
        for (int i = 0; i < kDependencies; ++i) order[static_cast<std::size_t>(i)] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
        modules[static_cast<std::size_t>(t)].resize(kModules, moduleOf(0));
        dependencies[static_cast<std::size_t>(t)].resize(kDependencies, dependencyOf(0));
        for (int i : order) {
          dependencies[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = dependencyOf(i);
          if (i < kModules) modules[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = moduleOf(i);
        }
      });
    }
    for (auto& th : threads) th.join();

    for (int i = 0; i < kModules; ++i) {
      for (int t = 1; t < kThreads; ++t) {
        ASSERT_EQ(modules[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)].identity(),
                  modules[0][static_cast<std::size_t>(i)].identity());
      }
    }
    for (int i = 0; i < kDependencies; ++i) {
      for (int t = 1; t < kThreads; ++t) {
        ASSERT_EQ(dependencies[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)].identity(),
                  dependencies[0][static_cast<std::size_t>(i)].identity());
      }
      for (int j = 0; j < i; ++j) {
        ASSERT_NE(dependencies[0][static_cast<std::size_t>(i)].identity(),
                  dependencies[0][static_cast<std::size_t>(j)].identity());
      }
    }
    EXPECT_EQ(Module::internedCount(), before.modules + kModules);
    EXPECT_EQ(Dependency::internedCount(), before.dependencies + kDependencies);
  }
  EXPECT_EQ(Module::internedCount(), before.modules);
  EXPECT_EQ(Publication::internedCount(), before.publications);
  EXPECT_EQ(Dependency::internedCount(), before.dependencies);
}

// Threads build, compare and drop the same few values over and over, so that last handles
// go while other threads look the same values up.
TEST(InternCacheStress, ChurnLeavesNoEntriesBehind) {
  const Counts before;
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(100 + t));
      std::vector<Dependency> kept;
      start.arrive_and_wait();
      for (int round = 0; round < 4000; ++round) {
        int i = static_cast<int>(rng() % 16);
        Dependency a = dependencyOf(i);
        Dependency b = dependencyOf(i);
        ASSERT_EQ(a.identity(), b.identity());
        ASSERT_EQ(a.clearVersion().identity(), b.clearVersion().identity());
        if (rng() % 8 == 0) kept.push_back(a);
        if (kept.size() > 8) kept.erase(kept.begin());
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Module::internedCount(), before.modules);
  EXPECT_EQ(Publication::internedCount(), before.publications);
  EXPECT_EQ(Dependency::internedCount(), before.dependencies);
}

// A table of plain values shows the same guarantees without the record types around it.
struct Text {
  std::string value;
  std::size_t h;
  explicit Text(std::string v) : value(std::move(v)), h(std::hash<std::string>{}(value)) {}
  std::size_t hash() const noexcept { return h; }
  bool operator==(const Text& o) const noexcept { return value == o.value; }
};

TEST(InternCache, WeakEntriesAndHashCollisions) {
  // All values in one shard and bucket: equality, not the hash, tells them apart.
  struct Colliding {
    int v;
    std::size_t hash() const noexcept { return 42; }
    bool operator==(const Colliding& o) const noexcept { return v == o.v; }
  };
  static os::NeverDestroyed<InternCache<Colliding>> cache;
  auto& table = *cache;
  auto a = table.cacheMethod(Colliding{1});
  auto b = table.cacheMethod(Colliding{2});
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(table.cacheMethod(Colliding{1}).get(), a.get());
  EXPECT_EQ(table.size(), 2u);
  b.reset();
  EXPECT_EQ(table.size(), 1u);
  // Looking up while an unequal colliding entry's handle is only held by the lookup itself.
  {
    auto c = table.cacheMethod(Colliding{3});
    auto keep = a;
    a.reset();
    EXPECT_EQ(table.cacheMethod(Colliding{1}).get(), keep.get());
  }
  EXPECT_EQ(table.size(), 0u);

  static os::NeverDestroyed<InternCache<Text>> textCache;
  auto& texts = *textCache;
  auto x = texts.cacheMethod(Text("x"));
  const Text* first = x.get();
  x.reset();
  EXPECT_EQ(texts.size(), 0u);
  auto again = texts.cacheMethod(Text("x"));
  EXPECT_EQ(again->value, "x");
  (void)first;
}

}  // namespace
}  // namespace pelorand::core
