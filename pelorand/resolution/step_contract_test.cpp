// The step's contract with what it keeps along a chain: the fields a chain holds fixed, the
// scoped rounds of scratch marks, and the cached step against a plain step worked out from
// the state's fields alone (no context, no memo), state by state over the fixture graphs and
// seeded random graphs, also for states whose context has moved on to later states.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "pelorand/core/dependency_management.h"
#include "pelorand/core/overrides.h"
#include "pelorand/resolution/derivation_calls.h"
#include "pelorand/resolution/engine_test_support.h"
#include "pelorand/resolution/final_dependencies.h"
#include "pelorand/resolution/resolution_data.h"
#include "pelorand/resolution/step_context.h"

namespace pelorand::resolution {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// ---- The fields fixed along a chain ----

TEST(ChainFields, AllButTheSixAStepOrAFetchChangesAreFixed) {
  using F = Resolution::Fields;
  auto repo = MemoryRepository::create();
  const Dependency d = dependencyOf("org:a:1.0");
  const ProjectKey k{moduleOf("org:a"), VersionConstraint::apply("1.0")};
  struct Case {
    const char* field;
    bool fixed;
    std::function<void(F&)> change;
  };
  const std::vector<Case> cases = {
      {"rootDependencies", false, [&](F& f) { f.rootDependencies = {d}; }},
      {"dependencySet", false, [&](F& f) { f.dependencySet = f.dependencySet.add({d}); }},
      {"forceVersions0", true, [&](F& f) { f.forceVersions0[d.module()] = d.versionConstraint(); }},
      {"conflicts", false, [&](F& f) { f.conflicts = {d}; }},
      {"projectCache0", false,
       [&](F& f) { f.projectCache0 = f.projectCache0.with({{k, core::LookupResult{repo, projectOf("org:a:1.0")}}}); }},
      {"errorCache", false, [&](F& f) { f.errorCache = f.errorCache.with({{k, {"failed"}}}); }},
      {"finalDependenciesCache", false,
       [&](F& f) { f.finalDependenciesCache = f.finalDependenciesCache.with({{d, DerivedList({d})}}); }},
      {"filter", true,
       [](F& f) {
         f.filter =
             std::make_shared<const std::function<bool(const Dependency&)>>([](const Dependency&) { return true; });
       }},
      {"reconciliation0", true,
       [](F& f) {
         f.reconciliation0 = std::make_shared<const std::function<version::ConstraintReconciliation(const Module&)>>(
             [](const Module&) { return version::ConstraintReconciliation::Strict; });
       }},
      {"osInfo", true, [](F& f) { f.osInfo = core::Activation::Os::fromProperties({{"os.name", "Linux"}}); }},
      {"jdkVersion0", true, [](F& f) { f.jdkVersion0 = version::Version("17"); }},
      {"userActivations", true, [](F& f) { f.userActivations = std::map<std::string, bool>{{"p", true}}; }},
      {"mapDependencies", true,
       [](F& f) {
         f.mapDependencies = std::make_shared<const std::function<Dependency(const Dependency&)>>(
             [](const Dependency& x) { return x; });
       }},
      {"extraProperties", true, [](F& f) { f.extraProperties = {{"a", "b"}}; }},
      {"forceProperties", true, [](F& f) { f.forceProperties = {{"a", "b"}}; }},
      {"defaultConfiguration", true, [](F& f) { f.defaultConfiguration = core::Configuration("compile"); }},
      {"keepProvidedDependencies", true, [](F& f) { f.keepProvidedDependencies = true; }},
      {"forceDepMgmtVersions", true, [](F& f) { f.forceDepMgmtVersions = true; }},
      {"enableDependencyOverrides", true, [](F& f) { f.enableDependencyOverrides = false; }},
      {"bomDependencies", true, [&](F& f) { f.bomDependencies = {d}; }},
      {"bomModuleVersions", true, [&](F& f) { f.bomModuleVersions = {{d.module(), "1.0"}}; }},
      {"boms", true, [&](F& f) { f.boms = {d.asBomDependency()}; }},
      {"defaultVariantAttributes", true,
       [](F& f) {
         f.defaultVariantAttributes = core::VariantSelector::AttributesBased(
             core::VariantSelector::Matchers{{"x", core::VariantMatcher::Equals("1")}});
       }},
  };
  // Every field of the state has its case, so a field added later is placed on purpose.
  std::set<std::string> named;
  for (const auto& c : cases) named.insert(c.field);
  std::set<std::string> all;
  for (const auto& e : Resolution().productIterator()) all.insert(std::string(e.name()));
  EXPECT_EQ(named, all);

  const F base = Resolution().fields();
  for (const auto& c : cases) {
    F changed = base;
    c.change(changed);
    auto difference = chainFieldDifference(base, changed);
    if (c.fixed) {
      EXPECT_EQ(difference, std::optional<std::string_view>(c.field)) << c.field;
    } else {
      EXPECT_FALSE(difference.has_value()) << c.field << " differs in " << *difference;
    }
  }
  EXPECT_FALSE(chainFieldDifference(base, base).has_value());
}

TEST(ChainFields, TheStepsOfAChainKeepThemAndHandTheContextOn) {
  auto g = parseGraphFixture(R"(
project org:a:1.0
  dep org:b:1.0
project org:b:1.0
root org:a:1.0
)");
  auto chooser = std::make_shared<const std::function<version::ConstraintReconciliation(const Module&)>>(
      [](const Module&) { return version::ConstraintReconciliation::Strict; });
  Resolution start = startOf(g).withForceVersions0({{moduleOf("org:b"), VersionConstraint::apply("1.0")}})
                         .withReconciliation0(chooser);
  const std::shared_ptr<ChainContext> context = start.chainContext();
  Resolution r = start.addToErrorCache0({});
  // The context went to the next state, with the fields it fixes.
  EXPECT_EQ(r.chainContext(), context);
  EXPECT_NE(start.chainContext(), context);
  EXPECT_FALSE(chainFieldDifference(start.fields(), r.fields()).has_value());
  EXPECT_EQ(r.reconciliation0(), chooser);
}

// ---- Rounds of scratch marks ----

TEST(StepRound, MarksStartEmptyEveryRoundAndNewIdsStartUnmarked) {
  step::StepContext c;
  const step::Id a = c.depId(dependencyOf("org:a:1.0"));
  const step::Id b = c.depId(dependencyOf("org:b:1.0"));
  std::unique_lock lock(c.mutex);
  {
    step::Round round = c.round(lock);
    step::Round::Marks first = round.dependencies<0>();
    step::Round::Marks second = round.dependencies<1>();
    EXPECT_TRUE(first.insert(a));
    EXPECT_FALSE(first.insert(a));
    EXPECT_TRUE(first.contains(a));
    EXPECT_FALSE(second.contains(a));
    EXPECT_FALSE(first.contains(b));
    const step::Id added = c.depId(dependencyOf("org:c:1.0"));
    EXPECT_FALSE(first.contains(added));
    EXPECT_TRUE(first.insert(added));
    step::Round::ModuleGroups groups = round.modules();
    EXPECT_EQ(groups.find(c.moduleOf[a]), step::kNone);
    groups.assign(c.moduleOf[a], 7);
    EXPECT_EQ(groups.find(c.moduleOf[a]), 7u);
  }
  step::Round round = c.round(lock);
  EXPECT_FALSE(round.dependencies<0>().contains(a));
  EXPECT_EQ(round.modules().find(c.moduleOf[a]), step::kNone);
}

TEST(StepRound, OneRoundAtATimeAndOnlyUnderTheContextsLock) {
  step::StepContext c;
  std::unique_lock<std::mutex> none(c.mutex, std::defer_lock);
  EXPECT_THROW((void)c.round(none), std::logic_error);
  std::mutex other;
  std::unique_lock<std::mutex> wrong(other);
  EXPECT_THROW((void)c.round(wrong), std::logic_error);
  std::unique_lock<std::mutex> lock(c.mutex);
  {
    step::Round round = c.round(lock);
    EXPECT_THROW((void)c.round(lock), std::logic_error);
  }
  EXPECT_NO_THROW((void)c.round(lock));
}

// ---- The plain step ----

std::vector<std::string> texts(const std::vector<Dependency>& deps) {
  std::vector<std::string> out;
  for (const auto& d : deps) out.push_back(d.toString());
  return out;
}

std::vector<std::string> sortedTexts(const std::vector<Dependency>& deps) {
  auto out = texts(deps);
  std::sort(out.begin(), out.end());
  return out;
}

template <class Set>
std::vector<std::string> sortedTexts(const Set& deps) {
  return sortedTexts(std::vector<Dependency>(deps.begin(), deps.end()));
}

std::vector<std::string> keyTexts(const ProjectKeySet& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(keyText(k));
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, std::string> versionTexts(const Resolution::ReconciledVersions& versions) {
  std::map<std::string, std::string> out;
  for (const auto& [m, c] : versions) out.emplace(m.repr(), c.asString());
  return out;
}

// What a dependency brings in, from the state's fields alone: its kept list, else a
// derivation without any memo, filtered and mapped.
std::vector<Dependency> plainDerived(const Resolution& r, const Dependency& d) {
  if (!d.transitive()) return {};
  if (const auto* kept = r.finalDependenciesCache().find(d)) return kept->get();
  const core::LookupResult* entry = r.projectCache0().find({d.module(), d.versionConstraint()});
  if (entry == nullptr) return {};
  ProjectLookup lookup = [&r](const Module& m, const VersionConstraint& c) -> std::optional<Project> {
    const core::LookupResult* found = r.projectCache0().find({m, c});
    if (found == nullptr) return std::nullopt;
    return found->project;
  };
  auto derived = finalDependencies(d, entry->project, lookup,
                                   DerivationOptions{.defaultConfiguration = r.defaultConfiguration(),
                                                     .defaultVariantAttributes = r.defaultVariantAttributes(),
                                                     .keepProvidedDependencies = r.keepProvidedDependencies(),
                                                     .forceDepMgmtVersions = r.forceDepMgmtVersions(),
                                                     .enableDependencyOverrides = r.enableDependencyOverrides(),
                                                     .memo = nullptr});
  if (!derived) return {};
  std::vector<Dependency> out;
  for (const auto& c : *derived) {
    if (!(r.filter() ? (*r.filter())(c) : !c.optional())) continue;
    out.push_back(r.mapDependencies() ? (*r.mapDependencies())(c) : c);
  }
  return out;
}

struct PlainStep {
  std::vector<std::string> missing;
  std::vector<std::string> merged;
  std::vector<std::string> conflicts;
  std::map<std::string, std::string> versions;
  std::vector<std::string> nextSet;
  std::vector<std::string> nextConflicts;
  bool done = false;
};

// The step as its definition reads: merge the processed roots and what the uncovered,
// unconflicted dependencies bring in; keep what still hangs off the roots; ask for the BOMs,
// the current dependencies and the merged versions that no cache holds.
PlainStep plainStep(const Resolution& r) {
  const std::vector<Dependency> roots = derivation::processedRootDependencies(r);
  std::vector<Dependency> all = roots;
  for (const auto& d : r.dependencySet().minimizedSet()) {
    if (r.conflicts().contains(d)) continue;
    auto brought = plainDerived(r, d);
    all.insert(all.end(), brought.begin(), brought.end());
  }
  const auto merge = derivation::merge0(all, r.forceVersions0(), r.reconciliation0(), false);

  PlainStep out;
  out.merged = texts(merge.merged);
  out.conflicts = texts(merge.conflicts);
  out.versions = versionTexts(merge.reconciledVersions);

  ProjectKeySet wanted;
  auto want = [&](const ProjectKey& k) {
    if (!r.projectCache0().contains(k) && !r.errorCache().contains(k)) wanted.insert(k);
  };
  for (const auto& bom : r.allBomModuleVersions()) want(bom.moduleVersionConstraint());
  for (const auto& d : r.dependencySet().set()) want({d.module(), d.versionConstraint()});
  for (const auto& [m, c] : merge.reconciledVersions) want({m, c});
  out.missing = keyTexts(wanted);

  std::unordered_set<Dependency> known;
  for (const auto& d : merge.merged) known.insert(d.clearVersion());
  for (const auto& d : merge.conflicts) known.insert(d.clearVersion());
  std::unordered_set<Dependency> remaining;
  for (const auto& d : roots) remaining.insert(d.clearVersion());
  for (const auto& m : merge.merged)
    for (const auto& k : plainDerived(r, m))
      if (known.contains(k.clearVersion())) remaining.insert(k.clearVersion());
  std::unordered_set<Dependency> next(merge.conflicts.begin(), merge.conflicts.end());
  for (const auto& m : merge.merged)
    if (remaining.contains(m.clearVersion())) next.insert(m);
  out.nextSet = sortedTexts(next);
  out.nextConflicts = sortedTexts(std::unordered_set<Dependency>(merge.conflicts.begin(), merge.conflicts.end()));
  const auto current = r.dependencySet().set();
  out.done = wanted.empty() && std::unordered_set<Dependency>(current.begin(), current.end()) == next &&
             r.conflicts() == std::unordered_set<Dependency>(merge.conflicts.begin(), merge.conflicts.end());
  return out;
}

// The cached step of `r` against `plain`; the next state only when nothing is missing, as
// the driver asks for it.
void expectStep(const Resolution& r, const PlainStep& plain, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(keyTexts(r.missingFromCache()), plain.missing);
  const auto& next = r.nextDependenciesAndConflicts();
  EXPECT_EQ(texts(next.merged), plain.merged);
  EXPECT_EQ(texts(next.conflicts), plain.conflicts);
  EXPECT_EQ(versionTexts(next.reconciledVersions), plain.versions);
  if (!plain.missing.empty()) return;
  const Resolution& n = r.nextNoMissingUnsafe();
  EXPECT_EQ(sortedTexts(n.dependencySet().set()), plain.nextSet);
  EXPECT_EQ(sortedTexts(n.conflicts()), plain.nextConflicts);
  EXPECT_EQ(r.isDone(), plain.done);
}

// ---- Walking a resolution state by state ----

// Calls `visit` on every state the resolution goes through, before stepping it: each step
// once nothing is missing, and each state a fetch pass (and its nested passes) folds the
// fetched projects into. The visitor returns the state to go on from. Whether the
// resolution settled within `bound` states (a graph may keep changing between states, which
// the driver stops at its iteration limit).
bool walk(const GraphFixture& g, Resolution r, const std::function<Resolution(const Resolution&)>& visit,
          int bound) {
  const BatchFetch fetch = ResolutionProcess::fetch0(g.contract(), acceptAll(), {});
  const Continuation stop = std::make_shared<const std::function<ResolutionProcess(const Resolution&)>>(
      [](const Resolution& s) { return ResolutionProcess(Done{s}); });
  for (int i = 0; i < bound; ++i) {
    r = visit(r);
    const ProjectKeySet& missing = r.missingFromCache();
    if (missing.empty()) {
      if (r.isDone()) return true;
      r = r.nextNoMissingUnsafe();
      continue;
    }
    ResolutionProcess p = Missing{std::vector<ProjectKey>(missing.begin(), missing.end()), r, stop};
    while (!p.done()) {
      if (const auto* c = p.continue_()) {
        ResolutionProcess n = c->next();
        p = std::move(n);
        continue;
      }
      const Missing m = *p.missing();
      if (!m.current.sameInstance(r)) (void)visit(m.current);
      ResolutionProcess n = m.next0_(ResolutionProcess::fetchAll(m.missing0, fetch).unsafeRun(pool()));
      p = std::move(n);
    }
    r = p.done()->resolution;
  }
  return false;
}

// Fixture graphs settle; random ones are followed for this many states at most.
constexpr int kFixtureBound = 400;
constexpr int kRandomBound = 40;

// Every state checked against the plain step as the walk meets it.
bool expectCachedStepsArePlain(const GraphFixture& g, const Resolution& start, const std::string& name, int bound) {
  int n = 0;
  return walk(
      g, start,
      [&](const Resolution& r) {
        const PlainStep plain = plainStep(r);
        expectStep(r, plain, name + " state " + std::to_string(n++));
        return r;
      },
      bound);
}

// Every state's step begun (its merge), then the walk goes on from a copy that takes the
// context and steps ahead of it; at the end each state left behind finishes its step over a
// context that has moved on, and matches a fresh state with its fields and the plain step.
bool expectStatesLeftBehindStepAsFresh(const GraphFixture& g, const Resolution& start, const std::string& name,
                                       int bound) {
  std::vector<Resolution> behind;
  const bool settled = walk(
      g, start,
      [&](const Resolution& r) {
        (void)r.nextDependenciesAndConflicts();
        behind.push_back(r);
        return r.addToErrorCache0({});
      },
      bound);
  for (std::size_t i = 0; i < behind.size(); ++i) {
    const Resolution& r = behind[i];
    const Resolution fresh(r.fields());
    const PlainStep plain = plainStep(fresh);
    expectStep(fresh, plain, name + " fresh state " + std::to_string(i));
    expectStep(r, plain, name + " state left behind " + std::to_string(i));
  }
  return settled;
}

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> fixtureGraphs() {
  std::vector<fs::path> out;
  for (const char* dir : {"graphs", "derivation"}) {
    auto files = graphFixtureFiles(fs::path(VORN_TESTDATA) / dir);
    out.insert(out.end(), files.begin(), files.end());
  }
  return out;
}

TEST(CachedStep, IsThePlainStepOnEveryFixtureGraph) {
  const auto graphs = fixtureGraphs();
  ASSERT_GT(graphs.size(), 10u);
  for (const auto& graph : graphs) {
    const GraphFixture g = parseGraphFixture(read(graph));
    EXPECT_TRUE(expectCachedStepsArePlain(g, startOf(g), graph.filename().string(), kFixtureBound));
    EXPECT_TRUE(expectCachedStepsArePlain(g, cached(g), graph.filename().string() + " all cached", kFixtureBound));
  }
}

TEST(CachedStep, AStateLeftBehindStepsAsAFreshOneOnEveryFixtureGraph) {
  for (const auto& graph : fixtureGraphs()) {
    const GraphFixture g = parseGraphFixture(read(graph));
    EXPECT_TRUE(expectStatesLeftBehindStepAsFresh(g, startOf(g), graph.filename().string(), kFixtureBound));
  }
}

// ---- Seeded random graphs ----

// A graph of a few modules with one to three versions each: exact, ranged, managed and
// property-held versions, scopes, optional and non-transitive entries, exclusions, parents,
// an imported and a global BOM, failing lookups and cycles. The start state may force a
// version, pick a strategy per module, keep optional dependencies and map what one module
// brings in to carry a global constraint on another.
struct RandomGraph {
  GraphFixture graph;
  Resolution start;
};

RandomGraph randomGraph(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto chance = [&](int in) { return pick(in) == 0; };
  const int modules = 5 + pick(10);
  std::vector<int> versions(modules);
  for (auto& v : versions) v = 1 + pick(3);
  auto module = [](int i) { return "org:m" + std::to_string(i); };
  auto version = [](int v) { return std::to_string(v) + ".0"; };
  auto anyModule = [&] { return pick(modules + 1); };  // one past the last has no project
  auto spec = [&](int m) -> std::string {
    switch (pick(6)) {
      case 0: return "[1.0,3.0)";
      case 1: return "[2.0,)";
      case 2: return "${v" + std::to_string(m % 3) + "}";
      case 3: return "";  // managed, or missing
      default: return version(1 + pick(m < modules ? versions[m] : 1));
    }
  };
  auto entry = [&](const char* what) {
    const int m = anyModule();
    std::string line = std::string("  ") + what + " " + module(m) + ":" + spec(m);
    static const char* scopes[] = {"compile", "compile", "compile", "runtime", "test", "provided"};
    line += std::string(" ") + scopes[pick(6)];
    if (chance(6)) line += " optional";
    if (chance(8)) line += " nontransitive";
    if (chance(8)) line += " exclude=" + module(anyModule());
    return line + "\n";
  };

  std::string t;
  for (int p = 0; p < 2; ++p) {
    t += "project org:parent" + std::to_string(p) + ":1.0\n";
    for (int k = 0; k < 3; ++k) t += "  property v" + std::to_string(k) + "=" + version(1 + pick(2)) + "\n";
    if (chance(2)) t += entry("manage");
  }
  t += "project org:bom:1.0\n";
  for (int k = 0; k < 3; ++k) t += entry("manage");
  for (int m = 0; m < modules; ++m) {
    for (int v = 1; v <= versions[m]; ++v) {
      t += "project " + module(m) + ":" + version(v) + "\n";
      if (chance(3)) t += "  parent org:parent" + std::to_string(pick(2)) + ":1.0\n";
      if (chance(5)) t += "  manage org:bom:1.0 import\n";
      if (chance(4)) t += entry("manage");
      const int deps = pick(4);
      for (int k = 0; k < deps; ++k) t += entry("dep");
    }
  }
  if (chance(4)) t += "fail " + module(pick(modules)) + ":" + version(1) + " no such version\n";
  const int roots = 1 + pick(3);
  for (int k = 0; k < roots; ++k) {
    const int m = pick(modules);
    t += "root " + module(m) + ":" + (chance(3) ? std::string("[1.0,)") : version(1 + pick(versions[m]))) + "\n";
  }
  if (chance(4)) t += "bom org:bom:1.0\n";

  RandomGraph out{parseGraphFixture(t), Resolution()};
  out.start = startOf(out.graph);
  if (chance(3)) {
    out.start = out.start.withForceVersions0({{moduleOf(module(pick(modules))), VersionConstraint::apply("1.0")}});
  }
  if (chance(2)) {
    const int strict = pick(modules);
    out.start = out.start.withReconciliation0(
        std::make_shared<const std::function<version::ConstraintReconciliation(const Module&)>>(
            [m = moduleOf(module(strict))](const Module& x) {
              return x == m ? version::ConstraintReconciliation::Strict : version::ConstraintReconciliation::SemVer;
            }));
  }
  if (chance(2)) {
    // What the carrier's version brings in carries a global constraint on the target.
    static const char* constraints[] = {"[1.0,2.0)", "[2.0,)", "1.0", "[1.0,)"};
    core::DependencyManagement::Map global;
    const std::string target = module(pick(modules));
    global.insert_or_assign(
        core::DependencyManagement::Key(core::Organization("org"), core::ModuleName(target.substr(4)),
                                        core::Type("jar"), core::Classifier("")),
        core::DependencyManagement::Values(core::Configuration(""), VersionConstraint::apply(constraints[pick(4)]),
                                           core::MinimizedExclusions::zero(), false, true));
    out.start = out.start.withMapDependencies(std::make_shared<const std::function<Dependency(const Dependency&)>>(
        [carrier = moduleOf(module(pick(modules))), carried = core::Overrides::apply(global)](const Dependency& d) {
          return d.module() == carrier ? d.withOverridesMap(carried) : d;
        }));
  }
  if (chance(3)) {
    out.start = out.start.withFilter(
        std::make_shared<const std::function<bool(const Dependency&)>>([](const Dependency&) { return true; }));
  }
  return out;
}

constexpr std::uint32_t kSeeds = 60;

TEST(CachedStep, IsThePlainStepOnSeededRandomGraphs) {
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    RandomGraph g = randomGraph(seed);
    (void)expectCachedStepsArePlain(g.graph, g.start, "seed " + std::to_string(seed), kRandomBound);
  }
}

TEST(CachedStep, AStateLeftBehindStepsAsAFreshOneOnSeededRandomGraphs) {
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    RandomGraph g = randomGraph(seed);
    (void)expectStatesLeftBehindStepAsFresh(g.graph, g.start, "seed " + std::to_string(seed), kRandomBound);
  }
}

}  // namespace
}  // namespace pelorand::resolution
