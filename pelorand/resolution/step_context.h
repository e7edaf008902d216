// What the fixed-point step keeps across the states of one chain, so that each step costs
// about what changed: every dependency and module the step has met under a small dense id
// (interned records compare by identity, so the id stands for the value), each derived
// list's dependencies as ids, the last merge outcome per module, and the facts the chain has
// established — a dependency's derived list, a project key found in a cache — which stay
// true along the chain because its caches only grow. Facts are read and written only by the
// state that holds the context (the latest of its chain); the rest is a pure function of
// the records and may serve any state. Not for use outside the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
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

// One module's outcome of the version merge, for one exact sequence of its dependencies and
// global override constraints.
struct GroupOutcome {
  Id module = kNone;
  std::vector<Id> inputs;
  std::vector<version::VersionConstraint> globals;
  bool conflict = false;
  // Merged: the chosen constraint; the dependencies rewritten to it (or the lone one as it
  // is). In conflict: the dependencies unchanged.
  std::optional<version::VersionConstraint> chosen;
  std::vector<core::Dependency> deps;
  std::vector<Id> ids;
  // The project key (module, chosen) of a merged group.
  Id key = kNone;
};

struct StepContext {
  struct ListRecord;
  struct DepRecord {
    core::Dependency dep;
    Id module = kNone;
    Id key = kNone;
    Id cleared = kNone;
    // Global override constraints the dependency carries, per module id (unknown until
    // asked).
    std::optional<std::vector<std::pair<Id, version::VersionConstraint>>> globals;
    // Fact: the dependency's derived list, once the chain holds it in a memo.
    const ListRecord* derived = nullptr;
  };
  struct ListRecord {
    DerivedList list;
    std::vector<Id> children;
    std::optional<std::vector<Id>> cleared;
    // Whether some dependency of the list carries global override constraints.
    bool globals = false;
  };

  std::mutex mutex;

  std::vector<DepRecord> deps;
  IdentityIndex depIds;
  std::vector<core::Module> modules;
  IdentityIndex moduleIds;
  std::unordered_map<ProjectKey, Id, ProjectKeyHash> keyIds;
  std::vector<ProjectKey> keys;
  // Fact: the key is in the project cache or the error cache.
  std::vector<char> resolved;
  std::unordered_map<const void*, ListRecord> lists;
  // The last merge outcome per module id.
  std::vector<std::shared_ptr<const GroupOutcome>> outcomes;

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
    deps.push_back(DepRecord{.dep = d, .module = module, .key = key, .cleared = kNone, .globals = std::nullopt,
                             .derived = nullptr});
    depIds.insert(d.identity(), id);
    depMark.push_back(0);
    depMark2.push_back(0);
    depMark3.push_back(0);
    return id;
  }
  Id clearedOf(Id id) {
    if (deps[id].cleared == kNone) {
      core::Dependency c = deps[id].dep.clearVersion();
      Id cid = depId(c);
      deps[id].cleared = cid;
    }
    return deps[id].cleared;
  }
  const std::vector<std::pair<Id, version::VersionConstraint>>& globalsOf(Id id);
  ListRecord& listOf(const DerivedList& list) {
    auto [it, inserted] = lists.try_emplace(list.identity());
    if (inserted) {
      it->second.list = list;
      it->second.children.reserve(list.get().size());
      for (const auto& c : list.get()) it->second.children.push_back(depId(c));
      for (Id c : it->second.children)
        if (!globalsOf(c).empty()) it->second.globals = true;
    }
    return it->second;
  }
  const std::vector<Id>& clearedChildren(ListRecord& r) {
    if (!r.cleared) {
      std::vector<Id> out;
      out.reserve(r.children.size());
      for (Id c : r.children) out.push_back(clearedOf(c));
      r.cleared = std::move(out);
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
  std::vector<std::shared_ptr<const GroupOutcome>> groups;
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
