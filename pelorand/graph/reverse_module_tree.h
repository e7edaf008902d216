// ReverseModuleTree: for modules of a finished resolution, who asked for them, with which
// constraint, and who asked for those in turn. One breadth-first walk of the dependency tree
// view records every module's versions and dependees in three tables that all nodes of the
// build share; a node's `dependees` are derived from them on each call.
//
//   for (const auto& root : ReverseModuleTree::apply(resolution, std::nullopt, false))
//     for (const auto& d : root.dependees()) show(d.module(), d.dependsOnVersionConstraint());
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pelorand/core/module.h"
#include "pelorand/graph/dependency_tree.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::graph {

class ReverseModuleTree {
 public:
  // One dependee of a module: who asks, with which constraint, and how.
  struct Dependee {
    core::Module module;
    version::VersionConstraint wanted;
    bool excluded = false;
    bool endorsed = false;
    friend bool operator==(const Dependee&, const Dependee&) = default;
    std::string toString() const;
  };
  using DependeeMap = std::unordered_map<core::Module, std::vector<Dependee>>;
  using VersionMap = std::unordered_map<core::Module, std::pair<version::VersionConstraint, version::Version>>;
  using RootMap = std::unordered_map<core::Module, std::vector<version::VersionConstraint>>;

  // A table shared by the nodes of one build, with its hash computed once.
  template <class Map>
  struct Shared {
    Map map;
    std::int32_t hash = 0;
  };

  class Node;

  // The trees of `roots` (default: the modules of the resolution's minimized dependencies,
  // one per dependency, in that set's order). Failures of the tree view pass through.
  static std::vector<Node> apply(const resolution::Resolution& resolution,
                                 const std::optional<std::vector<core::Module>>& roots, bool withExclusions);
  static std::vector<Node> fromDependencyTree(const std::vector<core::Module>& roots,
                                              const std::vector<DependencyTree::Node>& forest,
                                              const RootMap& rootDependencies);

  // How many dependency tree nodes the last build on this thread processed (benchmarks).
  static std::size_t lastBuildProcessed();
};

class ReverseModuleTree::Node {
 public:
  Node(core::Module module, version::VersionConstraint reconciledVersionConstraint, version::Version retainedVersion0,
       core::Module dependsOnModule, version::VersionConstraint dependsOnVersionConstraint,
       version::Version dependsOnRetainedVersion0, bool excludedDependsOn, bool endorsedDependsOn,
       std::shared_ptr<const Shared<DependeeMap>> allDependees, std::shared_ptr<const Shared<VersionMap>> versions,
       std::shared_ptr<const Shared<RootMap>> rootDependencies);

  const core::Module& module() const noexcept { return module_; }
  const version::VersionConstraint& reconciledVersionConstraint() const noexcept { return reconciled_; }
  const version::Version& retainedVersion0() const noexcept { return retained_; }
  const core::Module& dependsOnModule() const noexcept { return dependsOnModule_; }
  const version::VersionConstraint& dependsOnVersionConstraint() const noexcept { return dependsOnConstraint_; }
  const version::Version& dependsOnRetainedVersion0() const noexcept { return dependsOnRetained_; }
  bool excludedDependsOn() const noexcept { return excluded_; }
  bool endorsedDependsOn() const noexcept { return endorsed_; }
  const DependeeMap& allDependees() const noexcept { return allDependees_->map; }
  const VersionMap& versions() const noexcept { return versions_->map; }
  const RootMap& rootDependencies() const noexcept { return rootDependencies_->map; }

  std::vector<Node> dependeesFromRoot() const;
  std::vector<Node> actualDependees() const;
  // `dependeesFromRoot` followed by `actualDependees`, built afresh on every call.
  std::vector<Node> dependees() const;

  // The wanted constraint and exclusion flag of each dependee, in `dependees` order, read
  // from the tables without building the nodes; `dependee(i)` builds the i-th node.
  struct Edge {
    const version::VersionConstraint* wanted;
    bool excluded;
  };
  std::vector<Edge> dependeeEdges() const;
  Node dependee(std::size_t i) const;

  friend bool operator==(const Node& a, const Node& b);
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  core::Module module_;
  version::VersionConstraint reconciled_;
  version::Version retained_;
  core::Module dependsOnModule_;
  version::VersionConstraint dependsOnConstraint_;
  version::Version dependsOnRetained_;
  bool excluded_;
  bool endorsed_;
  std::shared_ptr<const Shared<DependeeMap>> allDependees_;
  std::shared_ptr<const Shared<VersionMap>> versions_;
  std::shared_ptr<const Shared<RootMap>> rootDependencies_;
};

}  // namespace pelorand::graph

template <>
struct std::hash<pelorand::graph::ReverseModuleTree::Node> {
  std::size_t operator()(const pelorand::graph::ReverseModuleTree::Node& n) const noexcept {
    return pelorand::util::hashing::spread(n.hashCode());
  }
};
