/*
 * Presents a resolution as a tree of dependencies that is expanded on demand. Root nodes come from
 * the root dependencies, and each call to children() derives the next level from the resolution,
 * so nothing below a node exists until it is asked for. The nodes of one tree share a context with
 * the resolution and the exclusion setting, while each new node gets its own memo for its
 * dependency after relocation. Versions and children are all computed from that relocated
 * dependency, not from the one first asked for.
 */
#include "pelorand/graph/dependency_tree.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "pelorand/core/minimized_exclusions.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::graph {

using core::Dependency;
using resolution::Resolution;
using version::Version;
using version::VersionConstraint;

// Keeps the result of following relocations, so that the accessors that go through dependency() do
// not repeat the walk.
struct DependencyTree::Node::Memo {
  util::Lazy<Dependency> dependency;
};

// Shared by every node grown from the same roots: the resolution is stored once per tree, and
// whether it is clean is worked out once.
struct DependencyTree::Node::Context {
  Context(Resolution r, bool w) : resolution(std::move(r)), withExclusions(w) {}
  Resolution resolution;
  bool withExclusions;
  util::Lazy<bool> clean;
};

namespace {

// The relocation target of a dependency whose project uses Gradle variants.
std::optional<Dependency> gradleModuleRelocatedOpt(const Dependency& dependency, const core::Project& project) {
  const auto* attributes = dependency.variantSelector().attributesBased();
  // Each missing piece, be it attributes to match on, variants or a matching variant, means no
  // relocation, not an error.
  if (!attributes || project.variants().empty()) return std::nullopt;
  auto variant = project.variantFor(*attributes);
  if (!variant) return std::nullopt;
  // Despite its name, this call yields the target dependency, if there is one, and not a flag.
  return project.isRelocatedVariant(*variant);
}

// Follows relocations from `start`. A chain that comes back to a dependency already visited
// stops there, at the dependency reached before the repeat.
Dependency relocation(const Resolution& resolution, Dependency current) {
  std::unordered_set<Dependency> visited{current};
  while (true) {
    const auto& reconciled = resolution.reconciledVersions();
    auto found = reconciled.find(current.module());
    if (found == reconciled.end()) {
      throw std::runtime_error("Cannot find " + current.module().repr() + " in reconciled versions");
    }
    // The project cache is keyed by module and constraint, so the lookup has to use the reconciled
    // constraint and not the requested one.
    const Dependency withReconciled = current.versionConstraint() == found->second
                                          ? current
                                          : current.withVersionConstraint(found->second);
    const auto* entry = resolution.projectCache0().find({withReconciled.module(), withReconciled.versionConstraint()});
    if (!entry) {
      throw std::runtime_error("Cannot find " + current.module().repr() + ":" +
                               withReconciled.versionConstraint().asString() + " in project cache");
    }
    const core::Project& project = entry->project;
    std::optional<Dependency> target;
    // A relocated project names its target as its sole dependency. With any other number there is
    // no single target, and the variants are consulted instead.
    if (project.relocated() && project.dependencies0().size() == 1) {
      target = project.dependencies0().front().second;
    } else {
      target = gradleModuleRelocatedOpt(withReconciled, project);
    }
    // Returns current and not withReconciled, so the caller gets the constraint as it was
    // requested.
    if (!target) return current;
    // A target without a selector inherits the one in use. This comes before the visited check, so
    // that repeats are recognized on the dependency that would really be followed.
    if (target->variantSelector().isEmpty()) target = target->withVariantSelector(withReconciled.variantSelector());
    // If A relocates to B and B back to A, the second step finds A already visited and B is
    // returned; without this check the loop would not end.
    if (!visited.insert(*target).second) return current;
    current = *target;
  }
}

// Organization, then name, then the constraint order; stable, so ties keep their order.
void sortDerived(std::vector<Dependency>& deps) {
  std::stable_sort(deps.begin(), deps.end(), [](const Dependency& a, const Dependency& b) {
    if (int c = a.module().organization().value().compare(b.module().organization().value())) return c < 0;
    if (int c = a.module().name().value().compare(b.module().name().value())) return c < 0;
    return a.versionConstraint().compare(b.versionConstraint()) < 0;
  });
}

}  // namespace

std::vector<DependencyTree::Node> DependencyTree::apply(const Resolution& resolution, bool withExclusions) {
  std::vector<Node> out;
  out.reserve(resolution.rootDependencies().size());
  // One context for all the roots, so their subtrees share the resolution and the result of the
  // clean check.
  auto context = std::make_shared<Node::Context>(resolution, withExclusions);
  for (const auto& d : resolution.rootDependencies()) out.push_back(Node(d, false, false, context));
  return out;
}

// A node made this way starts a context of its own and shares nothing with the nodes of another
// tree.
DependencyTree::Node::Node(Dependency initialDependency, bool excluded, bool endorsed, Resolution resolution,
                           bool withExclusions)
    : Node(std::move(initialDependency), excluded, endorsed,
           std::make_shared<Context>(std::move(resolution), withExclusions)) {}

