// What the fixed-point step keeps across the states of one chain, so that each step costs
// about what changed. Not for use outside the engine.
//
// A chain is the run of states that `copyWithCache`, `addToErrorCache0` and
// `addToProjectCache0` build one from another: each hands its `ChainContext` (this step
// context, the derivation memo, the processed roots) to the state it builds, so that the
// latest state of the chain holds it. The `with...` copies and `Resolution(Fields)` start a
// new chain with a fresh context, and so does a state asked for its context after it handed
// it on. Along a chain only six fields change: `rootDependencies`, `dependencySet` and
// `conflicts` are replaced, `projectCache0`, `errorCache` and `finalDependenciesCache` only
// grow. Every other field (forced versions, reconciliation, filter, mapping, profiles,
// properties, configuration, flags, BOMs, ...) stays the same, and the hand-off checks it
// (`chainFieldDifference`): a context never serves a state whose fixed fields differ.
//
// What the context holds falls in three kinds:
//  - Tables of the records it has met, each under a small dense id: dependencies, modules,
//    project keys, derived lists (as their children's ids), version-cleared forms, the
//    global override constraints a dependency carries, the members of recent dependency
//    sets. An id may stand for its record because dependencies and modules are interned
//    (equal values alive at one time are one object) and the context keeps every record it
//    gave an id, so an address it indexes is never freed and reused by another value;
//    derived lists and dependency sets are found by the identity of their shared contents,
//    which the context keeps too. These are functions of the records alone and serve any
//    state.
//  - The last merge outcome per module, reused while its inputs (dependency ids, global
//    constraints) are the same. The merge also reads `forceVersions0` and
//    `reconciliation0`, which are fixed along the chain, so an outcome serves any state of
//    the chain and no other.
//  - Facts, true from the moment they are found because the caches only grow: a
//    dependency's derived list once the chain keeps it in a memo, a project key found in a
//    cache, a dependency set whose members all have their keys cached. Only the state that
//    holds the context (`Resolution::holds`) reads or writes them: a state left behind has
//    smaller caches.
// A state's step data keep the context they were computed with, so a state left behind may
// still finish its step over it (the tables and outcomes it reads only ever grow), without
// the facts.
//
// Lock order, outer first: a lock is only taken while holding locks above it in the list.
//  1. A state's once-cells (`util::Lazy`, each held while its value is computed) of the
//     step: `stepData`, `nextData` and the members built on them, nested in the order they
//     ask each other.
//  2. The step context's `mutex`, held by whatever reads or grows the context; at most one
//     round of scratch marks (`Round`) lives under it.
//  3. The state's once-cells that never reach the step: the processed roots, the BOM
//     members, `dependencies`.
//  4. A state's `contextMutex`, held only to read or swap its context pointer (`holds`,
//     `chainContext`); `handOffContext` lets it go before it waits for the step's mutex.
//  5. The derivation memo's once-cells and mutexes, the chain's `rootsMutex` and the
//     state's `memoMutex`: nothing under them reaches back into a state or its context,
//     and the mutexes are held around one lookup or insertion.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
#include "pelorand/resolution/dependency_set.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::resolution::step {

using Id = std::uint32_t;
inline constexpr Id kNone = ~Id{0};

// A map from a record's identity to its id: open addressing over the pointer's bits.
class IdentityIndex {
 public:
  Id find(const void* p) const noexcept {
    if (slots_.empty()) return kNone;
    for (std::size_t i = slotOf(p);; i = (i + 1) & mask_) {
      if (slots_[i].first == nullptr) return kNone;
      if (slots_[i].first == p) return slots_[i].second;
    }
  }
  // Starts loading the slot `find(p)` reads first.
  void prefetch(const void* p) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(&slots_[slotOf(p)]);
  }
  void insert(const void* p, Id id) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    put(p, id);
    ++size_;
  }

 private:
  std::size_t slotOf(const void* p) const noexcept {
    auto v = reinterpret_cast<std::uintptr_t>(p);
    v ^= v >> 29;
    v *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(v >> 20) & mask_;
  }
  void put(const void* p, Id id) {
    std::size_t i = slotOf(p);
    while (slots_[i].first != nullptr) i = (i + 1) & mask_;
    slots_[i] = {p, id};
  }
  void grow() {
    std::vector<std::pair<const void*, Id>> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, {nullptr, kNone});
    mask_ = slots_.size() - 1;
    for (const auto& [p, id] : old)
      if (p != nullptr) put(p, id);
  }

  std::vector<std::pair<const void*, Id>> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

