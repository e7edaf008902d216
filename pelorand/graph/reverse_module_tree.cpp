/*
 * Turns a resolution's dependency forest upside down, so that one can ask of a module who
 * requested it and with which constraint. A build walks the forest breadth first, collects
 * dependees and versions in maps keyed by module, then hashes and freezes those maps. The returned
 * nodes share them by pointer, and each level of dependees is looked up on demand, so climbing a
 * cyclic graph can go on without end and callers need a guard. Root requests are kept in a map of
 * their own and come before the other dependees.
 */
#include "pelorand/graph/reverse_module_tree.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <unordered_set>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::graph {

using core::Dependency;
using core::Module;
using version::Version;
using version::VersionConstraint;

namespace {

// Kept per thread, so builds running on other threads do not disturb the count a caller reads
// after its own.
thread_local std::size_t processedInLastBuild = 0;

std::int32_t textHash(const std::string& s) { return util::hashing::ofString(s); }
// A version's own hash is of its text and computed once per version.
std::int32_t versionHash(const Version& v) { return static_cast<std::int32_t>(v.hashCode()); }

// Order-free sums, so that a map's hash does not depend on its iteration order.
std::int32_t hashOf(const ReverseModuleTree::DependeeMap& m) {
  // Unsigned, so the sum wraps on overflow in a defined way. Only the order of the modules is
  // ignored; the order within one module's list still counts.
  std::uint32_t sum = 0;
  for (const auto& [module, list] : m) {
    util::hashing::Ordered h;
    for (const auto& d : list) h.add(d.hashCode());
    sum += static_cast<std::uint32_t>(util::hashing::entry(module.hashCode(), h.result()));
  }
  return static_cast<std::int32_t>(sum);
}

// The constraint goes in by its text and is paired with the version's hash, and that pair is then
// tied to its module.
std::int32_t hashOf(const ReverseModuleTree::VersionMap& m) {
  std::uint32_t sum = 0;
  for (const auto& [module, pair] : m) {
    const std::int32_t value = util::hashing::entry(textHash(pair.first.asString()), versionHash(pair.second));
    sum += static_cast<std::uint32_t>(util::hashing::entry(module.hashCode(), value));
  }
  return static_cast<std::int32_t>(sum);
}

std::int32_t hashOf(const ReverseModuleTree::RootMap& m) {
  std::uint32_t sum = 0;
  for (const auto& [module, list] : m) {
    util::hashing::Ordered h;
    for (const auto& c : list) h.add(textHash(c.asString()));
    sum += static_cast<std::uint32_t>(util::hashing::entry(module.hashCode(), h.result()));
  }
  return static_cast<std::int32_t>(sum);
}

template <class Map>
std::shared_ptr<const ReverseModuleTree::Shared<Map>> shared(Map map) {
  auto s = std::make_shared<ReverseModuleTree::Shared<Map>>();
  // The hash has to be taken before the map is moved away on the next line. It is never computed
  // again, so the contents must stay as they are, which the const in the returned pointer
  // enforces.
  s->hash = hashOf(map);
  s->map = std::move(map);
  return s;
}

// One empty table per map type serves all nodes made for root requests. It is never destroyed, so
// nodes that live until program exit can still refer to it.
template <class Map>
const std::shared_ptr<const ReverseModuleTree::Shared<Map>>& emptyShared() {
  static const os::NeverDestroyed<std::shared_ptr<const ReverseModuleTree::Shared<Map>>> empty(shared(Map{}));
  return *empty;
}

// Orders by organization, then name, then the name with its attributes: org.a:z comes before
// org.b:a, and the attributes only decide between modules that agree in the first two.
bool moduleLess(const Module& a, const Module& b) {
  if (int c = a.organization().value().compare(b.organization().value())) return c < 0;
  if (int c = a.name().value().compare(b.name().value())) return c < 0;
  return a.nameWithAttributes() < b.nameWithAttributes();
}

// The dependees of one module in the order they were first met, each once.
struct OrderedDependees {
  std::vector<ReverseModuleTree::Dependee> list;
  struct Hash {
    std::size_t operator()(const ReverseModuleTree::Dependee& d) const noexcept {
      return std::hash<Module>{}(d.module) * 31u + std::hash<VersionConstraint>{}(d.wanted) * 7u +
             (d.excluded ? 2u : 0u) + (d.endorsed ? 1u : 0u);
    }
  };
  // Most modules have a handful of dependees: those are compared in place; a set is built
  // only for the long lists.
  static constexpr std::size_t kScanLimit = 16;
  // Stays empty until the list reaches the limit.
  std::unordered_set<ReverseModuleTree::Dependee, Hash> seen;
  void add(ReverseModuleTree::Dependee d) {
    if (list.size() < kScanLimit) {
      if (std::find(list.begin(), list.end(), d) != list.end()) return;
      list.push_back(std::move(d));
      // The 16th entry copies the whole list into the set. From the 17th on the set alone decides
      // what is a repeat, so it must hold everything added so far.
      if (list.size() == kScanLimit) seen.insert(list.begin(), list.end());
      return;
    }
    // The insertion copies the dependee, so it can still be moved into the list afterwards.
    if (seen.insert(d).second) list.push_back(std::move(d));
  }
};

}  // namespace

