// Cost per task of the task combinators on a real pool: a chain of `map` or `flatMap`
// stages run to its end, and a `gather` of many tasks. Items are stages or gathered tasks.
#include "pelorand/util/async/task.h"
#include "pelorand/util/async/thread_pool.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using pelorand::util::Task;
using pelorand::util::ThreadPool;

// One pool of four threads is shared by all benchmarks, so threads are not started anew for each
// iteration.
ThreadPool& pool() {
  static ThreadPool p(4, "bench-task");
  return p;
}

// The chain is built once, before the timed loop, so only running it is measured. The same task is
// run again in each iteration.
void BM_MapChain(benchmark::State& state) {
  const auto length = state.range(0);
  auto chain = Task<long>::point(0);
  for (long i = 0; i < length; ++i) chain = chain.map([](long v) { return v + 1; });
  for (auto _ : state) benchmark::DoNotOptimize(chain.unsafeRun(pool()));
  state.SetItemsProcessed(state.iterations() * length);
}
// The work is meant for the pool's threads, so elapsed time is used instead of the CPU time of the
// benchmark's own thread.
BENCHMARK(BM_MapChain)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime();

// Each stage makes a new task while running, so the gap to BM_MapChain is the price of that inner
// task.
void BM_FlatMapChain(benchmark::State& state) {
  const auto length = state.range(0);
  auto chain = Task<long>::point(0);
  for (long i = 0; i < length; ++i) chain = chain.flatMap([](long v) { return Task<long>::point(v + 1); });
  for (auto _ : state) benchmark::DoNotOptimize(chain.unsafeRun(pool()));
  state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_FlatMapChain)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime();

// The resolver's loop shape: every iteration builds the next step inside flatMap.
Task<long> loop(long n) {
  // The next step is created only once the previous value has arrived: loop(2) goes through 2, 1
  // and 0, then ends with 0.
  return Task<long>::point(n).flatMap([](long left) { return left == 0 ? Task<long>::point(0) : loop(left - 1); });
}

// Unlike in the chains, building the steps is part of the measured time.
void BM_FlatMapLoop(benchmark::State& state) {
  const auto length = state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(loop(length).unsafeRun(pool()));
  state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_FlatMapLoop)->Arg(200)->Arg(10000)->UseRealTime();

// The gathered tasks already hold their values, so this shows the cost of gathering alone.
void BM_GatherPoints(benchmark::State& state) {
  std::vector<Task<long>> tasks;
  for (long i = 0; i < state.range(0); ++i) tasks.push_back(Task<long>::point(i));
  auto all = Task<long>::gather(tasks);
  for (auto _ : state) benchmark::DoNotOptimize(all.unsafeRun(pool()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GatherPoints)->Arg(10)->Arg(1000)->Arg(100000)->UseRealTime();

// Each task has a callable to run, which is the difference from BM_GatherPoints.
void BM_GatherDelays(benchmark::State& state) {
  std::vector<Task<long>> tasks;
  for (long i = 0; i < state.range(0); ++i) tasks.push_back(Task<long>::delay([i] { return i; }));
  auto all = Task<long>::gather(tasks);
  for (auto _ : state) benchmark::DoNotOptimize(all.unsafeRun(pool()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GatherDelays)->Arg(10)->Arg(1000)->Arg(100000)->UseRealTime();

}  // namespace
