// The dependency tree, reverse module tree and conflict views over resolutions the engine
// computes from small graph fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "pelorand/graph/views_test_support.h"
#include "testing/record_contract.h"

namespace pelorand::graph {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using core::Module;
using testing_support::moduleOf;
using version::Version;
using version::VersionConstraint;

// The engine's graph fixtures, drawn here as views.
const fs::path kGraphs = fs::path(VORN_SOURCE_DIR) / "pelorand/resolution/testdata/graphs";

// Marks projects of the fixture as relocated (a Maven relocation: one dependency).
testing_support::GraphFixture withRelocated(testing_support::GraphFixture fixture,
                                            const std::vector<std::string>& coords) {
  // Only the first repository is looked at, so the fixture must have at least one, and projects
  // held by later repositories keep their flag.
  auto& repo = *fixture.repositories.front();
  for (const auto& p : repo.projects()) {
    // The coordinates are matched as whole strings of organization, name and version: "org:b:1.0"
    // marks that one project and leaves org:b:2.0 alone. An entry that matches no project is
    // passed over silently.
    const std::string c = p.module().repr() + ":" + p.version0().repr();
    if (std::find(coords.begin(), coords.end(), c) == coords.end()) continue;
    // The flag is set on a copy of the project's fields, and a new Project with the same
    // coordinates is added from it.
    auto f = p.fields();
    f.relocated = true;
    repo.add(core::Project(std::move(f)));
  }
  return fixture;
}

// A view that throws becomes part of the text instead of ending the test, so a golden file can pin
// down the failure message and the sections after it are still produced. A body that throws "x"
// under the title "conflicts" gives "conflicts:", then "failed: x", then the closing blank line.
std::string section(const std::string& title, const std::function<std::string()>& body) {
  std::string out = title + ":\n";
  try {
    out += body();
  } catch (const std::exception& e) {
    out += std::string("failed: ") + e.what();
  }
  return out + "\n\n";
}

// The record text and the drawn tree are joined without a separator because repr starts with a
// line break of its own. Plain colours are asked for explicitly, which keeps the golden text
// independent of the environment the test runs in.
std::string conflictsText(const resolution::Resolution& r, bool withExclusions, bool semVer) {
  std::string out;
  for (const auto& c : Conflict::conflicted(r, withExclusions, semVer)) {
    out += c.conflict().toString() + c.repr(util::Print::Colors::plain()) + "\n";
  }
  return out;
}

// Each graph is resolved once and all five views are drawn from that one resolution, so a
// difference between two sections comes from the views and not from a second run of the engine.
TEST(GraphViews, EngineFixturesMatchTheirGoldenViews) {
  const fs::path& dir = kGraphs;
  // Stops with the absolute path when the fixtures are not found, which usually means a wrong
  // source directory.
  ASSERT_TRUE(fs::is_directory(dir)) << fs::absolute(dir);
  const std::vector<fs::path> graphs = testing_support::graphFixtureFiles(dir);
  // Without this check an empty directory would let the loop run zero times and the test pass
  // having compared nothing.
  ASSERT_FALSE(graphs.empty());
  for (const auto& graph : graphs) {
    SCOPED_TRACE(graph.filename().string());
    const auto r = resolveText(readFile(graph));
    std::string text;
    text += section("dependency tree", [&] { return dependencyTreeText(r, false); });
    text += section("with exclusions", [&] { return dependencyTreeText(r, true); });
    // With no roots given, the trees are those of the modules in the resolution's minimized
    // dependencies.
    text += section("reverse trees", [&] { return reverseTreesText(ReverseModuleTree::apply(r, std::nullopt, false)); });
    text += section("conflicts", [&] { return conflictsText(r, false, false); });
    text += section("conflicts, semantic versioning", [&] { return conflictsText(r, false, true); });
    // The golden file takes the graph's name with another extension: conflict.graph is compared
    // with conflict.views.
    expectGolden(fs::path(VORN_TESTDATA) / graph.filename().replace_extension(".views"), text);
  }
}

// A default resolution has no root dependencies, so both walks start from nothing and must return
// empty lists instead of throwing.
TEST(DependencyTree, EmptyRootsGiveAnEmptyForest) {
  EXPECT_TRUE(DependencyTree::apply(resolution::Resolution(), false).empty());
  EXPECT_TRUE(ReverseModuleTree::apply(resolution::Resolution(), std::nullopt, false).empty());
}

// Two requests for c meet here: b wants 1.0 and a root wants 2.0, which wins. The node under b
// must still say 1.0 as its request, while its reconciled constraint, retained version and
// children come from 2.0. The two projects of c have different dependencies, so the child shows
// which one was read: d for 2.0, e for 1.0.
TEST(DependencyTree, ChildKeepsItsConstraintAndShowsTheReconciledProject) {
  const auto r = resolveText(
      "project org:a:1.0\n  dep org:b:1.0\n"
      "project org:b:1.0\n  dep org:c:1.0\n"
      "project org:c:1.0\n  dep org:e:1.0\n"
      "project org:c:2.0\n  dep org:d:1.0\n"
      "project org:d:1.0\nproject org:e:1.0\n"
      "root org:a:1.0\nroot org:c:2.0\n");
  auto forest = DependencyTree::apply(r, false);
  ASSERT_EQ(forest.size(), 2u);
  auto b = forest[0].children();
  ASSERT_EQ(b.size(), 1u);
  auto c = b[0].children();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].dependency().versionConstraint().asString(), "1.0");
  EXPECT_EQ(c[0].reconciledVersionConstraint().asString(), "2.0");
  EXPECT_EQ(c[0].retainedVersion0().repr(), "2.0");
  // Were the children read from the project of the wanted version, this would be e.
  auto below = c[0].children();
  ASSERT_EQ(below.size(), 1u);
  EXPECT_EQ(testing_support::coordsOf(below[0].dependency()), "org:d:1.0");

  // In a clean resolution, a module it never reconciled cannot be relocated.
  DependencyTree::Node stranger(testing_support::dependencyOf("org:zzz:9.9"), false, false, r, false);
  // The node was built outside the try block on purpose: construction does not look the module up,
  // only the first dependency() call does, and that is where the exception has to come from.
  try {
    (void)stranger.dependency();
    // Reached only if nothing was thrown; without it a missing exception would go unnoticed.
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot find org:zzz in reconciled versions");
  }
}

