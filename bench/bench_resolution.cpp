// Resolves a generated graph of 2,000 modules (layers of diamonds, every module with a
// parent, BOM-managed versions) from the in-memory repository, and walks the same graph
// breadth first without the engine as the peer. Prints the time per resolution, the
// derivation calls, the peak memory and the ratio to the plain walk.
// Both run five times in random interleaving by default and the medians are compared: the
// machine's speed drifts over seconds, and interleaved repetitions see the same machine.
// Flags given on the command line come after the defaults, so they win. The peak memory is
// taken once before the benchmarks, after five resolutions, so that what the interleaved
// repetitions leave behind in the allocator does not count.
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
#include <vector>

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

// The resolution as the benchmark times it, with the batches it asked for counted.
struct Resolver {
  std::shared_ptr<std::atomic<int>> batches = std::make_shared<std::atomic<int>>(0);
  resolution::BatchFetch fetch;
  resolution::Resolution start;

  Resolver() {
    const auto& g = fixture();
    auto inner = resolution::ResolutionProcess::fetch0(g.contract(), testing_support::acceptAll(), {});
    fetch = [inner, counter = batches](const std::vector<resolution::ProjectKey>& keys) {
      ++*counter;
      return inner(keys);
    };
    start = resolution::Resolution().withRootDependencies(g.roots);
  }

  resolution::Resolution run() const {
    return resolution::ResolutionProcess::apply(start).run0(fetch, -1).unsafeRun(pool());
  }

  // The class-path order's length, or -1 when the resolution did not finish.
  static long ordered(const resolution::Resolution& done) {
    return done.isDone() ? static_cast<long>(done.orderedDependencies().size()) : -1;
  }
};

constexpr int kResolutions = 5;

void BM_Resolve(benchmark::State& state) {
  Resolver resolver;
  std::uint64_t derivations = 0;
  long resolved = 0;
  for (auto _ : state) {
    std::uint64_t before = resolution::derivation::finalDependenciesCalls();
    resolution::Resolution done = resolver.run();
    derivations = resolution::derivation::finalDependenciesCalls() - before;
    resolved = Resolver::ordered(done);
    if (resolved < 0) state.SkipWithError("resolution did not finish");
    benchmark::DoNotOptimize(resolved);
  }
  state.counters["batches"] = static_cast<double>(resolver.batches->load()) / static_cast<double>(state.iterations());
  state.counters["derivations"] = static_cast<double>(derivations);
  state.counters["dependencies"] = static_cast<double>(resolved);
}
BENCHMARK(BM_Resolve)->Unit(benchmark::kMillisecond)->Iterations(kResolutions);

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

// The console report, then the resolution's time as a multiple of the plain walk's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto resolve = times_.find("BM_Resolve");
    auto walk = times_.find("BM_PlainBreadthFirst");
    if (resolve != times_.end() && walk != times_.end() && walk->second > 0) {
      std::printf("resolution / breadth-first walk: %.1f   (aim: at most 5)\n", resolve->second / walk->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args{argv[0]};
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleaving.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  {
    Resolver resolver;
    for (int i = 0; i < kResolutions; ++i) {
      if (Resolver::ordered(resolver.run()) < 0) {
        std::fprintf(stderr, "the resolution did not finish\n");
        return 1;
      }
    }
  }
  const long peak = peakKiB();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (peak > 0) std::printf("peak memory after %d resolutions: %.1f MiB\n", kResolutions, static_cast<double>(peak) / 1024.0);
  benchmark::Shutdown();
  return 0;
}