std::size_t ReverseModuleTree::lastBuildProcessed() { return processedInLastBuild; }

std::vector<ReverseModuleTree::Node> ReverseModuleTree::apply(const resolution::Resolution& resolution,
                                                              const std::optional<std::vector<Module>>& roots,
                                                              bool withExclusions) {
  const auto forest = DependencyTree::apply(resolution, withExclusions);
  RootMap rootDependencies;
  for (const auto& d : resolution.rootDependencies()) {
    auto& list = rootDependencies[d.module()];
    // Repeated requests are dropped and the order of first appearance is kept: 1.0, 2.0, 1.0
    // becomes 1.0, 2.0.
    if (std::find(list.begin(), list.end(), d.versionConstraint()) == list.end()) list.push_back(d.versionConstraint());
  }
  std::vector<Module> rootModules;
  // An empty list is not the same as no list: it yields no trees, while a missing one selects
  // every minimized dependency.
  if (roots) {
    rootModules = *roots;
  } else {
    for (const auto& d : resolution.minimizedDependencies({.withReconciledVersions = true})) {
      rootModules.push_back(d.module());
    }
  }
  return fromDependencyTree(rootModules, forest, rootDependencies);
}

std::vector<ReverseModuleTree::Node> ReverseModuleTree::fromDependencyTree(
    const std::vector<Module>& roots, const std::vector<DependencyTree::Node>& forest,
    const RootMap& rootDependencies) {
  std::deque<DependencyTree::Node> queue(forest.begin(), forest.end());
  std::unordered_set<DependencyTree::Node> taken;
  std::unordered_map<Module, OrderedDependees> dependees;
  VersionMap versions;
  std::size_t processed = 0;

  while (!queue.empty()) {
    DependencyTree::Node n = std::move(queue.front());
    queue.pop_front();
    // A node queued twice before it was first taken is processed once: the repeats would
    // only redo the same table updates.
    if (!taken.insert(n).second) continue;
    ++processed;
    const Module& module = n.dependency().module();
    // The key is the module after relocation. If several nodes share a module, the last one
    // processed sets its entry.
    versions.insert_or_assign(module, std::pair{n.reconciledVersionConstraint(), n.retainedVersion0()});
    for (auto& c : n.children()) {
      // A child already taken has its relocation worked out; a queued copy shares its own.
      auto seen = taken.find(c);
      const Dependency& d = seen == taken.end() ? c.dependency() : seen->dependency();
      // The edge is recorded even when the child was already taken. The node is then old but this
      // dependee may be new; skipping it would lose the second parent of a diamond or the edge
      // that closes a cycle.
      dependees[d.module()].add(Dependee{module, d.versionConstraint(), c.excluded(), c.endorsed()});
      // The move comes last because d may refer to data reached through c.
      if (seen == taken.end()) queue.push_back(std::move(c));
    }
  }
  processedInLastBuild = processed;

  DependeeMap allDependees;
  for (auto& [module, ordered] : dependees) {
    auto list = std::move(ordered.list);
    // Constraints are not compared, so several requests by one module stay in walk order; a plain
    // sort could shuffle them from run to run.
    std::stable_sort(list.begin(), list.end(),
                     [](const Dependee& a, const Dependee& b) { return moduleLess(a.module, b.module); });
    allDependees.emplace(module, std::move(list));
  }

  auto sharedDependees = shared(std::move(allDependees));
  auto sharedVersions = shared(std::move(versions));
  auto sharedRoots = shared(rootDependencies);
  std::vector<Node> out;
  for (const auto& r : roots) {
    auto found = sharedVersions->map.find(r);
    // A requested module that the walk did not reach gets no tree and no error, so the result can
    // be shorter than the list of roots.
    if (found == sharedVersions->map.end()) continue;
    const auto& [rc, rt] = found->second;
    // The top node has nothing above it to depend on, so it names itself with its own versions in
    // the fields for the module depended on.
    out.emplace_back(r, rc, rt, r, rc, rt, false, false, sharedDependees, sharedVersions, sharedRoots);
  }
  return out;
}

