// Parsing and ordering of versions: tokenizing 100,000 real-looking version texts,
// sorting them, and single comparisons. The comparison benchmarks also count heap
// allocations, which must stay at zero once versions are tokenized.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"
#include "pelorand/version/version_parse.h"
#include "testing/counting_allocator.h"

namespace {
long allocations() { return testing_support::allocationCount(); }
}  // namespace

namespace {

using pelorand::version::Version;

// Version texts shaped like those of a large repository: mostly numeric releases, with
// qualifiers, snapshots, build metadata, dates and the odd long number.
std::vector<std::string> realLookingVersions(std::size_t count) {
  static const char* qualifiers[] = {"SNAPSHOT", "RC1", "RC2", "rc.1", "M1", "M3", "beta",
                                     "beta-2", "alpha-1", "Final", "GA", "jre", "android",
                                     "sp1", "incubating", "dev"};
  std::mt19937 rng(2024);
  auto pick = [&](unsigned n) { return rng() % n; };
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string v;
    unsigned shape = pick(100);
    if (shape < 3) {
      v = std::to_string(2010 + pick(15)) + std::to_string(10 + pick(3)) +
          std::to_string(10 + pick(18)) + "." + std::to_string(pick(240000));
    } else {
      unsigned parts = 1 + pick(4);
      for (unsigned p = 0; p < parts; ++p) {
        if (p) v += '.';
        v += std::to_string(p == 0 ? pick(30) : pick(p == 1 ? 40 : 300));
      }
    }
    unsigned tail = pick(100);
    if (tail < 25) {
      v += (pick(4) == 0 ? "." : "-");
      v += qualifiers[pick(sizeof qualifiers / sizeof *qualifiers)];
    }
    if (tail >= 95) v += "+build." + std::to_string(pick(1000));
    out.push_back(std::move(v));
  }
  return out;
}

const std::vector<std::string>& texts() {
  static const std::vector<std::string> t = realLookingVersions(100000);
  return t;
}

std::vector<Version> tokenized() {
  std::vector<Version> versions(texts().begin(), texts().end());
  for (const Version& v : versions) benchmark::DoNotOptimize(v.items().data());
  // The zero item that pads the shorter list of a comparison is made on its first use, once
  // a process: made here, before any allocation is counted.
  benchmark::DoNotOptimize(Version("1").compare(Version("1.0")));
  return versions;
}

void BM_ParseVersions(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Version> versions(texts().begin(), texts().end());
    for (const Version& v : versions) benchmark::DoNotOptimize(v.items().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(texts().size()));
}
BENCHMARK(BM_ParseVersions)->Unit(benchmark::kMillisecond);

void BM_ParsePlainVersionSyntax(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& t : texts()) {
      auto v = pelorand::version::VersionParse::version(t);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(texts().size()));
}
BENCHMARK(BM_ParsePlainVersionSyntax)->Unit(benchmark::kMillisecond);

void BM_SortVersions(benchmark::State& state) {
  const std::vector<Version> parsed = tokenized();
  long comparisons = 0;
  long allocated = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Version> versions = parsed;
    state.ResumeTiming();
    long before = allocations();
    std::sort(versions.begin(), versions.end(), [&](const Version& a, const Version& b) {
      ++comparisons;
      return a.compare(b) < 0;
    });
    allocated += allocations() - before;
    benchmark::DoNotOptimize(versions.data());
  }
  state.counters["comparisons"] =
      benchmark::Counter(static_cast<double>(comparisons), benchmark::Counter::kAvgIterations);
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
  if (allocated != 0) state.SkipWithError("sorting tokenized versions allocated");
}
BENCHMARK(BM_SortVersions)->Unit(benchmark::kMillisecond);

void BM_CompareVersions(benchmark::State& state) {
  const std::vector<Version> parsed = tokenized();
  std::size_t i = 0;
  long before = allocations();
  for (auto _ : state) {
    const Version& a = parsed[i % parsed.size()];
    const Version& b = parsed[(i * 7919 + 13) % parsed.size()];
    benchmark::DoNotOptimize(a.compare(b));
    ++i;
  }
  long allocated = allocations() - before;
  state.counters["allocations"] = static_cast<double>(allocated);
  if (allocated != 0) state.SkipWithError("comparing tokenized versions allocated");
}
BENCHMARK(BM_CompareVersions);

// The same on a listing small enough to stay in cache: the cost of the comparison itself.
void BM_CompareVersionsInCache(benchmark::State& state) {
  std::vector<Version> parsed = tokenized();
  parsed.resize(1000);
  std::size_t i = 0;
  for (auto _ : state) {
    const Version& a = parsed[i % parsed.size()];
    const Version& b = parsed[(i * 7919 + 13) % parsed.size()];
    benchmark::DoNotOptimize(a.compare(b));
    ++i;
  }
}
BENCHMARK(BM_CompareVersionsInCache);

// The tokenized items of versions tokenized before: the cost of reaching a record's cached list.
void BM_ItemsOfTokenized(benchmark::State& state) {
  std::vector<Version> parsed = tokenized();
  parsed.resize(1000);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parsed[i % parsed.size()].items().data());
    ++i;
  }
}
BENCHMARK(BM_ItemsOfTokenized);

// The parts of lazy constraints parsed before: the cost of reaching a constraint's cached parse.
void BM_PartsOfParsedConstraints(benchmark::State& state) {
  using pelorand::version::VersionConstraint;
  std::vector<VersionConstraint> constraints;
  for (std::size_t i = 0; i < 1000; ++i) {
    const std::string& t = texts()[i];
    constraints.push_back(VersionConstraint::apply(i % 2 == 0 ? t : "[" + t + ",)"));
  }
  for (const VersionConstraint& c : constraints) benchmark::DoNotOptimize(&c.interval());
  std::size_t i = 0;
  for (auto _ : state) {
    const VersionConstraint& c = constraints[i % constraints.size()];
    benchmark::DoNotOptimize(&c.interval());
    benchmark::DoNotOptimize(&c.preferred());
    ++i;
  }
}
BENCHMARK(BM_PartsOfParsedConstraints);

}  // namespace
