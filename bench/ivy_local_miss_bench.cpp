// A lookup missed in the local Ivy repository (the default list's first entry, so every
// default resolution pays it once per module): `find0` of a module that is not there,
// through the real cache's text fetch, against a bare stat of the same descriptor path.
// Also the whole miss as a resolution makes it (each of the cache's policies in turn), and
// a batch of 300 misses started together, as a resolution starts a round of lookups.
// Prints the times a miss and their ratios to the floor.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pelorand/cache/file/file_cache.h"
#include "pelorand/internal/repositories/local_repositories.h"
#include "pelorand/util/props/system_properties.h"
#include "pelorand/util/async/thread_pool.h"
#include "testing/counting_allocator.h"

namespace {

namespace fs = std::filesystem;
using namespace pelorand;

// A throwaway home: the cache and the Ivy home both point under it before anything reads
// the settings; the local tree holds one other module, so only the missed one is absent.
struct Home {
  Home() {
    root = fs::temp_directory_path() / ("pelorand-ivy-miss-" + std::to_string(::getpid()));
    fs::create_directories(root / "ivy2/local/org.example/present/1.0/ivys");
    ::setenv("PELORAND_CACHE", (root / "cache").c_str(), 1);
    ::setenv("PELORAND_CONFIG_DIR", (root / "config").c_str(), 1);
    ::setenv("BRONDEL_CONFIG", (root / "brondel.json").c_str(), 1);
    util::SystemProperties::set("pelorand.ivy.home", (root / "ivy2").string());
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

struct Setup {
  Home home;
  cache::FileCache cache = [] {
    auto c = cache::FileCache::apply();
    if (!c) throw std::runtime_error(c.error().message());
    return *c;
  }();
  std::shared_ptr<const ivy::IvyRepository> repo = internal::LocalRepositories::ivy2Local();
  core::Module module = core::Module::apply(core::Organization("org.example"), core::ModuleName("absent"));
  version::Version version = version::Version("1.0");
  version::VersionConstraint constraint = version::VersionConstraint::apply("1.0");
  fs::path descriptor = home.root / "ivy2/local/org.example/absent/1.0/ivys/ivy.xml";
  util::ThreadPool pool{4, "miss-bench"};
  util::ThreadPool onePool{1, "miss-bench-one"};
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_StatFloor(benchmark::State& state) {
  const std::string path = setup().descriptor.string();
  for (auto _ : state) {
    struct stat st {};
    const int rc = ::stat(path.c_str(), &st);
    benchmark::DoNotOptimize(rc);
    if (rc == 0) state.SkipWithError("the missed descriptor exists");
  }
}
BENCHMARK(BM_StatFloor);

void BM_IvyLocalMissFind0(benchmark::State& state) {
  Setup& s = setup();
  const auto fetch = s.cache.fetchs().front();
  const long before = testing_support::allocationCount();
  for (auto _ : state) {
    auto r = s.repo->find0(s.module, s.version, fetch).run().unsafeRun(s.pool);
    if (r) state.SkipWithError("the absent module was found");
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs/miss"] =
      static_cast<double>(testing_support::allocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IvyLocalMissFind0);

// As a resolution tries a module: the cache's fetch functions one after the other, each
// tried once the previous one missed.
void BM_IvyLocalMissEveryPolicy(benchmark::State& state) {
  Setup& s = setup();
  const auto fetchs = s.cache.fetchs();
  for (auto _ : state) {
    auto attempt = s.repo->findFromVersionConstraint(s.module, s.constraint, fetchs.front());
    for (std::size_t i = 1; i < fetchs.size(); ++i) {
      attempt = attempt.orElse([&s, f = fetchs[i]] { return s.repo->findFromVersionConstraint(s.module, s.constraint, f); });
    }
    auto r = attempt.run().unsafeRun(s.pool);
    if (r) state.SkipWithError("the absent module was found");
    benchmark::DoNotOptimize(r);
  }
  state.counters["policies"] = static_cast<double>(fetchs.size());
}
BENCHMARK(BM_IvyLocalMissEveryPolicy);

// As a resolution meets them: a batch of distinct absent modules, their lookups started
// together on the pool, against a stat of each of their descriptor paths one after another.
constexpr int kBatch = 300;

core::Module absent(int i) {
  return core::Module::apply(core::Organization("org.example"), core::ModuleName("absent-" + std::to_string(i)));
}

void BM_StatFloorBatch(benchmark::State& state) {
  std::vector<std::string> paths;
  for (int i = 0; i < kBatch; ++i) {
    paths.push_back((setup().home.root / "ivy2/local/org.example" / ("absent-" + std::to_string(i)) / "1.0/ivys/ivy.xml").string());
  }
  for (auto _ : state) {
    for (const auto& path : paths) {
      struct stat st {};
      const int rc = ::stat(path.c_str(), &st);
      benchmark::DoNotOptimize(rc);
      if (rc == 0) state.SkipWithError("a missed descriptor exists");
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StatFloorBatch);

// On the 4-thread pool and, to show what the threads cost each other, on a 1-thread one.
void BM_IvyLocalMissBatch(benchmark::State& state) {
  Setup& s = setup();
  util::ThreadPool& pool = state.range(0) == 1 ? s.onePool : s.pool;
  const auto fetch = s.cache.fetchs().front();
  std::vector<core::Module> modules;
  for (int i = 0; i < kBatch; ++i) modules.push_back(absent(i));
  using Found = std::expected<core::LookupResult, std::string>;
  for (auto _ : state) {
    std::vector<util::Task<Found>> lookups;
    lookups.reserve(modules.size());
    for (const auto& m : modules) lookups.push_back(s.repo->find0(m, s.version, fetch).run());
    for (const auto& r : util::Task<Found>::gather(std::move(lookups)).unsafeRun(pool)) {
      if (r) state.SkipWithError("an absent module was found");
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_IvyLocalMissBatch)->Arg(4)->Arg(1)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      if (auto slash = name.find("/real_time"); slash != std::string::npos) name.erase(slash, 10);
      const bool batch = name.find("Batch") != std::string::npos;
      ns_[name] = run.GetAdjustedRealTime() / (batch ? kBatch : 1);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto time = [&](const std::string& name) {
      if (auto it = ns_.find(name + "_median"); it != ns_.end()) return it->second;
      if (auto it = ns_.find(name); it != ns_.end()) return it->second;
      return 0.0;
    };
    auto line = [&](const char* name, const char* floorName) {
      const double t = time(name), floor = time(floorName);
      if (t == 0 || floor == 0) return;
      std::printf("%-28s %8.0f ns a miss, %6.2f x %s (%.0f ns; goal <= 10)\n", name, t, t / floor, floorName, floor);
      std::fflush(stdout);
    };
    std::printf("\n");
    line("BM_IvyLocalMissFind0", "BM_StatFloor");
    line("BM_IvyLocalMissEveryPolicy", "BM_StatFloor");
    line("BM_IvyLocalMissBatch/4", "BM_StatFloorBatch");
    line("BM_IvyLocalMissBatch/1", "BM_StatFloorBatch");
  }

 private:
  std::map<std::string, double> ns_;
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
