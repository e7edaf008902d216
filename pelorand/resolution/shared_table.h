// SharedTable: an immutable hash map whose copies share structure, for the large caches a
// resolution carries from state to state. Entries live in 4,096 small shards under a tree of
// sixteen-way nodes, all chosen by the key's hash; a change copies the nodes and shards it
// touches and shares the rest, so adding a few entries to a map of thousands costs about as
// much as the entries themselves. Equal maps built along one chain of changes compare by node
// and shard identity first. Iteration goes node by node, shard by shard, each shard in
// insertion order.
//
//   SharedTable<Key, Value, KeyHash> next = cache.with({{key, value}});
//   if (const Value* v = next.find(key)) use(*v);
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::resolution {

template <class K, class V, class Hash = std::hash<K>>
class SharedTable {
 public:
  // Sixteen-way nodes on three levels lead to the 4,096 shards: a change copies one node of
  // each level (48 handles, in blocks small enough for the allocator's quick lists) where
  // two levels of 64 copied 128 handles in blocks of a kilobyte each.
  static constexpr std::size_t kFan = 16;

  SharedTable() : rep_(emptyRep()) {}

  std::size_t size() const noexcept { return rep_->size; }
  bool empty() const noexcept { return rep_->size == 0; }

  const V* find(const K& key) const {
    const Slot s = slotOf(key);
    const auto& mid = rep_->mids[s.mid];
    if (!mid) return nullptr;
    const auto& leaf = mid->leaves[s.leaf];
    if (!leaf) return nullptr;
    const auto& shard = leaf->shards[s.shard];
    if (!shard) return nullptr;
    for (const auto& [k, v] : *shard)
      if (k == key) return &v;
    return nullptr;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }

  // The map with the entries set, in order (a later entry for a key wins); the receiver
  // itself when there are none.
  SharedTable with(const std::vector<std::pair<K, V>>& entries) const {
    if (entries.empty()) return *this;
    auto rep = std::make_shared<Rep>(*rep_);
    // Nodes and shards copied by this change, by index: changed in place until published.
    std::array<Mid*, kFan> ownMids{};
    std::array<Leaf*, kFan * kFan> ownLeaves{};
    // Few entries: a short list of the copied shards; many: a table over every shard.
    std::vector<std::pair<std::size_t, Shard*>> ownShards;
    std::vector<Shard*> ownTable;
    if (entries.size() > 32) ownTable.assign(kFan * kFan * kFan, nullptr);
    for (const auto& [k, v] : entries) {
      const Slot s = slotOf(k);
      if (!ownMids[s.mid]) {
        auto mid = rep->mids[s.mid] ? std::make_shared<Mid>(*rep->mids[s.mid]) : std::make_shared<Mid>();
        ownMids[s.mid] = mid.get();
        rep->mids[s.mid] = std::move(mid);
      }
      Mid& mid = *ownMids[s.mid];
      const std::size_t leafAt = s.mid * kFan + s.leaf;
      if (!ownLeaves[leafAt]) {
        auto leaf = mid.leaves[s.leaf] ? std::make_shared<Leaf>(*mid.leaves[s.leaf]) : std::make_shared<Leaf>();
        ownLeaves[leafAt] = leaf.get();
        mid.leaves[s.leaf] = std::move(leaf);
      }
      Leaf& leaf = *ownLeaves[leafAt];
      const std::size_t flat = leafAt * kFan + s.shard;
      Shard* shard = nullptr;
      if (!ownTable.empty()) {
        shard = ownTable[flat];
      } else {
        for (auto& [i, p] : ownShards)
          if (i == flat) shard = p;
      }
      if (!shard) {
        auto copy = leaf.shards[s.shard] ? std::make_shared<Shard>(*leaf.shards[s.shard]) : std::make_shared<Shard>();
        shard = copy.get();
        if (!ownTable.empty())
          ownTable[flat] = shard;
        else
          ownShards.emplace_back(flat, shard);
        leaf.shards[s.shard] = std::move(copy);
      }
      bool replaced = false;
      for (auto& [sk, sv] : *shard) {
        if (sk == k) {
          sv = v;
          replaced = true;
          break;
        }
      }
      if (!replaced) {
        shard->emplace_back(k, v);
        ++rep->size;
      }
    }
    return SharedTable(std::move(rep));
  }

  // Visits every entry: node by node, shard by shard, each shard in insertion order.
  template <class F>
  void forEach(F&& f) const {
    for (const auto& mid : rep_->mids) {
      if (!mid) continue;
      for (const auto& leaf : mid->leaves) {
        if (!leaf) continue;
        for (const auto& shard : leaf->shards) {
          if (!shard) continue;
          for (const auto& [k, v] : *shard) f(k, v);
        }
      }
    }
  }

  std::vector<std::pair<K, V>> entries() const {
    std::vector<std::pair<K, V>> out;
    out.reserve(size());
    forEach([&](const K& k, const V& v) { out.emplace_back(k, v); });
    return out;
  }

  friend bool operator==(const SharedTable& a, const SharedTable& b) {
    if (a.rep_ == b.rep_) return true;
    if (a.size() != b.size()) return false;
    // Equal keys fall into equal shards, so the maps are equal exactly when each pair of
    // shards holds the same entries, whatever their order.
    for (std::size_t m = 0; m < kFan; ++m) {
      const Mid* xm = a.rep_->mids[m].get();
      const Mid* ym = b.rep_->mids[m].get();
      if (xm == ym) continue;
      for (std::size_t l = 0; l < kFan; ++l) {
        const Leaf* xl = xm ? xm->leaves[l].get() : nullptr;
        const Leaf* yl = ym ? ym->leaves[l].get() : nullptr;
        if (xl == yl) continue;
        for (std::size_t s = 0; s < kFan; ++s) {
          const Shard* xs = xl ? xl->shards[s].get() : nullptr;
          const Shard* ys = yl ? yl->shards[s].get() : nullptr;
          if (xs == ys) continue;
          if (!sameEntries(xs, ys)) return false;
        }
      }
    }
    return true;
  }

  bool sameInstance(const SharedTable& other) const noexcept { return rep_ == other.rep_; }

 private:
  using Shard = std::vector<std::pair<K, V>>;
  struct Leaf {
    std::array<std::shared_ptr<const Shard>, kFan> shards{};
  };
  struct Mid {
    std::array<std::shared_ptr<const Leaf>, kFan> leaves{};
  };
  struct Rep {
    std::array<std::shared_ptr<const Mid>, kFan> mids{};
    std::size_t size = 0;
  };
  struct Slot {
    std::size_t mid;
    std::size_t leaf;
    std::size_t shard;
  };

  explicit SharedTable(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}

  static bool sameEntries(const Shard* x, const Shard* y) {
    const std::size_t nx = x ? x->size() : 0;
    const std::size_t ny = y ? y->size() : 0;
    if (nx != ny) return false;
    for (std::size_t i = 0; i < nx; ++i) {
      const auto& [k, v] = (*x)[i];
      bool found = false;
      for (const auto& [yk, yv] : *y) {
        if (yk == k) {
          if (!(yv == v)) return false;
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  }

  static const std::shared_ptr<const Rep>& emptyRep() {
    static const os::NeverDestroyed<std::shared_ptr<const Rep>> rep(std::make_shared<const Rep>());
    return *rep;
  }
  static Slot slotOf(const K& key) {
    std::size_t h = Hash{}(key);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    return {(h >> 54) % kFan, (h >> 50) % kFan, (h >> 46) % kFan};
  }

  std::shared_ptr<const Rep> rep_;
};

}  // namespace pelorand::resolution