// The fallbacks are the node's own wanted constraint for the reconciled one and a version with
// empty text for the retained one, so callers get values to print instead of an exception.
TEST(DependencyTree, UnreconciledAndUnretainedModulesFallBack) {
  // The two ranges of x do not meet: x gets no reconciled and no retained version.
  const auto r = resolveText(readFile(kGraphs / "conflict.graph"));
  // Checks the premise: if the fixture resolved without a conflict, x would have real versions and
  // the fallbacks would not be exercised.
  ASSERT_FALSE(r.conflicts().empty());
  auto x = DependencyTree::apply(r, false)[0].children();
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0].reconciledVersionConstraint().asString(), "[1.0,2.0)");
  EXPECT_EQ(x[0].retainedVersion0().repr(), "");
}

// The exclusion is written on a's dependency on b, so it takes effect one level further down, on
// the x that b brings in. The tree without exclusions leaves x out, the other one lists it after
// the kept children and marks it.
TEST(DependencyTree, ExcludedChildrenOnlyWithExclusionsAndWithoutChildren) {
  const auto r = resolveText(
      "project org:a:1.0\n  dep org:b:1.0 compile exclude=org:x\n"
      "project org:b:1.0\n  dep org:x:1.0\n  dep org:y:1.0\n"
      "project org:x:1.0\n  dep org:z:1.0\nproject org:y:1.0\nproject org:z:1.0\n"
      "root org:a:1.0\n");
  // Turns nodes into text so that order, versions and the excluded mark are compared in one go.
  auto names = [](const std::vector<DependencyTree::Node>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(dependencyText(n));
    return out;
  };
  // The indexes walk down the tree: [0] is the root a, children()[0] is b, and the last call gives
  // what b brings in.
  auto plain = DependencyTree::apply(r, false)[0].children()[0].children();
  EXPECT_EQ(names(plain), std::vector<std::string>{"org:y:1.0 (reconciled 1.0, retained 1.0)"});
  auto shown = DependencyTree::apply(r, true)[0].children()[0].children();
  // x was kept out of the resolution, so its retained version is empty, while its reconciled
  // constraint falls back to the 1.0 that b asked for.
  ASSERT_EQ(names(shown), (std::vector<std::string>{"org:y:1.0 (reconciled 1.0, retained 1.0)",
                                                    "org:x:1.0 (reconciled 1.0, retained ) excluded"}));
  // The project x:1.0 does depend on z, so an empty list here shows that an excluded node is not
  // expanded.
  EXPECT_TRUE(shown[1].children().empty());
}

