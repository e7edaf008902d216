// Building and interning dependencies under contention: six threads building the same
// dependency (one shard, lookups that hit), a shared pool of live dependencies (hits spread
// over the shards), and dependencies that are built and dropped at once (insert and remove).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pelorand/core/dependency.h"

namespace {

using pelorand::core::Dependency;
using pelorand::core::Module;
using pelorand::core::ModuleName;
using pelorand::core::Organization;
using pelorand::version::VersionConstraint;

constexpr int kPool = 4096;

struct Inputs {
  std::vector<Module> modules;
  std::vector<VersionConstraint> versions;
  std::vector<Dependency> live;  // kept alive so that building their values finds them
  Inputs() {
    for (int i = 0; i < 512; ++i) {
      modules.push_back(Module::apply(Organization("org.bench" + std::to_string(i % 32)),
                                      ModuleName("module-" + std::to_string(i))));
    }
    for (int i = 0; i < 8; ++i) versions.emplace_back("1." + std::to_string(i) + ".0");
    for (int i = 0; i < kPool; ++i) live.push_back(build(i));
  }
  Dependency build(int i) const {
    return Dependency::apply(modules[static_cast<std::size_t>(i) % modules.size()],
                             versions[static_cast<std::size_t>(i / 512) % versions.size()]);
  }
};

const Inputs& inputs() {
  static const Inputs value;
  return value;
}

void BM_InternSameDependency(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) benchmark::DoNotOptimize(in.build(7));
  state.SetItemsProcessed(state.iterations());
}

void BM_InternLivePool(benchmark::State& state) {
  const Inputs& in = inputs();
  int i = state.thread_index() * 977;
  for (auto _ : state) {
    benchmark::DoNotOptimize(in.build(i % kPool));
    i += 13;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_InternFreshDependencies(benchmark::State& state) {
  const Inputs& in = inputs();
  // Optional flips the value away from the live pool, so each build inserts and each drop removes.
  int i = state.thread_index() * 977;
  for (auto _ : state) {
    benchmark::DoNotOptimize(in.build(i % kPool).withOptional(true));
    i += 13;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ClearVersionOfLiveDependency(benchmark::State& state) {
  const Inputs& in = inputs();
  int i = state.thread_index() * 977;
  for (auto _ : state) {
    benchmark::DoNotOptimize(in.live[static_cast<std::size_t>(i % kPool)].clearVersion());
    i += 13;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_InternSameDependency)->Threads(1)->Threads(6)->UseRealTime();
BENCHMARK(BM_InternLivePool)->Threads(1)->Threads(6)->UseRealTime();
BENCHMARK(BM_InternFreshDependencies)->Threads(1)->Threads(6)->UseRealTime();
BENCHMARK(BM_ClearVersionOfLiveDependency)->Threads(1)->Threads(6)->UseRealTime();

}  // namespace
