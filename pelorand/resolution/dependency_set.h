// DependencySet: the immutable set of dependencies a resolution has collected, with, for
// every group of members that differ only in their exclusions, which members are covered
// by a sibling whose exclusions are a subset of theirs. The resolution derives only from
// the uncovered members (`minimizedSet`).
//
// Members and groups live in a fixed number of shards keyed by the members' structural
// hash; an operation copies only the shards it changes and shares the others (and every
// unchanged group) with the value it started from. Iteration orders follow the shards,
// then insertion, so they are the same from run to run.
//
// The members, group forms and group records themselves are kept once, in a store shared by
// every set made from one addition to the empty set on; the shards point into it. The store
// only grows, so a line of sets that keeps removing members holds on to them until its
// last set goes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::resolution {

class DependencySet {
 public:
  using Dependency = core::Dependency;

  // The members of one group (one exclusion-free form). Small, so kept in insertion-ordered
  // vectors.
  struct Sets {
    // Uncovered members by exclusion count, ascending; no empty bucket.
    std::map<std::size_t, std::vector<Dependency>> required;
    // One entry per uncovered member: the covered members recorded under it.
    std::vector<std::pair<Dependency, std::vector<Dependency>>> children;
    // One entry per covered member: its cover.
    std::vector<std::pair<Dependency, Dependency>> parents;

    static Sets empty() { return {}; }
    bool contains(const Dependency& d) const;
    std::size_t size() const noexcept { return children.size() + parents.size(); }
    // A copy of this record when `d` is already a member; else `forceAdd`.
    Sets add(const Dependency& d) const;
    Sets forceAdd(const Dependency& d) const;
    Sets remove(const Dependency& d) const;
    bool covers(const Dependency& d) const;

    // Same members in the same roles, whatever the vectors' order.
    friend bool operator==(const Sets& a, const Sets& b);
    // "Sets(" + required + ", " + children + ", " + parents + ")"
    std::string toString() const;
  };

  // The shared empty set.
  static const DependencySet& empty();

  // Drops the dependencies already in the set, then `addNoCheck` of the rest, in order.
  DependencySet add(const std::vector<Dependency>& dependencies) const;
  // The receiver itself for an empty argument.
  DependencySet addNoCheck(const std::vector<Dependency>& dependencies) const;
  DependencySet removeNoCheck(const std::vector<Dependency>& dependencies) const;
  // `addNoCheck` of what is new, then `removeNoCheck` of what is gone.
  DependencySet setValues(const std::vector<Dependency>& elements) const;

  // The group holds `d`, or holds an uncovered member that covers it.
  bool covers(const Dependency& d) const;
  bool containsModule(const core::Module& module) const;
  bool contains(const Dependency& d) const;
  std::size_t size() const noexcept;
  std::size_t groupCount() const noexcept;

  // Every member, in shard then insertion order.
  std::vector<Dependency> set() const;
  // The uncovered members (lazy, once per value), in shard then group order.
  const std::vector<Dependency>& minimizedSet() const;
  // The addresses of every member, or of the uncovered ones, in those orders, appended to
  // `out`: valid while this set lives.
  void membersInto(std::vector<const Dependency*>& out) const;
  void minimizedInto(std::vector<const Dependency*>& out) const;
  // Every (exclusion-free form, group), for checks over the whole structure.
  std::vector<std::pair<Dependency, const Sets*>> groups() const;

  // Equality and hash over `set` alone.
  friend bool operator==(const DependencySet& a, const DependencySet& b);
  std::int32_t hashCode() const noexcept;
  // "DependencySet(" + Set(...) + ", " + groups + " groups)"
  std::string toString() const;

  bool sameInstance(const DependencySet& other) const noexcept { return s_ == other.s_; }
  // Whether both values hold the very same group record for this exclusion-free form.
  bool sharesGroup(const DependencySet& other, const Dependency& groupKey) const;

  struct State;
  struct Store;

 private:
  explicit DependencySet(std::shared_ptr<const State> s) : s_(std::move(s)) {}
  std::shared_ptr<const State> s_;
};

}  // namespace pelorand::resolution

template <>
struct std::hash<pelorand::resolution::DependencySet> {
  std::size_t operator()(const pelorand::resolution::DependencySet& s) const noexcept {
    return pelorand::util::hashing::spread(s.hashCode());
  }
};