// Each case resolves the same chain a, b, c, d with some projects marked as relocated, then looks
// at the single child of a. A relocated project is replaced by its one dependency: marking b shows
// c, marking b and c shows d. As soon as the resolution has a conflict or an error the child stays
// b, whatever is marked.
TEST(DependencyTree, RelocationsAreFollowedOnlyInACleanResolution) {
  const std::string chain =
      "project org:a:1.0\n  dep org:b:1.0\n"
      "project org:b:1.0\n  dep org:c:1.0\n"
      "project org:c:1.0\n  dep org:d:1.0\n"
      "project org:d:1.0\n";
  struct Case {
    std::string name;
    std::string extra;
    std::vector<std::string> relocated;
    // Coordinates expected from dependency() on a's child, after relocation.
    std::string shownBelowA;
  };
  const std::vector<Case> cases = {
      {"no relocation", "", {}, "org:b:1.0"},
      {"one relocation", "", {"org:b:1.0"}, "org:c:1.0"},
      {"a chain of relocations", "", {"org:b:1.0", "org:c:1.0"}, "org:d:1.0"},
      // Two ranges of q that do not meet leave the resolution in conflict.
      {"a resolution with conflicts", "root org:q:[1.0,2.0)\nroot org:q:[3.0,4.0)\nproject org:q:1.5\n",
       {"org:b:1.0", "org:c:1.0"}, "org:b:1.0"},
      // A root no repository has leaves the resolution with an error.
      {"a resolution with errors", "root org:nowhere:1.0\n", {"org:b:1.0", "org:c:1.0"}, "org:b:1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The root a is written before the extra lines, so it stays the first root and the first tree
    // of the forest even when a case adds roots of its own.
    auto fixture = withRelocated(testing_support::parseGraphFixture(chain + "root org:a:1.0\n" + c.extra), c.relocated);
    const auto r = resolveFixture(fixture);
    // Confirms that the unknown root really left an error behind; otherwise b would be expected
    // for the wrong reason.
    if (c.name == "a resolution with errors") {
      ASSERT_FALSE(r.errors0().empty());
    }
    auto a = DependencyTree::apply(r, false)[0];
    auto children = a.children();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(testing_support::coordsOf(children[0].dependency()), c.shownBelowA);
    // Relocation changes only what dependency() returns; the request as first written stays
    // readable in every case.
    EXPECT_EQ(testing_support::coordsOf(children[0].initialDependency()), "org:b:1.0");
  }
}

// Guards against an endless loop: following relocations without remembering the modules already
// met would go round between b and c forever inside a single dependency() call.
TEST(DependencyTree, RelocationCycleStopsAtTheFirstRepeat) {
  // b relocates to c and c back to b: the chain stops at c, before b comes round again.
  auto fixture = withRelocated(testing_support::parseGraphFixture("project org:a:1.0\n  dep org:b:1.0\n"
                                                                  "project org:b:1.0\n  dep org:c:1.0\n"
                                                                  "project org:c:1.0\n  dep org:b:1.0\n"
                                                                  "root org:a:1.0\n"),
                               {"org:b:1.0", "org:c:1.0"});
  const auto r = resolveFixture(fixture);
  auto children = DependencyTree::apply(r, false)[0].children();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(testing_support::coordsOf(children[0].dependency()), "org:c:1.0");
}

// Keeps the order of dependees(), so the comparisons below check the order as well as the
// contents.
std::vector<std::string> dependeeTexts(const ReverseModuleTree::Node& n) {
  std::vector<std::string> out;
  for (const auto& d : n.dependees()) out.push_back(reverseText(d));
  return out;
}

// The roots ask for x three times, as 1.0, 2.0 and 1.0 again, and the repeat is dropped. In these
// entries x stands as its own dependee, shown with its retained version 2.0. The dependees proper
// follow by module, b, m, z, although the roots list them as z, m, b.
TEST(ReverseModuleTree, RootRequestsComeFirstAndDependeesAreSorted) {
  const auto r = resolveText(
      "project org:z:1.0\n  dep org:x:1.5\n"
      "project org:m:1.0\n  dep org:x:1.5\n  dep org:x:[1.0,3.0)\n"
      "project org:b:1.0\n  dep org:x:1.5\n"
      "project org:x:1.0\nproject org:x:1.5\nproject org:x:2.0\n"
      "root org:x:1.0\nroot org:z:1.0\nroot org:x:2.0\nroot org:m:1.0\nroot org:b:1.0\nroot org:x:1.0\n");
  auto trees = ReverseModuleTree::apply(r, std::vector<Module>{moduleOf("org:x"), moduleOf("org:nowhere")}, false);
  ASSERT_EQ(trees.size(), 1u);  // a module the walk never reached has no tree
  EXPECT_EQ(dependeeTexts(trees[0]), (std::vector<std::string>{
                                         "org:x:2.0 wants org:x:1.0",
                                         "org:x:2.0 wants org:x:2.0",
                                         "org:b:1.0 wants org:x:1.5",
                                         // equal keys keep the order the walk met them in
                                         "org:m:1.0 wants org:x:[1.0,3.0)",
                                         "org:m:1.0 wants org:x:1.5",
                                         "org:z:1.0 wants org:x:1.5",
                                     }));
  // Nodes made for root requests carry empty dependee and root tables, so the tree ends at them.
  for (const auto& d : trees[0].dependeesFromRoot()) EXPECT_TRUE(d.dependees().empty());
}

// Here a leads back to itself through b and c. The forest below a is infinitely deep, so the build
// finishes only because it skips nodes equal to ones already taken. The edge that closes the cycle
// must still be recorded, which is why c appears among the dependees of a next to the root's own
// request.
TEST(ReverseModuleTree, CyclesEndTheWalk) {
  const auto r = resolveText(readFile(kGraphs / "cycle.graph"));
  auto trees = ReverseModuleTree::apply(r, std::vector<Module>{moduleOf("org:a"), moduleOf("org:c")}, false);
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(dependeeTexts(trees[0]),
            (std::vector<std::string>{"org:a:1.0 wants org:a:1.0", "org:c:1.0 wants org:a:1.0"}));
  EXPECT_EQ(dependeeTexts(trees[1]), std::vector<std::string>{"org:b:1.0 wants org:c:1.0"});
}

// Chains of diamonds: level i has two modules that both need both modules of level i + 1.
std::string diamondChain(int levels) {
  std::string text;
  // The number of paths doubles with each level while the number of modules grows by two. Twelve
  // levels give 24 modules, but 2 * 2^11 = 4096 paths lead from the roots to the last level, so a
  // walk that expanded every path would be easy to tell from one that expands each node once.
  for (int i = 0; i < levels; ++i) {
    for (const char* side : {"l", "r"}) {
      text += "project org:" + std::string(side) + std::to_string(i) + ":1.0\n";
      // The last level gets no dependencies, since the level after it has no projects.
      if (i + 1 < levels) {
        text += "  dep org:l" + std::to_string(i + 1) + ":1.0\n";
        text += "  dep org:r" + std::to_string(i + 1) + ":1.0\n";
      }
    }
  }
  return text + "root org:l0:1.0\nroot org:r0:1.0\n";
}

TEST(ReverseModuleTree, EachDistinctNodeIsProcessedOnce) {
  const auto r = resolveText(diamondChain(12));
  // The distinct dependency tree nodes, by a plain walk.
  std::unordered_set<DependencyTree::Node> seen;
  std::deque<DependencyTree::Node> queue;
  for (const auto& n : DependencyTree::apply(r, false)) queue.push_back(n);
  while (!queue.empty()) {
    auto n = queue.front();
    queue.pop_front();
    // Only a node not met before has its children queued, which bounds this walk just as the set
    // of taken nodes bounds the build.
    if (!seen.insert(n).second) continue;
    for (const auto& c : n.children()) queue.push_back(c);
  }
  auto trees = ReverseModuleTree::apply(r, std::nullopt, false);
  // Has to be read before the next apply call, because every build on this thread overwrites the
  // counter.
  EXPECT_EQ(ReverseModuleTree::lastBuildProcessed(), seen.size());
  // Twelve levels of two modules each, all of them reached from the two roots.
  EXPECT_EQ(trees.size(), 24u);
  // Levels count from 0, so l11 is on the last one and its dependees are the two modules of level
  // 10.
  auto deepest = ReverseModuleTree::apply(r, std::vector<Module>{moduleOf("org:l11")}, false);
  ASSERT_EQ(deepest.size(), 1u);
  EXPECT_EQ(dependeeTexts(deepest[0]),
            (std::vector<std::string>{"org:l10:1.0 wants org:l11:1.0", "org:r10:1.0 wants org:l11:1.0"}));
}

// Every build allocates its own tables, so equality between the two results cannot rest on
// comparing pointers alone; it has to reach the contents.
TEST(ReverseModuleTree, NodesOfOneBuildShareTheirTables) {
  const auto r = resolveText(readFile(kGraphs / "diamond.graph"));
  auto first = ReverseModuleTree::apply(r, std::vector<Module>{moduleOf("org:d")}, false);
  auto second = ReverseModuleTree::apply(r, std::vector<Module>{moduleOf("org:d")}, false);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  // Two builds give equal tables, so equal nodes with equal hashes.
  EXPECT_EQ(first[0], second[0]);
  EXPECT_EQ(first[0].hashCode(), second[0].hashCode());
  EXPECT_EQ(first[0].dependees(), second[0].dependees());
  EXPECT_NE(first[0].dependees()[0], first[0]);
}

// Wanted and retained are compared by three rules. Identical text is compatible, with either flag.
// An interval accepts the versions inside it, so [1.0,2.0) takes 1.5 but not its open end 2.0, and
// semantic versioning does not widen it. Semantic versioning accepts a plain version that agrees
// in the first two items: 1.2.3 goes with 1.2.9 but not with 1.3.0, and 1 does not go with 1.5.
TEST(Conflict, CompatibilityTable) {
  struct Case {
    std::string wanted;
    std::string retained;
    bool semVer;
    bool compatible;
  };
  const std::vector<Case> cases = {
      {"1.2.3", "1.2.3", false, true},     {"1.2.3", "1.2.3", true, true},
      {"1.2.3", "1.2.9", false, false},    {"1.2.3", "1.2.9", true, true},
      {"1.2.3", "1.3.0", true, false},     {"1.2.3", "1.3.0", false, false},
      {"[1.0,2.0)", "1.5", false, true},   {"[1.0,2.0)", "2.0", false, false},
      {"[1.0,2.0)", "2.0", true, false},   {"[1.0,2.0)", "[1.0,2.0)", false, true},
      {"1", "1.5", true, false},           {"1", "1", true, true},
      {"1.0", "1", false, false},          {"latest.release", "1.0", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted + " / " + c.retained + (c.semVer ? " semVer" : ""));
    EXPECT_EQ(Conflict::compatible(VersionConstraint(c.wanted), Version(c.retained), c.semVer), c.compatible);
  }
}

// The smallest graph with a conflict: app wants lib 1.0, while a root asks for lib 2.0 directly
// and so decides the retained version.
const char* kAppAndLib =
    "project org.b:app:1.0\n  dep org.a:lib:1.0\n"
    "project org.a:lib:1.0\nproject org.a:lib:2.0\n"
    "root org.b:app:1.0\nroot org.a:lib:2.0\n";

TEST(Conflict, TheFourLineExample) {
  const auto r = resolveText(kAppAndLib);
  auto conflicts = Conflict::conflicted(r, false, false);
  // Two requests reach lib, but the root's own is met by the retained 2.0, which leaves app's
  // request for 1.0 as the only conflict.
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].repr(util::Print::Colors::plain()),
            "\norg.a:lib:2.0 (1.0 wanted)\n"
            "\u2514\u2500 org.b:app:1.0 wants org.a:lib:1.0\n"
            "   \u2514\u2500 org.b:app:1.0");
  // Apart from the escape codes the text equals the plain one. Red is put around the retained
  // version and around the unmet request, and each is reset before the line ends so the colour
  // does not run on.
  EXPECT_EQ(conflicts[0].repr(util::Print::Colors::ansi()),
            "\norg.a:lib:\x1b[31m2.0\x1b[0m (1.0 wanted)\n"
            "\u2514\u2500 org.b:app:1.0 \x1b[31mwants org.a:lib:1.0\x1b[0m\n"
            "   \u2514\u2500 org.b:app:1.0");
  // Both constraints are 1.0 here because app is itself the module that asks for lib.
  EXPECT_EQ(conflicts[0].conflict(),
            Conflict(moduleOf("org.a:lib"), Version("2.0"), VersionConstraint("1.0"), false, moduleOf("org.b:app"),
                     VersionConstraint("1.0")));
  EXPECT_EQ(conflicts[0].conflict().toString(),
            "Conflict(org.a:lib, Version(2.0), VersionConstraint.Lazy(1.0, VersionInterval(None, None, false, false), "
            "Some(Version(1.0)), None), false, org.b:app, VersionConstraint.Lazy(1.0, VersionInterval(None, None, "
            "false, false), Some(Version(1.0)), None))");
  // Under semantic versioning 1.0 and 2.0 still differ in their first two items.
  EXPECT_EQ(Conflict::conflicted(r, false, true).size(), 1u);
}

