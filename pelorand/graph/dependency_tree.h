// DependencyTree: a finished resolution seen as a forest, one node per root dependency and,
// below each node, the dependencies its dependency brings in. Nothing is computed ahead:
// every `children` call derives fresh nodes from the resolution, so a dependency cycle makes
// the tree infinitely deep and walkers keep their own guard (as util::Tree does).
//
//   for (const auto& root : DependencyTree::apply(resolution, false))
//     for (const auto& child : root.children()) show(child.dependency());
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::graph {

class DependencyTree {
 public:
  class Node;

  // One node per root dependency, in order.
  static std::vector<Node> apply(const resolution::Resolution& resolution, bool withExclusions);
};

class DependencyTree::Node {
 public:
  Node(core::Dependency initialDependency, bool excluded, bool endorsed, resolution::Resolution resolution,
       bool withExclusions);

  const core::Dependency& initialDependency() const noexcept { return initialDependency_; }
  bool excluded() const noexcept { return excluded_; }
  bool endorsed() const noexcept { return endorsed_; }
  const resolution::Resolution& resolution() const noexcept;
  bool withExclusions() const noexcept;

  // The dependency after relocation, computed once per node (and shared by its copies).
  // Throws std::runtime_error when the resolution lacks the reconciled version or project
  // of a dependency it relocates.
  const core::Dependency& dependency() const;
  version::VersionConstraint reconciledVersionConstraint() const;
  version::Version retainedVersion0() const;

  // Derived afresh on every call.
  std::vector<Node> children() const;

  friend bool operator==(const Node& a, const Node& b);
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  friend class DependencyTree;
  struct Memo;
  // The resolution and flag every node of one tree shares, and whether the resolution is
  // clean enough to follow relocations in, decided once for the tree.
  struct Context;
  Node(core::Dependency initialDependency, bool excluded, bool endorsed, std::shared_ptr<Context> context);
  bool followsRelocations() const;

  core::Dependency initialDependency_;
  bool excluded_;
  bool endorsed_;
  std::shared_ptr<Context> context_;
  std::shared_ptr<Memo> memo_;
};

}  // namespace pelorand::graph

template <>
struct std::hash<pelorand::graph::DependencyTree::Node> {
  std::size_t operator()(const pelorand::graph::DependencyTree::Node& n) const noexcept {
    return pelorand::util::hashing::spread(n.hashCode());
  }
};
