/*
 * Finds requests that the retained versions do not satisfy and draws them as text. The search goes
 * through the direct dependees of each reverse tree, tests every edge that states a version, and
 * builds a node just for those that fail. Such a node is the whole state of a Conflicted: its
 * plain record and its drawing are both derived from it on demand.
 */
#include "pelorand/graph/conflict.h"

#include <algorithm>

#include "pelorand/util/text/colored_output.h"
#include "pelorand/util/text/tree.h"
#include "pelorand/version/version_interval.h"

namespace pelorand::graph {

using version::Version;
using version::VersionConstraint;

Conflict::Conflict(core::Module module, Version version0, VersionConstraint wantedVersionConstraint, bool wasExcluded,
                   core::Module dependeeModule, VersionConstraint dependeeVersionConstraint)
    : module_(std::move(module)),
      version0_(std::move(version0)),
      wanted_(std::move(wantedVersionConstraint)),
      wasExcluded_(wasExcluded),
      dependeeModule_(std::move(dependeeModule)),
      dependeeConstraint_(std::move(dependeeVersionConstraint)) {}

// Equal text is accepted at once. After that, a bounded interval decides by containment, while an
// unbounded one leaves the decision to the preferred version; with neither bound nor preference
// the answer is false.
bool Conflict::compatible(const VersionConstraint& wanted, const Version& retained, bool semVer) {
  if (wanted.asString() == retained.repr()) return true;
  if (wanted.interval() == version::VersionInterval::unbounded()) {
    const auto& preferred = wanted.preferred();
    if (!preferred) return false;
    if (!semVer) return *preferred == retained;
    auto a = preferred->items();
    auto b = retained.items();
    // With semVer, a preferred 1.2.3 accepts 1.2.9, as both start with 1 and 2, but not 1.3.0. The
    // counts must match as well, which also keeps std::equal from reading past the end of b.
    const std::size_t na = std::min<std::size_t>(2, a.size());
    const std::size_t nb = std::min<std::size_t>(2, b.size());
    return na == nb && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(na), b.begin());
  }
  return wanted.interval().contains(retained);
}

std::vector<Conflict::Conflicted> Conflict::conflicted(const resolution::Resolution& resolution, bool withExclusions,
                                                       bool semVer) {
  std::vector<Conflicted> out;
  for (const auto& tree : ReverseModuleTree::apply(resolution, std::nullopt, withExclusions)) {
    // Every dependee of a tree root asks for the root's module at its retained version; only
    // the conflicting ones are built as nodes.
    const auto edges = tree.dependeeEdges();
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const auto& wanted = *edges[i].wanted;
      // An empty constraint asks for no particular version. It has to be skipped before the test,
      // which would reject it if it had neither bounds nor a preferred version.
      if (wanted.asString().empty() || edges[i].excluded) continue;
      if (compatible(wanted, tree.retainedVersion0(), semVer)) continue;
      out.emplace_back(tree.dependee(i));
    }
  }
  return out;
}

Conflict Conflict::Conflicted::conflict() const {
  // The node is the dependee, so the conflicting module comes from its dependsOn side, and its own
  // module fills the dependee fields.
  return Conflict(tree_.dependsOnModule(), tree_.dependsOnRetainedVersion0(), tree_.dependsOnVersionConstraint(),
                  tree_.excludedDependsOn(), tree_.module(), tree_.reconciledVersionConstraint());
}

std::string Conflict::Conflicted::repr() const {
  return repr(util::Print::Colors::forColoredOutput(util::compatibility::coloredOutput()));
}

std::string Conflict::Conflicted::repr(const util::Print::Colors& colors) const {
  using Node = ReverseModuleTree::Node;
  const auto& wanted = tree_.dependsOnVersionConstraint();
  const auto& retained = tree_.dependsOnRetainedVersion0();
  const std::string& header =
      util::Print::compatibleVersions(wanted, retained) ? colors.yellow() : colors.red();
  std::string out = "\n" + tree_.dependsOnModule().repr() + ":" + header + retained.repr() + colors.reset() + " (" +
                    wanted.asString() + " wanted)\n";
  // The unsatisfied dependee is the single root, and the walk goes on to whatever depends on it,
  // showing how the request came in.
  util::Tree<Node> tree({tree_}, [](const Node& n) { return n.dependees(); });
  out += tree.render([&](const Node& x) {
    const std::string self = x.module().repr() + ":" + x.retainedVersion0().repr();
    if (x.excludedDependsOn()) return colors.yellow() + "(excluded by)" + colors.reset() + " " + self;
    // A request that got exactly the version it named needs no remark.
    if (x.dependsOnVersionConstraint().asString() == x.dependsOnRetainedVersion0().repr()) return self;
    const std::string& c = util::Print::compatibleVersions(x.dependsOnVersionConstraint(), x.dependsOnRetainedVersion0())
                               ? colors.yellow()
                               : colors.red();
    return self + " " + c + "wants " + x.dependsOnModule().repr() + ":" + x.dependsOnVersionConstraint().asString() +
           colors.reset();
  });
  return out;
}

}  // namespace pelorand::graph
