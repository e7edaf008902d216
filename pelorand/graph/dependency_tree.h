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
#include "pelorand/util/record/record.h"
#include "pelorand/util/record/text_form.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::graph {

class DependencyTree {
 public:
  class Node;

  // One node per root dependency, in order.
  static std::vector<Node> apply(const resolution::Resolution& resolution, bool withExclusions);
};

class DependencyTree::Node : public util::record::Derive<Node> {
 public:
  Node(core::Dependency initialDependency, bool excluded, bool endorsed, resolution::Resolution resolution,
       bool withExclusions);

  const core::Dependency& initialDependency() const noexcept { return initialDependency_; }
  bool excluded() const noexcept { return excluded_; }
  bool endorsed() const noexcept { return endorsed_; }
  const resolution::Resolution& resolution() const noexcept;
  const bool& withExclusions() const noexcept;

  // The dependency after relocation, computed once per node (and shared by its copies).
  // Throws std::runtime_error when the resolution lacks the reconciled version or project
  // of a dependency it relocates.
  const core::Dependency& dependency() const;
  version::VersionConstraint reconciledVersionConstraint() const;
  version::Version retainedVersion0() const;

  // Derived afresh on every call.
  std::vector<Node> children() const;

 private:
  friend class DependencyTree;
  friend util::record::Access;
  // The nodes of one tree share their resolution, which compares by pointer first. The text
  // form's fields are separated by "," alone.
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape("Node", field("initialDependency", &Node::initialDependency_),
                               field("excluded", &Node::excluded_), field("endorsed", &Node::endorsed_),
                               field("resolution", &Node::resolution), field("withExclusions", &Node::withExclusions))
        .withText([](const Node&, const std::vector<std::string>& texts) {
          return util::text::framedTight("Node", texts);
        });
  }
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

PELORAND_RECORD_STD_HASH(pelorand::graph::DependencyTree::Node)
