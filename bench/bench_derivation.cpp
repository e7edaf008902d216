// The derivation's two costs that every resolution step pays: moving the dependency set to
// the step's new content (`setValues`) when one member changed, against building the set
// afresh; and completing and deriving a project that imports a BOM of 1,000 managed entries
// and defines 200 properties, against one copy of that BOM's override map. After the runs it
// prints each ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/project.h"
#include "pelorand/resolution/dependency_set.h"
#include "pelorand/resolution/final_dependencies.h"
#include "pelorand/resolution/project_completion.h"

namespace {

using pelorand::core::Configuration;
using pelorand::core::Dependency;
using pelorand::core::Module;
using pelorand::core::ModuleName;
using pelorand::core::Organization;
using pelorand::core::Project;
using pelorand::core::Variant;
using pelorand::resolution::DependencySet;
using pelorand::version::VersionConstraint;

// Times operations on two sets of inputs, each built once on first use and then shared read-only
// by the benchmarks that need it. A benchmark fetches its inputs before its timing loop, so
// building them is not measured. The reporter keeps the time per call of each run while the
// benchmarks execute, and `main` divides those times afterwards, so the ratios can only be printed
// once all runs have ended.
constexpr int kMembers = 5000;
constexpr int kManaged = 1000;
constexpr int kProperties = 200;
constexpr int kDeclared = 50;

Module mod(const std::string& org, const std::string& name) { return Module::apply(Organization(org), ModuleName(name)); }

// The member names `m0` to `m4999` are distinct, so no two members share a module, and `changed`
// keeps the order of `members`.
struct SetInputs {
  std::vector<Dependency> members;
  std::vector<Dependency> changed;  // the same, one version different
  DependencySet full = DependencySet::empty();
  SetInputs() {
    for (int i = 0; i < kMembers; ++i)
      members.push_back(Dependency::apply(mod("org.bench" + std::to_string(i % 50), "m" + std::to_string(i)),
                                          VersionConstraint::apply("1." + std::to_string(i % 7))));
    changed = members;
    // Index 2500 had version 1.1, as 2500 % 7 is 1, and now has 9.9. Its module stays the same, so
    // the two lists differ in a version and not in membership.
    changed[kMembers / 2] = changed[kMembers / 2].withVersionConstraint(VersionConstraint::apply("9.9"));
    full = DependencySet::empty().add(members);
  }
};
const SetInputs& setInputs() {
  static const SetInputs value;
  return value;
}

// The set is const and the result is dropped, so each iteration starts from the same old content
// and meets the same single change.
void BM_SetValuesOneChange(benchmark::State& state) {
  const SetInputs& in = setInputs();
  for (auto _ : state) benchmark::DoNotOptimize(in.full.setValues(in.changed));
}

void BM_RebuildSet(benchmark::State& state) {
  const SetInputs& in = setInputs();
  for (auto _ : state) benchmark::DoNotOptimize(DependencySet::empty().add(in.changed));
}

// The index alone fixes the module, so two calls with the same `i` name the same library whatever
// the version. That is how a declared dependency is matched with its managed entry.
Dependency managed(int i, const std::string& version) {
  return Dependency::apply(mod("org.managed" + std::to_string(i % 40), "lib" + std::to_string(i)),
                           VersionConstraint::apply(version));
}

// `view` captures `this` to reach `cache`, so an instance must stay where it was constructed: a
// copy's view would still read the original's cache. `consumer` is declared before `completed`
// because the constructor initializes the second from the first.
struct BomInputs {
  std::map<std::pair<std::string, std::string>, Project> cache;
  Project consumer;
  Project completed;
  Dependency request = Dependency::apply(mod("org.app", "app"), VersionConstraint::apply("1.0"));
  pelorand::resolution::CacheView view;

  // Builds a project of version 1.0 in which `default` extends `runtime` and `runtime` extends
  // `compile`; everything not passed in is left empty.
  static Project make(const std::string& name, Project::Dependencies deps, Project::Dependencies mgmt,
                      Project::Properties props) {
    return Project(Project::Fields{.module = mod("org.app", name),
                                   .version0 = pelorand::version::Version("1.0"),
                                   .dependencies0 = std::move(deps),
                                   .configurations = {{Configuration("compile"), {}},
                                                      {Configuration("runtime"), {Configuration("compile")}},
                                                      {Configuration("default"), {Configuration("runtime")}}},
                                   .parent0 = std::nullopt,
                                   .dependencyManagement0 = std::move(mgmt),
                                   .properties = std::move(props),
                                   .profiles = {},
                                   .versions = std::nullopt,
                                   .snapshotVersioning = std::nullopt,
                                   .packagingOpt = std::nullopt,
                                   .relocated = false,
                                   .actualVersionOpt0 = std::nullopt,
                                   .publications0 = {},
                                   .info = pelorand::core::Info::empty(),
                                   .overrides = pelorand::core::Overrides::empty(),
                                   .variants = {},
                                   .variantPublications = {}});
  }

