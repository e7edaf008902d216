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
#include "testing/temp_dir.h"

namespace testing_support {

inline void expectGolden(const std::filesystem::path& golden, const std::string& actual) {
  if (std::getenv("PELORAND_UPDATE_GOLDEN")) {
    std::ofstream(golden) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  EXPECT_EQ(actual, readFile(golden)) << golden;
}

inline pelorand::resolution::Resolution resolveText(const std::string& text,
                                                    pelorand::resolution::Resolution::ForceVersions forced = {}) {
  auto fixture = parseGraphFixture(text);
  auto start = startOf(fixture).withForceVersions0(std::move(forced));
  auto fetch = pelorand::resolution::ResolutionProcess::fetch0(fixture.contract(), acceptAll(), {});
  return pelorand::resolution::ResolutionProcess::apply(start).run0(fetch, 200).unsafeRun(pool());
}

inline pelorand::resolution::Resolution resolveFixture(const GraphFixture& fixture) { return resolve(fixture); }

inline std::string dependencyText(const pelorand::graph::DependencyTree::Node& n) {
  std::string out = coordsOf(n.dependency()) + " (reconciled " + n.reconciledVersionConstraint().asString() +
                    ", retained " + n.retainedVersion0().repr() + ")";
  if (n.excluded()) out += " excluded";
  if (n.endorsed()) out += " endorsed";
  return out;
}

inline std::string dependencyTreeText(const pelorand::resolution::Resolution& r, bool withExclusions) {
  pelorand::util::Tree<pelorand::graph::DependencyTree::Node> tree(
      pelorand::graph::DependencyTree::apply(r, withExclusions),
      [](const pelorand::graph::DependencyTree::Node& n) { return n.children(); });
  return tree.render(dependencyText);
}

inline std::string reverseText(const pelorand::graph::ReverseModuleTree::Node& n) {
  std::string out = n.module().repr() + ":" + n.retainedVersion0().repr() + " wants " + n.dependsOnModule().repr() +
                    ":" + n.dependsOnVersionConstraint().asString();
  if (n.excludedDependsOn()) out += " excluded";
  if (n.endorsedDependsOn()) out += " endorsed";
  return out;
}

inline std::string reverseTreesText(const std::vector<pelorand::graph::ReverseModuleTree::Node>& roots) {
  pelorand::util::Tree<pelorand::graph::ReverseModuleTree::Node> tree(
      roots, [](const pelorand::graph::ReverseModuleTree::Node& n) { return n.dependees(); });
  return tree.render(reverseText);
}

}  // namespace testing_support
