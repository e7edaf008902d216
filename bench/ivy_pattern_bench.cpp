// One expansion of the default Ivy layout under a root, as every default-list lookup pays it,
// with the heap allocations it makes per expansion.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "pelorand/ivy/pattern.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

static void BM_DefaultPatternExpansion(benchmark::State& state) {
  using pelorand::ivy::Pattern;
  const Pattern pattern = Pattern::default_().addPrefix("file:/home/user/.ivy2/local/");
  const Pattern::Variables variables = {
      {"organization", "org.example.platform"}, {"organisation", "org.example.platform"},
      {"orgPath", "org/example/platform"},      {"module", "platform-core"},
      {"type", "ivy"},                          {"artifact", "ivy"},
      {"ext", "xml"},                           {"revision", "2.13.4"},
  };
  long before = allocations.load();
  for (auto _ : state) {
    auto location = pattern.substituteVariables(variables);
    benchmark::DoNotOptimize(location);
  }
  state.counters["allocs/expansion"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DefaultPatternExpansion);

BENCHMARK_MAIN();
