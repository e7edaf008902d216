// One expansion of the default Ivy layout under a root, as every default-list lookup pays it,
// with the heap allocations it makes per expansion.
#include <benchmark/benchmark.h>

#include "pelorand/ivy/pattern.h"
#include "testing/counting_allocator.h"

static void BM_DefaultPatternExpansion(benchmark::State& state) {
  using pelorand::ivy::Pattern;
  const Pattern pattern = Pattern::default_().addPrefix("file:/home/user/.ivy2/local/");
  const Pattern::Variables variables = {
      {"organization", "org.example.platform"}, {"organisation", "org.example.platform"},
      {"orgPath", "org/example/platform"},      {"module", "platform-core"},
      {"type", "ivy"},                          {"artifact", "ivy"},
      {"ext", "xml"},                           {"revision", "2.13.4"},
  };
  long before = testing_support::allocationCount();
  for (auto _ : state) {
    auto location = pattern.substituteVariables(variables);
    benchmark::DoNotOptimize(location);
  }
  state.counters["allocs/expansion"] =
      static_cast<double>(testing_support::allocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DefaultPatternExpansion);

BENCHMARK_MAIN();