// Calling repr() without colours makes it consult the environment on each call, so the same
// conflict can give both texts within one process.
TEST(Conflict, TextFollowsTheColouredOutputSetting) {
  const auto conflicts = Conflict::conflicted(resolveText(kAppAndLib), false, false);
  ASSERT_EQ(conflicts.size(), 1u);
  // Each variable is in force for one call only and removed before the next is set, so neither
  // result depends on how the two would rank against each other. The checks come after both are
  // removed.
  setenv("INSIDE_EMACS", "1", 1);
  const std::string off = conflicts[0].repr();
  unsetenv("INSIDE_EMACS");
  setenv("PELORAND_PROGRESS", "enable", 1);
  const std::string on = conflicts[0].repr();
  unsetenv("PELORAND_PROGRESS");
  EXPECT_EQ(off.find('\x1b'), std::string::npos);
  EXPECT_EQ(off, conflicts[0].repr(util::Print::Colors::plain()));
  EXPECT_EQ(on, conflicts[0].repr(util::Print::Colors::ansi()));
}

TEST(Conflict, WhichRequestsAreConflicts) {
  // Everything satisfied.
  EXPECT_TRUE(Conflict::conflicted(resolveText("project org:a:1.0\n  dep org:b:1.0\nproject org:b:1.0\n"
                                               "root org:a:1.0\n"),
                                   true, false)
                  .empty());
  // A root asking for a version below what another dependee pulled in: the dependee is
  // the module itself.
  auto rootConflict = Conflict::conflicted(resolveText("project org:a:1.0\n  dep org:b:2.0\n"
                                                       "project org:b:1.0\nproject org:b:2.0\n"
                                                       "root org:a:1.0\nroot org:b:1.0\n"),
                                           false, false);
  // The request of a for b 2.0 matches what was retained, so just the root's request for 1.0 is
  // left.
  ASSERT_EQ(rootConflict.size(), 1u);
  EXPECT_EQ(rootConflict[0].conflict().dependeeModule(), rootConflict[0].conflict().module());
  EXPECT_EQ(rootConflict[0].conflict().wantedVersionConstraint().asString(), "1.0");

  // An excluded edge is shown among the dependees but is never a conflict.
  const auto excluded = resolveText(
      "project org:a:1.0\n  dep org:b:1.0 compile exclude=org:x\n"
      "project org:b:1.0\n  dep org:x:1.0\n"
      "project org:x:1.0\nproject org:x:2.0\n"
      "root org:a:1.0\nroot org:x:2.0\n");
  // The flag is needed to see the edge at all, since a tree without exclusions does not contain x
  // below b.
  auto x = ReverseModuleTree::apply(excluded, std::vector<Module>{moduleOf("org:x")}, true);
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(dependeeTexts(x[0]),
            (std::vector<std::string>{"org:x:2.0 wants org:x:2.0", "org:b:1.0 wants org:x:1.0 excluded"}));
  // The request for 1.0 against the retained 2.0 would count as a conflict if the edge were not
  // excluded, so the empty result is due to the exclusion alone.
  EXPECT_TRUE(Conflict::conflicted(excluded, true, false).empty());
}

}  // namespace
}  // namespace pelorand::graph

