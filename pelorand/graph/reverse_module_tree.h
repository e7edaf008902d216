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
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pelorand/core/module.h"
#include "pelorand/graph/dependency_tree.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/record/text_form.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::graph {

class ReverseModuleTree {
 private:
  // The kinds of fields the records below share: modules shown by their coordinates,
  // constraints hashed by their text, versions by their own cached hash, and the shared
  // tables compared by pointer first, hashed by the hash they keep.
  template <class Get>
  static constexpr auto moduleField(std::string_view name, Get get) {
    return util::record::field(name, get).text([](const core::Module& m) { return m.repr(); });
  }
  template <class Get>
  static constexpr auto constraintField(std::string_view name, Get get) {
    return util::record::field(name, get).hash(
        [](const version::VersionConstraint& c) { return util::hashing::ofString(c.asString()); });
  }
  template <class Get>
  static constexpr auto versionField(std::string_view name, Get get) {
    return util::record::field(name, get).hash(
        [](const version::Version& v) { return static_cast<std::int32_t>(v.hashCode()); });
  }
  template <class Get>
  static constexpr auto tableField(std::string_view name, Get get) {
    return util::record::field(name, get)
        .equal([](const auto& a, const auto& b) { return a == b || (a->hash == b->hash && a->map == b->map); })
        .hash([](const auto& table) { return table->hash; })
        .text([](const auto& table) { return util::text::show(table->map); });
  }

 public:
  // One dependee of a module: who asks, with which constraint, and how. Shown as a tuple,
  // "(org:name,<constraint>,false,false)".
  struct Dependee {
    core::Module module;
    version::VersionConstraint wanted;
    bool excluded = false;
    bool endorsed = false;

    static constexpr auto recordShape() {
      using util::record::field;
      return util::record::shape("Dependee", moduleField("module", &Dependee::module),
                                 constraintField("wanted", &Dependee::wanted), field("excluded", &Dependee::excluded),
                                 field("endorsed", &Dependee::endorsed))
          .withText([](const Dependee&, const std::vector<std::string>& texts) {
            return util::text::framedTight("", texts);
          });
    }
    PELORAND_RECORD_MEMBERS(Dependee)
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

class ReverseModuleTree::Node : public util::record::Derive<Node> {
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

 private:
  friend util::record::Access;
  // The text form's fields are separated by "," alone.
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape(
               "Node", moduleField("module", &Node::module_),
               constraintField("reconciledVersionConstraint", &Node::reconciled_),
               versionField("retainedVersion0", &Node::retained_), moduleField("dependsOnModule", &Node::dependsOnModule_),
               constraintField("dependsOnVersionConstraint", &Node::dependsOnConstraint_),
               versionField("dependsOnRetainedVersion0", &Node::dependsOnRetained_),
               field("excludedDependsOn", &Node::excluded_), field("endorsedDependsOn", &Node::endorsed_),
               tableField("allDependees", &Node::allDependees_), tableField("versions", &Node::versions_),
               tableField("rootDependencies", &Node::rootDependencies_))
        .withText([](const Node&, const std::vector<std::string>& texts) {
          return util::text::framedTight("Node", texts);
        });
  }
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

PELORAND_RECORD_STD_HASH(pelorand::graph::ReverseModuleTree::Node)
