// Resolves a generated graph of 2,000 modules (layers of diamonds, every module with a
// parent, BOM-managed versions) from the in-memory repository, and walks the same graph
// breadth first without the engine as the peer. Prints the time per resolution, the
// derivation calls, the peak memory and the ratio to the plain walk.
// `--benchmark_repetitions=5` compares the medians.
#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <memory>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pelorand/resolution/derivation_calls.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "pelorand/util/async/thread_pool.h"
#include "testing/graph_fixture.h"

namespace {

using namespace pelorand;

constexpr int kLayers = 40;
constexpr int kWidth = 50;  // 2,000 modules
constexpr int kParents = 20;
constexpr int kManaged = 25;

std::string name(int layer, int j) { return "org:m" + std::to_string(layer) + "x" + std::to_string(j); }

std::string generate() {
  std::string t;
  t += "project org:bom:1.0\n";
  for (int k = 0; k < kManaged; ++k) t += "  manage org:lib" + std::to_string(k) + ":2." + std::to_string(k) + "\n";
  for (int k = 0; k < kManaged; ++k) t += "project org:lib" + std::to_string(k) + ":2." + std::to_string(k) + "\n";
  for (int p = 0; p < kParents; ++p) {
    t += "project org:parent" + std::to_string(p) + ":1.0\n  property shared=" + std::to_string(p) + "\n";
  }
  for (int layer = 0; layer < kLayers; ++layer) {
    for (int j = 0; j < kWidth; ++j) {
      t += "project " + name(layer, j) + ":1.0\n";
      t += "  parent org:parent" + std::to_string((layer * kWidth + j) % kParents) + ":1.0\n";
      if (layer + 1 < kLayers) {
        for (int step : {0, 1, 7}) t += "  dep " + name(layer + 1, (j + step) % kWidth) + ":1.0\n";
      }
      if (j % 5 == 0) {
        t += "  manage org:bom:1.0 import\n";
        t += "  dep org:lib" + std::to_string((layer + j) % kManaged) + ":\n";
      }
    }
  }
  for (int j = 0; j < kWidth; ++j) t += "root " + name(0, j) + ":1.0\n";
  return t;
}

const testing_support::GraphFixture& fixture() {
  static const testing_support::GraphFixture g = testing_support::parseGraphFixture(generate());
  return g;
}

util::ThreadPool& pool() {
  static util::ThreadPool p(8, "bench-resolve");
  return p;
}

long peakKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void BM_Resolve(benchmark::State& state) {
  const auto& g = fixture();
  auto inner = resolution::ResolutionProcess::fetch0(g.contract(), testing_support::acceptAll(), {});
  auto batches = std::make_shared<std::atomic<int>>(0);
  resolution::BatchFetch fetch = [inner, batches](const std::vector<resolution::ProjectKey>& keys) {
    ++*batches;
    return inner(keys);
  };
  resolution::Resolution start = resolution::Resolution().withRootDependencies(g.roots);
  std::uint64_t derivations = 0;
  std::size_t resolved = 0;
  for (auto _ : state) {
    std::uint64_t before = resolution::derivation::finalDependenciesCalls();
    resolution::Resolution done = resolution::ResolutionProcess::apply(start).run0(fetch, -1).unsafeRun(pool());
    derivations = resolution::derivation::finalDependenciesCalls() - before;
    if (!done.isDone()) state.SkipWithError("resolution did not finish");
    resolved = done.orderedDependencies().size();
    benchmark::DoNotOptimize(resolved);
  }
  state.counters["batches"] = static_cast<double>(batches->load()) / static_cast<double>(state.iterations());
  state.counters["derivations"] = static_cast<double>(derivations);
  state.counters["dependencies"] = static_cast<double>(resolved);
  state.counters["peak_KiB"] = static_cast<double>(peakKiB());
}
BENCHMARK(BM_Resolve)->Unit(benchmark::kMillisecond)->Iterations(5);

// The peer: the same graph walked breadth first, each module looked up once through the
// same repository, a version taken as written (or from the BOM when left out).
void BM_PlainBreadthFirst(benchmark::State& state) {
  const auto& g = fixture();
  std::unordered_map<std::string, core::Project> table;
  std::unordered_map<std::string, std::string> managed;
  for (const auto& repo : g.repositories) {
    for (const auto& p : repo->projects()) table.emplace(p.module().repr() + ":" + p.version0().repr(), p);
  }
  for (const auto& [variant, d] : table.at("org:bom:1.0").dependencyManagement0()) {
    managed.emplace(d.module().repr(), d.versionConstraint().asString());
  }
  const auto& repo = g.repositories.front();
  std::size_t visited = 0;
  for (auto _ : state) {
    std::unordered_set<std::string> seen;
    std::deque<std::string> queue;
    for (const auto& r : g.roots) queue.push_back(testing_support::coordsOf(r));
    while (!queue.empty()) {
      std::string k = std::move(queue.front());
      queue.pop_front();
      if (!seen.insert(k).second) continue;
      auto colon = k.rfind(':');
      auto found = repo->find0(testing_support::moduleOf(k.substr(0, colon)), version::Version(k.substr(colon + 1)),
                               testing_support::acceptAll())
                       .run()
                       .unsafeRun(pool());
      if (!found) continue;
      for (const auto& [variant, d] : found->project.dependencies0()) {
        std::string v = d.versionConstraint().asString();
        if (v.empty()) {
          auto m = managed.find(d.module().repr());
          if (m != managed.end()) v = m->second;
        }
        queue.push_back(d.module().repr() + ":" + v);
      }
    }
    visited = seen.size();
    benchmark::DoNotOptimize(visited);
  }
  state.counters["modules"] = static_cast<double>(visited);
}
BENCHMARK(BM_PlainBreadthFirst)->Unit(benchmark::kMillisecond);

// The console report, then the resolution's time as a multiple of the plain walk's and the
// peak memory of the process after the resolutions.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      const std::string name = run.run_name.function_name;
      times_[name] = run.GetAdjustedRealTime();
      if (auto it = run.counters.find("peak_KiB"); it != run.counters.end()) peakKiB_ = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto resolve = times_.find("BM_Resolve");
    auto walk = times_.find("BM_PlainBreadthFirst");
    if (resolve != times_.end() && walk != times_.end() && walk->second > 0) {
      std::printf("resolution / breadth-first walk: %.1f   (aim: at most 5)\n", resolve->second / walk->second);
    }
    if (peakKiB_ > 0) std::printf("peak memory after the resolutions: %.1f MiB\n", peakKiB_ / 1024.0);
  }

 private:
  std::map<std::string, double> times_;
  double peakKiB_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