// Samples for the record contract. Every entry of changed() differs from base() in exactly one
// constructor argument, in the order of the arguments, so a field left out of the record's
// comparison can be traced to its sample. A new field needs a new entry here.
template <>
struct testing_support::RecordSamples<pelorand::graph::Conflict> {
  using C = pelorand::graph::Conflict;
  // The defaults are the base sample; a changed one spells out the arguments up to the one it
  // alters.
  static C make(std::string module = "org:lib", std::string version = "2.0", std::string wanted = "1.0",
                bool excluded = false, std::string dependee = "org:app", std::string dependeeWanted = "1.0") {
    return C(testing_support::moduleOf(module), pelorand::version::Version(version),
             pelorand::version::VersionConstraint(wanted), excluded, testing_support::moduleOf(dependee),
             pelorand::version::VersionConstraint(dependeeWanted));
  }
  static C base() { return make(); }
  static std::vector<C> changed() {
    return {make("org:other"),
            make("org:lib", "2.1"),
            make("org:lib", "2.0", "1.1"),
            make("org:lib", "2.0", "1.0", true),
            make("org:lib", "2.0", "1.0", false, "org:other"),
            make("org:lib", "2.0", "1.0", false, "org:app", "1.1")};
  }
};

namespace testing_support {
namespace {

using pelorand::graph::DependencyTree;
using pelorand::graph::ReverseModuleTree;
using pelorand::version::Version;
using pelorand::version::VersionConstraint;

// One resolution for every sample: a resolution's hash is that of its state's identity.
const pelorand::resolution::Resolution& sampleResolution() {
  // Resolved on the first call and then kept for the rest of the run.
  static const pelorand::resolution::Resolution r = resolveText("project org:a:1.0\nroot org:a:1.0\n");
  return r;
}

// Takes the hash from the caller, whereas a real build computes it from the map. The sample maker
// must therefore pass matching hashes for equal maps itself.
template <class Map>
std::shared_ptr<const ReverseModuleTree::Shared<Map>> table(Map map, std::int32_t hash) {
  return std::make_shared<const ReverseModuleTree::Shared<Map>>(ReverseModuleTree::Shared<Map>{std::move(map), hash});
}

// Named fields let each changed sample state the one part it alters with a designated initializer.
// The last three do not become fields of the node but names inside its tables.
struct ReverseNodeParts {
  std::string module = "org:lib";
  std::string reconciled = "2.0";
  std::string retained = "2.0";
  std::string dependsOn = "org:app";
  std::string dependsOnConstraint = "1.0";
  std::string dependsOnRetained = "1.0";
  bool excluded = false;
  bool endorsed = false;
  std::string dependee = "org:app";
  std::string versionOf = "org:lib";
  std::string root = "org:app";
};

ReverseModuleTree::Node reverseNode(const ReverseNodeParts& p) {
  using RMT = ReverseModuleTree;
  // versionOf is the key of both this table and the next one, so changing it alters two tables at
  // once.
  RMT::DependeeMap dependees{{moduleOf(p.versionOf), {RMT::Dependee{moduleOf(p.dependee), VersionConstraint("1.0")}}}};
  RMT::VersionMap versions{{moduleOf(p.versionOf), {VersionConstraint("2.0"), Version("2.0")}}};
  RMT::RootMap roots{{moduleOf(p.root), {VersionConstraint("1.0")}}};
  // The kept hashes stand for the tables' contents: equal tables keep equal ones.
  const auto hash = static_cast<std::int32_t>(std::hash<std::string>()(p.dependee + p.versionOf + p.root));
  return RMT::Node(moduleOf(p.module), VersionConstraint(p.reconciled), Version(p.retained), moduleOf(p.dependsOn),
                   VersionConstraint(p.dependsOnConstraint), Version(p.dependsOnRetained), p.excluded, p.endorsed,
                   table(std::move(dependees), hash), table(std::move(versions), hash + 1),
                   table(std::move(roots), hash + 2));
}

}  // namespace

template <>
struct RecordSamples<DependencyTree::Node> {
  using N = DependencyTree::Node;
  static N base() { return N(dependencyOf("org:a:1.0"), false, false, sampleResolution(), false); }
  // One sample for each of the record's five fields, in their order. The remembered relocation is
  // not a record field, so it needs no sample: having called dependency() makes no difference to
  // equality.
  static std::vector<N> changed() {
    return {N(dependencyOf("org:a:1.1"), false, false, sampleResolution(), false),
            N(dependencyOf("org:a:1.0"), true, false, sampleResolution(), false),
            N(dependencyOf("org:a:1.0"), false, true, sampleResolution(), false),
            N(dependencyOf("org:a:1.0"), false, false, pelorand::resolution::Resolution(), false),
            N(dependencyOf("org:a:1.0"), false, false, sampleResolution(), true)};
  }
};

template <>
struct RecordSamples<ReverseModuleTree::Node> {
  static ReverseModuleTree::Node base() { return reverseNode({}); }
  // Eight samples alter the node's own fields and the last three reach into the shared tables,
  // which shows that the tables take part in the comparison too.
  static std::vector<ReverseModuleTree::Node> changed() {
    return {reverseNode({.module = "org:other"}),
            reverseNode({.reconciled = "2.1"}),
            reverseNode({.retained = "2.1"}),
            reverseNode({.dependsOn = "org:other"}),
            reverseNode({.dependsOnConstraint = "1.1"}),
            reverseNode({.dependsOnRetained = "1.1"}),
            reverseNode({.excluded = true}),
            reverseNode({.endorsed = true}),
            reverseNode({.dependee = "org:other"}),
            reverseNode({.versionOf = "org:other"}),
            reverseNode({.root = "org:other"})};
  }
};

template <>
struct RecordSamples<ReverseModuleTree::Dependee> {
  using D = ReverseModuleTree::Dependee;
  static D base() { return D{moduleOf("org:app"), VersionConstraint("1.0")}; }
  // The two flags are left at false when omitted, so the last entry has to spell out excluded in
  // order to reach endorsed.
  static std::vector<D> changed() {
    return {D{moduleOf("org:other"), VersionConstraint("1.0")}, D{moduleOf("org:app"), VersionConstraint("1.1")},
            D{moduleOf("org:app"), VersionConstraint("1.0"), true},
            D{moduleOf("org:app"), VersionConstraint("1.0"), false, true}};
  }
};

// The views' records show their fields separated by "," alone, modules by their coordinates.
TEST(GraphRecords, TextForms) {
  // The texts of constraints and versions are taken from the types themselves, so this test pins
  // only the layout around them and need not change when theirs does.
  const std::string c1 = VersionConstraint("1.0").toString();
  const std::string c2 = VersionConstraint("2.0").toString();
  const std::string v1 = Version("1.0").toString();
  const std::string v2 = Version("2.0").toString();
  EXPECT_EQ(RecordSamples<ReverseModuleTree::Dependee>::base().toString(), "(org:app," + c1 + ",false,false)");
  // The tables are written out in full, not as references. Each holds a single key, so the order
  // in which a hash map is iterated cannot alter the expected text.
  EXPECT_EQ(RecordSamples<ReverseModuleTree::Node>::base().toString(),
            "Node(org:lib," + c2 + "," + v2 + ",org:app," + c1 + "," + v1 + ",false,false,Map(org:lib -> List((org:app," +
                c1 + ",false,false))),Map(org:lib -> (" + c2 + "," + v2 + ")),Map(org:app -> List(" + c1 + ")))");
  const auto& r = sampleResolution();
  EXPECT_EQ(RecordSamples<DependencyTree::Node>::base().toString(),
            "Node(" + dependencyOf("org:a:1.0").toString() + ",false,false," + r.toString() + ",false)");
}

using ConflictRecords = ::testing::Types<pelorand::graph::Conflict, DependencyTree::Node, ReverseModuleTree::Node,
                                         ReverseModuleTree::Dependee>;
// Runs the whole contract for each listed type. It stands after the sample specializations because
// they must be declared before the suite first uses them; a type added to the list needs samples
// too.
INSTANTIATE_TYPED_TEST_SUITE_P(Graph, RecordContract, ConflictRecords);
}  // namespace testing_support