  // Both projects start as an empty placeholder and are replaced at the end of the body, once the
  // cache holds the BOM that completing the consumer looks up.
  BomInputs() : consumer(make("consumer", {}, {}, {})), completed(consumer) {
    Project::Properties props;
    for (int i = 0; i < kProperties; ++i) props.emplace_back("v" + std::to_string(i), "2." + std::to_string(i));
    Project::Dependencies mgmt;
    // The 200 properties are spread over 1,000 entries, five entries to each. Entry 350 gets the
    // version `${v150}`, and property `v150` has the value 2.150.
    for (int i = 0; i < kManaged; ++i)
      mgmt.emplace_back(Variant(Variant::Configuration(Configuration(""))),
                        managed(i, "${v" + std::to_string(i % kProperties) + "}"));
    // A lookup returns its own copy of the project, or nothing for an unknown key. The key pairs
    // the module's text with the constraint's text, so entries must be inserted under the same
    // spelling.
    view.project = [this](const Module& m, const VersionConstraint& c) -> std::optional<Project> {
      auto it = cache.find({m.repr(), c.asString()});
      if (it == cache.end()) return std::nullopt;
      return it->second;
    };
    Project bom = make("bom", {}, mgmt, props);
    // The BOM is completed before it is stored, so consumers find the completed form. This has to
    // come before the consumer is completed below.
    cache.insert_or_assign({bom.module().repr(), "1.0"}, pelorand::resolution::withDependencyManagement(bom, view));

    Project::Dependencies deps;
    // The versions are left empty for the BOM to supply. The indices run from 0 to 343 in steps of
    // seven, all below 1,000, so each one has a managed entry: the last is `lib343`, managed as
    // `${v143}`.
    for (int i = 0; i < kDeclared; ++i) deps.emplace_back(Variant(Variant::Configuration(Configuration(""))), managed(i * 7, ""));
    deps.emplace_back(Variant(Variant::Configuration(Configuration("import"))),
                      Dependency::apply(mod("org.app", "bom"), VersionConstraint::apply("1.0")));
    consumer = make("app", deps, {}, props);
    completed = pelorand::resolution::withDependencyManagement(consumer, view);
  }
};
const BomInputs& bomInputs() {
  static const BomInputs value;
  return value;
}

// Starts from the raw consumer, while the derivation benchmark below starts from the completed
// one, so neither time includes the other's work.
void BM_CompleteUnderBom(benchmark::State& state) {
  const BomInputs& in = bomInputs();
  for (auto _ : state) benchmark::DoNotOptimize(pelorand::resolution::withDependencyManagement(in.consumer, in.view));
}

void BM_DeriveUnderBom(benchmark::State& state) {
  const BomInputs& in = bomInputs();
  for (auto _ : state)
    benchmark::DoNotOptimize(pelorand::resolution::finalDependencies(in.request, in.completed, in.view.project));
}

void BM_CopyBomOverrideMap(benchmark::State& state) {
  const BomInputs& in = bomInputs();
  // Binding by reference keeps this line free of a copy; the only copy made is the one inside the
  // loop.
  const auto& map = in.completed.overrides().map();
  for (auto _ : state) {
    pelorand::core::DependencyManagement::Map copy = map;
    benchmark::DoNotOptimize(copy);
  }
}

BENCHMARK(BM_SetValuesOneChange);
BENCHMARK(BM_RebuildSet);
BENCHMARK(BM_CompleteUnderBom);
BENCHMARK(BM_DeriveUnderBom);
BENCHMARK(BM_CopyBomOverrideMap);

// Console output as usual, and the time per iteration of each run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Aggregate rows are skipped, and the iteration check prevents a division by zero. The
  // accumulated time is in seconds over all iterations: 0.5 s over 1,000 iterations is stored as
  // 500,000 ns. A repeated benchmark overwrites its earlier entry, so the last repetition counts.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        nsPerCall_[r.benchmark_name()] = r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints nothing when either benchmark has no stored time, for instance because a filter on the
  // command line left it out.
  void printRatio(const char* what, const std::string& a, const std::string& b) const {
    auto x = nsPerCall_.find(a);
    auto y = nsPerCall_.find(b);
    if (x == nsPerCall_.end() || y == nsPerCall_.end()) return;
    std::printf("%-52s %12.0f ns / %12.0f ns = %.3f\n", what, x->second, y->second, x->second / y->second);
  }

 private:
  std::map<std::string, double> nsPerCall_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (per call):\n");
  // The names are lookup keys and must match the registered function names exactly, or the line
  // silently disappears.
  reporter.printRatio("setValues, one change of 5000 / rebuilding the set", "BM_SetValuesOneChange", "BM_RebuildSet");
  reporter.printRatio("completing under the BOM / one copy of its map", "BM_CompleteUnderBom", "BM_CopyBomOverrideMap");
  reporter.printRatio("deriving under the BOM / one copy of its map", "BM_DeriveUnderBom", "BM_CopyBomOverrideMap");
  benchmark::Shutdown();
  return 0;
}
