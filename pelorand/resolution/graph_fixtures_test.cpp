// Small graphs, each a text file beside its expected result under testdata/graphs: the
// dependencies in classpath order, the number of conflicts when there are any, and every
// error of the finished resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "pelorand/resolution/derivation_calls.h"
#include "pelorand/resolution/engine_test_support.h"
#include "testing/temp_dir.h"

namespace pelorand::resolution {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string describe(const Resolution& done) {
  std::string out;
  try {
    for (const auto& c : coordsOf(done.orderedDependencies())) out += c + "\n";
  } catch (const std::runtime_error& e) {
    // A conflict leaves modules without a reconciled version; the view says so.
    out += std::string("failed: ") + e.what() + "\n";
  }
  if (!done.conflicts().empty()) out += "conflicts: " + std::to_string(done.conflicts().size()) + "\n";
  std::vector<std::string> errors;
  for (const auto& [k, messages] : done.errors0()) {
    for (const auto& m : messages) errors.push_back("error " + keyText(k) + ": " + m);
  }
  std::sort(errors.begin(), errors.end());
  for (const auto& e : errors) out += e + "\n";
  return out;
}

TEST(GraphFixtures, ResolveToTheirExpectedResults) {
  const fs::path dir = fs::path(VORN_TESTDATA) / "graphs";
  ASSERT_TRUE(fs::is_directory(dir)) << fs::absolute(dir);
  const std::vector<fs::path> graphs = testing_support::graphFixtureFiles(dir);
  ASSERT_FALSE(graphs.empty());
  for (const auto& graph : graphs) {
    SCOPED_TRACE(graph.filename().string());
    auto fixture = testing_support::parseGraphFixture(testing_support::readFile(graph));
    const std::uint64_t before = derivation::finalDependenciesCalls();
    Resolution done = resolve(fixture);
    ASSERT_TRUE(done.isDone());
    EXPECT_EQ(describe(done), testing_support::readFile(fs::path(graph).replace_extension(".expected")));
    // Every derivation of the whole chain was kept, so none ran twice for one dependency.
    const std::uint64_t calls = derivation::finalDependenciesCalls() - before;
    EXPECT_LE(calls, done.finalDependenciesCache().size() + done.memoSize());
  }
}

}  // namespace
}  // namespace pelorand::resolution