DependencyTree::Node::Node(Dependency initialDependency, bool excluded, bool endorsed, std::shared_ptr<Context> context)
    : initialDependency_(std::move(initialDependency)),
      excluded_(excluded),
      endorsed_(endorsed),
      context_(std::move(context)),
      memo_(std::make_shared<Memo>()) {}

// The returned reference points into the shared context and is valid as long as some node still
// holds that context.
const Resolution& DependencyTree::Node::resolution() const noexcept { return context_->resolution; }
const bool& DependencyTree::Node::withExclusions() const noexcept { return context_->withExclusions; }

// Relocations are followed just for a finished resolution with no conflicts or errors. In other
// states a module may lack a reconciled version or a cached project, and relocation() throws on
// either.
bool DependencyTree::Node::followsRelocations() const {
  return context_->clean.get([&] {
    const Resolution& r = context_->resolution;
    return r.isDone() && r.conflicts().empty() && r.errors0().empty();
  });
}

const Dependency& DependencyTree::Node::dependency() const {
  return memo_->dependency.get([&] {
    // An excluded node may stand for a module the resolution never reconciled; it has no
    // children either way, so it is shown as it was asked for.
    const bool usable = !excluded_ && followsRelocations();
    return usable ? relocation(resolution(), initialDependency_) : initialDependency_;
  });
}

VersionConstraint DependencyTree::Node::reconciledVersionConstraint() const {
  const Dependency& d = dependency();
  const auto& reconciled = resolution().reconciledVersions();
  auto found = reconciled.find(d.module());
  // A module that was never reconciled, such as one under an excluded node, falls back to the
  // constraint it was asked for with.
  return found == reconciled.end() ? d.versionConstraint() : found->second;
}

Version DependencyTree::Node::retainedVersion0() const {
  // The project of the module's reconciled version, looked up alone: the whole retained map
  // fails when any reconciled module only has a lookup error, and a resolution with both a
  // failed lookup and a conflict must still draw its conflict report.
  const Dependency& d = dependency();
  const auto& reconciled = resolution().reconciledVersions();
  auto found = reconciled.find(d.module());
  // The empty version stands for "not known", both here and when the project is not cached, so
  // drawing a tree does not fail on a gap.
  if (found == reconciled.end()) return Version("");
  const auto* entry = resolution().projectCache0().find({d.module(), found->second});
  return entry == nullptr ? Version("") : entry->project.actualVersion0();
}

// Lists the derived dependencies first, then the endorsed ones, then, if asked for, the excluded
// ones. The first and last groups are each sorted by module and constraint. The nodes are new on
// every call, so callers that need them twice should keep the result.
std::vector<DependencyTree::Node> DependencyTree::Node::children() const {
  if (excluded_) return {};
  const Dependency& d = dependency();
  const Dependency reconciled = d.withVersionConstraint(reconciledVersionConstraint());

  std::vector<Dependency> derived;
  // A failed lookup leaves the list empty, so the node looks like a leaf and no error is raised.
  if (auto r = resolution().dependenciesOf0(reconciled, {.withReconciledVersions = true})) derived = std::move(*r);
  sortDerived(derived);

  std::vector<Dependency> endorsedDeps;
  if (const auto* entry = resolution().projectCache0().find({d.module(), d.versionConstraint()})) {
    for (const auto& [key, values] : entry->project.overrides().global().flatten()) {
      // An override concerns a module that may not be part of the resolution at all; it becomes a
      // child if the dependency set contains that module.
      if (resolution().dependencySet().containsModule(key.fakeModule())) {
        endorsedDeps.push_back(values.fakeDependency(key).withTransitive(false));
      }
    }
  }

  std::vector<Node> out;
  out.reserve(derived.size() + endorsedDeps.size());
  for (const auto& c : derived) out.push_back(Node(c, false, false, context_));
  for (const auto& c : endorsedDeps) out.push_back(Node(c, false, true, context_));
  if (!withExclusions()) return out;

  std::vector<Dependency> all;
  // Asks again with the exclusions cleared. What this lists beyond the derived dependencies,
  // compared by module and constraint, is added as excluded nodes, which have no children
  // themselves.
  if (auto r = resolution().dependenciesOf0(reconciled.withMinimizedExclusions(core::MinimizedExclusions::zero()),
                                           {})) {
    all = std::move(*r);
  }
  sortDerived(all);
  std::unordered_set<resolution::ProjectKey, resolution::ProjectKeyHash> kept;
  for (const auto& c : derived) kept.insert({c.module(), c.versionConstraint()});
  for (const auto& c : all) {
    if (!kept.contains({c.module(), c.versionConstraint()})) out.push_back(Node(c, true, false, context_));
  }
  return out;
}

}  // namespace pelorand::graph
