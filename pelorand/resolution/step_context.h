// What the fixed-point step keeps across the states of one chain, so that each step costs
// about what changed: every dependency and module the step has met under a small dense id
// (interned records compare by identity, so the id stands for the value), each derived
// list's dependencies as ids, the last merge outcome per module, and the facts the chain has
// established — a dependency's derived list, a project key found in a cache — which stay
// true along the chain because its caches only grow. Facts are read and written only by the
// state that holds the context (the latest of its chain); the rest is a pure function of
// the records and may serve any state. Not for use outside the engine.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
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
    const ListRecord* list = nullptr;
    const Id* children = nullptr;
    const Id* cleared = nullptr;
    std::uint32_t count = 0;
    bool globals = false;
    bool hasCleared = false;

    static Derived of(const ListRecord& r) {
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

  // Scratch marks per dependency or module id: a mark equals the current `round` when set.
  std::vector<std::uint32_t> depMark;
  std::vector<std::uint32_t> depMark2;
  std::vector<std::uint32_t> depMark3;
  std::vector<std::uint32_t> moduleMark;
  std::vector<std::uint32_t> moduleGroup;
  std::uint32_t round = 0;

  std::uint32_t nextRound() {
    if (++round == 0) {
      std::fill(depMark.begin(), depMark.end(), 0);
      std::fill(depMark2.begin(), depMark2.end(), 0);
      std::fill(depMark3.begin(), depMark3.end(), 0);
      std::fill(moduleMark.begin(), moduleMark.end(), 0);
      round = 1;
    }
    return round;
  }

  Id moduleId(const core::Module& m) {
    Id id = moduleIds.find(m.identity());
    if (id != kNone) return id;
    id = static_cast<Id>(modules.size());
    modules.push_back(m);
    moduleIds.insert(m.identity(), id);
    moduleMark.push_back(0);
    moduleGroup.push_back(0);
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
    depMark.push_back(0);
    depMark2.push_back(0);
    depMark3.push_back(0);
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
};

// What one state's step worked out, in the ids of the step context it was computed with
// (held here, so the ids stay valid whoever holds the chain's context later; the rest of the
// chain's context is not). `chain` names the chain's context it belongs to.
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
