// Helpers of the view, error and rule tests: resolve a graph fixture text with the engine,
// draw the views of a resolution as text, and compare a text with a golden file (written
// instead when PELORAND_UPDATE_GOLDEN is set).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "pelorand/graph/conflict.h"
#include "pelorand/graph/dependency_tree.h"
#include "pelorand/graph/reverse_module_tree.h"
#include "pelorand/resolution/engine_test_support.h"
#include "pelorand/util/text/tree.h"

namespace pelorand::graph::viewstest {

// Slurps the stream buffer in one go, so line ends and a missing final newline reach the golden
// comparison as they are read. An empty file gives the empty text, as distinct from the throw for
// one that cannot be opened.
inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  // A missing fixture must fail its test, not read as an empty graph.
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The variable only has to exist: even an empty value turns comparing off and rewrites the golden,
// so such a run checks nothing here. The ASSERT leaves this helper alone, not the calling test,
// which is also why the function must return void.
inline void expectGolden(const std::filesystem::path& golden, const std::string& actual) {
  if (std::getenv("PELORAND_UPDATE_GOLDEN")) {
    std::ofstream(golden) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  EXPECT_EQ(actual, readFile(golden)) << golden;
}

// Builds the start state by hand, where `resolveFixture` leaves that to the engine helper, because
// the forced versions must be in it before the process runs. Modules are fetched from the
// fixture's own contract.
inline resolution::Resolution resolveText(const std::string& text,
                                          resolution::Resolution::ForceVersions forced = {}) {
  auto fixture = testing_support::parseGraphFixture(text);
  auto start = resolution::enginetest::startOf(fixture).withForceVersions0(std::move(forced));
  auto fetch = resolution::ResolutionProcess::fetch0(fixture.contract(), testing_support::acceptAll(), {});
  return resolution::ResolutionProcess::apply(start).run0(fetch, 200).unsafeRun(resolution::enginetest::pool());
}

inline resolution::Resolution resolveFixture(const testing_support::GraphFixture& fixture) {
  return resolution::enginetest::resolve(fixture);
}

// Flags are appended only when set, excluded before endorsed, so a plain dependency's line ends at
// the closing parenthesis.
inline std::string dependencyText(const DependencyTree::Node& n) {
  std::string out = testing_support::coordsOf(n.dependency()) + " (reconciled " +
                    n.reconciledVersionConstraint().asString() + ", retained " + n.retainedVersion0().repr() + ")";
  if (n.excluded()) out += " excluded";
  if (n.endorsed()) out += " endorsed";
  return out;
}

inline std::string dependencyTreeText(const resolution::Resolution& r, bool withExclusions) {
  util::Tree<DependencyTree::Node> tree(DependencyTree::apply(r, withExclusions),
                                        [](const DependencyTree::Node& n) { return n.children(); });
  return tree.render(dependencyText);
}

// The node's own module is the one asking. With org:a retained at 1.0 that depends on org:b with
// constraint 1.2, the line reads "org:a:1.0 wants org:b:1.2".
inline std::string reverseText(const ReverseModuleTree::Node& n) {
  std::string out = n.module().repr() + ":" + n.retainedVersion0().repr() + " wants " + n.dependsOnModule().repr() +
                    ":" + n.dependsOnVersionConstraint().asString();
  if (n.excludedDependsOn()) out += " excluded";
  if (n.endorsedDependsOn()) out += " endorsed";
  return out;
}

// Children are the dependees, so going deeper in the drawing means going from a module towards
// whatever asked for it.
inline std::string reverseTreesText(const std::vector<ReverseModuleTree::Node>& roots) {
  util::Tree<ReverseModuleTree::Node> tree(roots, [](const ReverseModuleTree::Node& n) { return n.dependees(); });
  return tree.render(reverseText);
}

}  // namespace pelorand::graph::viewstest