// Ids laid out one after another in large blocks, so that lists a step walks in order lie
// together in memory; a span it hands out stays valid as long as the arena.
class IdArena {
 public:
  std::span<const Id> copy(std::span<const Id> ids) {
    if (ids.empty()) return {};
    if (blocks_.empty() || used_ + ids.size() > capacity_) {
      capacity_ = std::max<std::size_t>(kBlock, ids.size());
      blocks_.push_back(std::make_unique<Id[]>(capacity_));
      used_ = 0;
    }
    Id* at = blocks_.back().get() + used_;
    std::copy(ids.begin(), ids.end(), at);
    used_ += ids.size();
    return {at, ids.size()};
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 14;
  std::vector<std::unique_ptr<Id[]>> blocks_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

// One module's outcome of the version merge, for one exact sequence of its dependencies and
// global override constraints.
struct GroupOutcome {
  Id module = kNone;
  std::span<const Id> inputs;
  std::vector<version::VersionConstraint> globals;
  bool conflict = false;
  // Merged: the chosen constraint; the ids of the dependencies rewritten to it (or of the
  // lone one as it is). In conflict: the dependencies' ids unchanged.
  std::optional<version::VersionConstraint> chosen;
  std::span<const Id> ids;
  // The project key (module, chosen) of a merged group.
  Id key = kNone;
};

struct StepContext;

// The scratch marks of one pass over the context's ids: `kDependencySets` sets of dependency
// ids and a group number per module id, all empty when the round starts. A mark is set when
// it holds the round's number, so a new round clears every mark without touching them. Made
// by `StepContext::round` under the context's mutex, and handed to the pieces of the one
// function that made it; a second round while one lives is refused. Ids made during a round
// start unmarked.
class Round {
 public:
  static constexpr std::size_t kDependencySets = 3;

  // One set of dependency ids.
  class Marks {
   public:
    bool contains(Id id) const noexcept { return (*marks_)[id] == number_; }
    // Adds the id; whether it was not there yet.
    bool insert(Id id) noexcept {
      if ((*marks_)[id] == number_) return false;
      (*marks_)[id] = number_;
      return true;
    }

   private:
    friend class Round;
    Marks(std::vector<std::uint32_t>& marks, std::uint32_t number) : marks_(&marks), number_(number) {}
    std::vector<std::uint32_t>* marks_;
    std::uint32_t number_;
  };

  // The group number of each module id given one this round.
  class ModuleGroups {
   public:
    // The module's group, or kNone.
    std::uint32_t find(Id module) const noexcept {
      return (*marks_)[module] == number_ ? (*groups_)[module] : kNone;
    }
    void assign(Id module, std::uint32_t group) noexcept {
      (*marks_)[module] = number_;
      (*groups_)[module] = group;
    }

   private:
    friend class Round;
    ModuleGroups(std::vector<std::uint32_t>& marks, std::vector<std::uint32_t>& groups, std::uint32_t number)
        : marks_(&marks), groups_(&groups), number_(number) {}
    std::vector<std::uint32_t>* marks_;
    std::vector<std::uint32_t>* groups_;
    std::uint32_t number_;
  };

  Round(const Round&) = delete;
  Round& operator=(const Round&) = delete;
  ~Round();

  template <std::size_t I>
  Marks dependencies() noexcept;
  ModuleGroups modules() noexcept;

 private:
  friend struct StepContext;
  Round(StepContext& context, std::uint32_t number) : context_(context), number_(number) {}
  StepContext& context_;
  std::uint32_t number_;
};

struct StepContext {
  struct ListRecord;
  struct DepRecord {
    core::Dependency dep;
    Id key = kNone;
    // Global override constraints the dependency carries, per module id (unknown until
    // asked).
    std::optional<std::vector<std::pair<Id, version::VersionConstraint>>> globals;
  };
  struct ListRecord {
    DerivedList list;
    std::span<const Id> children;
    std::optional<std::span<const Id>> cleared;
    // Whether some dependency of the list carries global override constraints.
    bool globals = false;
  };
  // A dependency's derived list as the step walks it, packed (a walk reads one for each of
  // thousands of dependencies): the children's ids and, once asked, their version-cleared
  // ids, both `count` long.
  struct Derived {
    ListRecord* list = nullptr;
    const Id* children = nullptr;
    const Id* cleared = nullptr;
    std::uint32_t count = 0;
    bool globals = false;
    bool hasCleared = false;

    static Derived of(ListRecord& r) {
      return {.list = &r,
              .children = r.children.data(),
              .cleared = r.cleared ? r.cleared->data() : nullptr,
              .count = static_cast<std::uint32_t>(r.children.size()),
              .globals = r.globals,
              .hasCleared = r.cleared.has_value()};
    }
    std::span<const Id> childIds() const noexcept { return {children, count}; }
    std::span<const Id> clearedIds() const noexcept { return {cleared, count}; }
  };
  // A module's last merge outcome and what the step compares and counts of it.
  struct LastOutcome {
    const GroupOutcome* outcome = nullptr;
    std::span<const Id> inputs;
    std::size_t size = 0;
    bool conflict = false;
    bool globals = false;
  };

  std::mutex mutex;

  std::vector<DepRecord> deps;
  // What a step reads of every dependency, apart from the records so that a walk over
  // thousands of them stays in a few cache lines: its module id and (a fact) its derived
  // list, once the chain holds it in a memo.
  std::vector<Id> moduleOf;
  std::vector<Derived> derivedOf;
  // Per dependency id: the id of its version-cleared form, once asked.
  std::vector<Id> clearedIds;
  IdArena arena;
  IdentityIndex depIds;
  std::vector<core::Module> modules;
  IdentityIndex moduleIds;
  std::unordered_map<ProjectKey, Id, ProjectKeyHash> keyIds;
  std::vector<ProjectKey> keys;
  // Fact: the key is in the project cache or the error cache.
  std::vector<char> resolved;
  std::unordered_map<const void*, ListRecord> lists;
  // The last merge outcome per module id; every outcome made stays while the context does,
  // so the steps' data hold them by plain pointers.
  std::vector<LastOutcome> outcomes;
  std::vector<std::unique_ptr<const GroupOutcome>> keptOutcomes;

  // The ids of a dependency set's members, in its own order, and of its uncovered members,
  // for the last two sets asked: consecutive states mostly hold the same set.
  struct SetIds {
    std::optional<DependencySet> set;
    std::optional<std::vector<Id>> members;
    std::optional<std::vector<Id>> minimized;
  };
  std::array<SetIds, 2> setIds;
  std::size_t nextSetSlot = 0;
  // Fact: every member of this set has its key in a cache.
  std::optional<DependencySet> membersResolved;

  SetIds& idsOf(const DependencySet& s) {
    for (auto& e : setIds)
      if (e.set && e.set->sameInstance(s)) return e;
    SetIds& e = setIds[nextSetSlot];
    nextSetSlot = (nextSetSlot + 1) % setIds.size();
    e = SetIds{.set = s, .members = std::nullopt, .minimized = std::nullopt};
    return e;
  }
  const std::vector<Id>& memberIds(const DependencySet& s) {
    SetIds& e = idsOf(s);
    if (!e.members) {
      std::vector<const core::Dependency*> walked;
      s.membersInto(walked);
      e.members = idsOfWalked(walked);
    }
    return *e.members;
  }
  const std::vector<Id>& minimizedIds(const DependencySet& s) {
    SetIds& e = idsOf(s);
    if (!e.minimized) {
      // Walked in place: the set's own list of them would be built only to be read once.
      std::vector<const core::Dependency*> walked;
      s.minimizedInto(walked);
      e.minimized = idsOfWalked(walked);
    }
    return *e.minimized;
  }
  // The ids of a set's members, in order (the set holds them while this runs). The index's
  // slots of the next few are loaded ahead: a walk over thousands of members otherwise
  // waits on every slot in turn.
  std::vector<Id> idsOfWalked(const std::vector<const core::Dependency*>& walked) {
    constexpr std::size_t kAhead = 8;
    std::vector<Id> out;
    out.reserve(walked.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
      if (i + kAhead < walked.size()) depIds.prefetch(walked[i + kAhead]->identity());
      out.push_back(depId(*walked[i]));
    }
    return out;
  }

  // How many ids the last step merged.
  std::size_t lastInputCount = 0;

  // The scratch marks for a pass over the ids; `held` must hold this context's mutex.
  // Throws std::logic_error when it does not, or while another round lives.
  Round round(const std::unique_lock<std::mutex>& held) {
    if (held.mutex() != &mutex || !held.owns_lock())
      throw std::logic_error("a round of step marks needs the step context's lock");
    if (roundOpen_) throw std::logic_error("a round of step marks while another is open");
    if (++roundNumber_ == 0) {
      for (auto& marks : depMarks_) std::fill(marks.begin(), marks.end(), 0);
      std::fill(moduleMarks_.begin(), moduleMarks_.end(), 0);
      roundNumber_ = 1;
    }
    roundOpen_ = true;
    return Round(*this, roundNumber_);
  }

  Id moduleId(const core::Module& m) {
    Id id = moduleIds.find(m.identity());
    if (id != kNone) return id;
    id = static_cast<Id>(modules.size());
    modules.push_back(m);
    moduleIds.insert(m.identity(), id);
    moduleMarks_.push_back(0);
    moduleGroups_.push_back(0);
    outcomes.emplace_back();
    return id;
  }
  Id keyId(const core::Module& m, const version::VersionConstraint& c) {
    ProjectKey k{m, c};
    auto [it, inserted] = keyIds.try_emplace(k, static_cast<Id>(keys.size()));
    if (inserted) {
      keys.push_back(std::move(k));
      resolved.push_back(0);
    }
    return it->second;
  }
  Id depId(const core::Dependency& d) {
    Id id = depIds.find(d.identity());
    if (id != kNone) return id;
    id = static_cast<Id>(deps.size());
    const Id module = moduleId(d.module());
    const Id key = keyId(d.module(), d.versionConstraint());
    deps.push_back(DepRecord{.dep = d, .key = key, .globals = std::nullopt});
    clearedIds.push_back(kNone);
    moduleOf.push_back(module);
    derivedOf.emplace_back();
    depIds.insert(d.identity(), id);
    for (auto& marks : depMarks_) marks.push_back(0);
    return id;
  }
  Id clearedOf(Id id) {
    if (clearedIds[id] == kNone) {
      core::Dependency c = deps[id].dep.clearVersion();
      Id cid = depId(c);
      clearedIds[id] = cid;
    }
    return clearedIds[id];
  }
  const std::vector<std::pair<Id, version::VersionConstraint>>& globalsOf(Id id);
  ListRecord& listOf(const DerivedList& list) {
    auto [it, inserted] = lists.try_emplace(list.identity());
    if (inserted) {
      it->second.list = list;
      std::vector<Id> children;
      children.reserve(list.get().size());
      for (const auto& c : list.get()) children.push_back(depId(c));
      for (Id c : children)
        if (!globalsOf(c).empty()) it->second.globals = true;
      it->second.children = arena.copy(children);
    }
    return it->second;
  }
  std::span<const Id> clearedChildren(ListRecord& r) {
    if (!r.cleared) {
      std::vector<Id> out;
      out.reserve(r.children.size());
      for (Id c : r.children) out.push_back(clearedOf(c));
      r.cleared = arena.copy(out);
    }
    return *r.cleared;
  }

 private:
  friend class Round;
  // Per dependency or module id: the number of the round that set the mark.
  std::array<std::vector<std::uint32_t>, Round::kDependencySets> depMarks_;
  std::vector<std::uint32_t> moduleMarks_;
  std::vector<std::uint32_t> moduleGroups_;
  std::uint32_t roundNumber_ = 0;
  bool roundOpen_ = false;
};

inline Round::~Round() { context_.roundOpen_ = false; }
template <std::size_t I>
Round::Marks Round::dependencies() noexcept {
  static_assert(I < kDependencySets);
  return Marks(context_.depMarks_[I], number_);
}
inline Round::ModuleGroups Round::modules() noexcept {
  return ModuleGroups(context_.moduleMarks_, context_.moduleGroups_, number_);
}

// The merge's input, as ids: the processed roots, then what the uncovered current
// dependencies that are not in conflict bring in, in the set's order; and whether any of
// them carries global override constraints.
struct MergeInput {
  std::vector<Id> ids;
  bool globals = false;
};

// The merge's input grouped by module: the modules in the order of their first dependency,
// and group g's ids, in input order, at `members[offsets[g] .. offsets[g + 1])`.
struct Grouping {
  std::vector<Id> modules;
  std::vector<std::size_t> offsets;
  std::vector<Id> members;
  std::span<const Id> group(std::size_t g) const noexcept {
    return {members.data() + offsets[g], offsets[g + 1] - offsets[g]};
  }
};

// What one state's step worked out, in the ids of the step context it was computed with
// (held here, so the ids stay valid whoever holds the chain's context later; its facts are
// this state's only while it holds the context too). `chain` names the chain's context it
// belongs to.
struct StepData {
  std::uint64_t chain = 0;
  std::shared_ptr<StepContext> context;
  // The merge, one outcome per module in the order of the module's first dependency.
  std::vector<const GroupOutcome*> groups;
  std::size_t mergedCount = 0;
  std::size_t conflictCount = 0;
};

// The next state's dependencies (merged ones that remain, in merge order, then the
// conflicting ones) as ids of the step's context.
struct NextData {
  std::vector<Id> values;
  std::vector<Id> conflicts;
};

}  // namespace pelorand::resolution::step