ReverseModuleTree::Node::Node(Module module, VersionConstraint reconciledVersionConstraint, Version retainedVersion0,
                              Module dependsOnModule, VersionConstraint dependsOnVersionConstraint,
                              Version dependsOnRetainedVersion0, bool excludedDependsOn, bool endorsedDependsOn,
                              std::shared_ptr<const Shared<DependeeMap>> allDependees,
                              std::shared_ptr<const Shared<VersionMap>> versions,
                              std::shared_ptr<const Shared<RootMap>> rootDependencies)
    : module_(std::move(module)),
      reconciled_(std::move(reconciledVersionConstraint)),
      retained_(std::move(retainedVersion0)),
      dependsOnModule_(std::move(dependsOnModule)),
      dependsOnConstraint_(std::move(dependsOnVersionConstraint)),
      dependsOnRetained_(std::move(dependsOnRetainedVersion0)),
      excluded_(excludedDependsOn),
      endorsed_(endorsedDependsOn),
      allDependees_(std::move(allDependees)),
      versions_(std::move(versions)),
      rootDependencies_(std::move(rootDependencies)) {}

// The module stands as its own dependee, with the constraint a root asked for in place of the
// reconciled one. Empty dependee and root tables make these nodes leaves; with the real tables the
// same requests would appear again below each of them.
std::vector<ReverseModuleTree::Node> ReverseModuleTree::Node::dependeesFromRoot() const {
  std::vector<Node> out;
  auto wanted = rootDependencies().find(module_);
  auto version = versions().find(module_);
  if (wanted == rootDependencies().end() || version == versions().end()) return out;
  const Version& rt = version->second.second;
  for (const auto& w : wanted->second) {
    out.emplace_back(module_, w, rt, module_, w, retained_, false, false, emptyShared<DependeeMap>(), versions_,
                     emptyShared<RootMap>());
  }
  return out;
}

// The new nodes describe the dependee, and this module becomes what they depend on. They keep the
// full tables, so each can be asked for its own dependees in turn.
std::vector<ReverseModuleTree::Node> ReverseModuleTree::Node::actualDependees() const {
  std::vector<Node> out;
  auto found = allDependees().find(module_);
  if (found == allDependees().end()) return out;
  for (const auto& d : found->second) {
    auto version = versions().find(d.module);
    // A dependee without a recorded version is left out. dependeeEdges and dependee skip the same
    // ones, which keeps their positions aligned.
    if (version == versions().end()) continue;
    const auto& [rc, rt] = version->second;
    out.emplace_back(d.module, rc, rt, module_, d.wanted, retained_, d.excluded, d.endorsed, allDependees_, versions_,
                     rootDependencies_);
  }
  return out;
}

std::vector<ReverseModuleTree::Node> ReverseModuleTree::Node::dependees() const {
  auto out = dependeesFromRoot();
  auto actual = actualDependees();
  out.insert(out.end(), std::make_move_iterator(actual.begin()), std::make_move_iterator(actual.end()));
  return out;
}

// Gives constraint and exclusion for each dependee without building nodes, in the order of
// dependees(), so position i here belongs to dependee(i). The pointers lead into the shared tables
// and are valid only while some node still holds them.
std::vector<ReverseModuleTree::Node::Edge> ReverseModuleTree::Node::dependeeEdges() const {
  std::vector<Edge> out;
  auto wanted = rootDependencies().find(module_);
  if (wanted != rootDependencies().end() && versions().contains(module_)) {
    for (const auto& w : wanted->second) out.push_back({&w, false});
  }
  auto found = allDependees().find(module_);
  if (found == allDependees().end()) return out;
  for (const auto& d : found->second) {
    if (versions().contains(d.module)) out.push_back({&d.wanted, d.excluded});
  }
  return out;
}

// Equals dependees()[i] but builds just the root request nodes and the one wanted. With two root
// requests, i = 3 becomes 1 after the subtraction, so the first dependee with a version is passed
// over and the second returned.
ReverseModuleTree::Node ReverseModuleTree::Node::dependee(std::size_t i) const {
  auto fromRoot = dependeesFromRoot();
  if (i < fromRoot.size()) return std::move(fromRoot[i]);
  i -= fromRoot.size();
  // Throws std::out_of_range when the module has no dependees at all, the same type as for an
  // index past the end.
  const auto& list = allDependees().at(module_);
  for (const auto& d : list) {
    auto version = versions().find(d.module);
    if (version == versions().end()) continue;
    if (i-- > 0) continue;
    const auto& [rc, rt] = version->second;
    return Node(d.module, rc, rt, module_, d.wanted, retained_, d.excluded, d.endorsed, allDependees_, versions_,
                rootDependencies_);
  }
  throw std::out_of_range("no dependee " + std::to_string(i) + " of " + module_.repr());
}

}  // namespace pelorand::graph
