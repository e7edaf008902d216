// Reverse module trees and version conflicts of a generated resolution: 2,000 modules in a
// chain of diamonds (level i has two modules that both need both modules of level i + 1,
// one of them at an older version, so every level has a conflict). Prints the time of the
// reverse-tree build and of the conflict search, the dependency tree nodes processed per
// distinct node, and the time of a bare pass that derives each distinct node's children
// once, with the ratio of each to that pass (aim: at most 2).
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_set>

#include "pelorand/graph/conflict.h"
#include "pelorand/graph/dependency_tree.h"
#include "pelorand/graph/reverse_module_tree.h"
#include "pelorand/resolution/resolution_process.h"
#include "pelorand/util/async/thread_pool.h"
#include "testing/graph_fixture.h"

namespace {

using pelorand::graph::Conflict;
using pelorand::graph::DependencyTree;
using pelorand::graph::ReverseModuleTree;
using Clock = std::chrono::steady_clock;

std::string chainOfDiamonds(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) {
    const std::string next = std::to_string(i + 1);
    for (const char* side : {"l", "r"}) {
      for (const char* version : {"1.0", "1.1"}) {
        text += "project org:" + std::string(side) + std::to_string(i) + ":" + version + "\n";
        if (i + 1 < levels) {
          text += "  dep org:l" + next + ":" + (side[0] == 'l' ? "1.1" : "1.0") + "\n";
          text += "  dep org:r" + next + ":1.1\n";
        }
      }
    }
  }
  return text + "root org:l0:1.1\nroot org:r0:1.1\n";
}

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t barePass(const pelorand::resolution::Resolution& r) {
  std::unordered_set<DependencyTree::Node> seen;
  std::deque<DependencyTree::Node> queue;
  for (const auto& n : DependencyTree::apply(r, false)) queue.push_back(n);
  while (!queue.empty()) {
    auto n = std::move(queue.front());
    queue.pop_front();
    if (!seen.insert(n).second) continue;
    for (auto& c : n.children()) {
      if (!seen.contains(c)) queue.push_back(std::move(c));
    }
  }
  return seen.size();
}

}  // namespace

int main() {
  const int levels = 1000;  // two modules a level
  auto fixture = testing_support::parseGraphFixture(chainOfDiamonds(levels));
  pelorand::util::ThreadPool pool(4, "graph-bench");
  auto start = pelorand::resolution::Resolution().withRootDependencies(fixture.roots);
  auto fetch = pelorand::resolution::ResolutionProcess::fetch0(fixture.contract(), testing_support::acceptAll(), {});
  const auto t0 = Clock::now();
  const auto r = pelorand::resolution::ResolutionProcess::apply(start).run0(fetch, 100000).unsafeRun(pool);
  std::printf("resolution of %d modules: %.1f ms, done %s\n", 2 * levels, millisSince(t0), r.isDone() ? "yes" : "no");
  // Warm the resolution's own memos (derivations, reconciled and retained versions) so that
  // every timing below sees the same state.
  const std::size_t distinct = barePass(r);

  const int rounds = 15;
  double bare = 1e300, reverse = 1e300, conflicts = 1e300;
  std::size_t processed = 0, found = 0, trees = 0;
  for (int i = 0; i < rounds; ++i) {
    auto t = Clock::now();
    (void)barePass(r);
    bare = std::min(bare, millisSince(t));
    t = Clock::now();
    trees = ReverseModuleTree::apply(r, std::nullopt, false).size();
    reverse = std::min(reverse, millisSince(t));
    processed = ReverseModuleTree::lastBuildProcessed();
    t = Clock::now();
    found = Conflict::conflicted(r, false, false).size();
    conflicts = std::min(conflicts, millisSince(t));
  }
  std::printf("distinct dependency tree nodes: %zu; processed by the reverse walk: %zu (%.2f per distinct node)\n",
              distinct, processed, static_cast<double>(processed) / static_cast<double>(distinct));
  std::printf("bare pass (children of each distinct node once): %.2f ms\n", bare);
  std::printf("reverse trees (%zu roots): %.2f ms, ratio %.2f to the bare pass (aim <= 2)\n", trees, reverse,
              reverse / bare);
  std::printf("conflicts (%zu found): %.2f ms, ratio %.2f to the bare pass (aim <= 2)\n", found, conflicts,
              conflicts / bare);
  return 0;
}
