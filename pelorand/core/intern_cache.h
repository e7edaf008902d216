// The process-wide interning tables of modules, publications and dependencies: equal values
// built while one of them is alive come back as that one shared, immutable object. The
// table holds its objects weakly (an entry is removed when the last handle goes), is split
// into sixteen independently locked shards, and is safe to use from any thread.
//
// A record type supplies `Data` with a cached `std::size_t hash() const` (the hash its
// entry is filed under) and `operator==`. A table lives in an os::NeverDestroyed static:
//
//   static os::NeverDestroyed<InternCache<Module::Data>> cache;
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::core {

template <class Data>
class InternCache {
 public:
  using Ptr = std::shared_ptr<const Data>;

  // The canonical instance equal to the candidate: an alive equal entry when there is one,
  // else the candidate itself, now entered in the table.
  Ptr cacheMethod(Data&& candidate) {
    const std::size_t h = candidate.hash();
    return cacheMethod(candidate, h, [&] { return new Data(std::move(candidate)); });
  }

  // The same for a value described by `key` (compared with `Data == Key`, hash `h`), built
  // by `make` (returning a new Data) only when no equal entry is alive, so that a lookup
  // that finds one copies nothing.
  template <class Key, class Make>
  Ptr cacheMethod(const Key& key, std::size_t h, Make&& make) {
    Shard& shard = shardFor(h);
    // Handles of unequal entries are dropped only after the lock is released: dropping the
    // last one runs its deleter, which locks this same shard.
    std::vector<Ptr> released;
    {
      // Lookups share the shard; insertions and removals take it alone.
      std::shared_lock lock(shard.mutex);
      if (Ptr found = find(shard, h, key, released)) return found;
    }
    std::unique_lock lock(shard.mutex);
    if (Ptr found = find(shard, h, key, released)) return found;
    // Room first: a failure after the object exists would run its deleter under this lock.
    reserveOne(shard);
    Ptr fresh(std::forward<Make>(make)(), Deleter{this});
    put(shard.slots, Slot{h, fresh.get(), fresh});
    ++shard.used;
    return fresh;
  }

  // Entries currently in the table (alive or about to be removed).
  std::size_t size() const {
    std::size_t n = 0;
    for (const Shard& shard : shards_) {
      std::shared_lock lock(shard.mutex);
      n += shard.used;
    }
    return n;
  }

 private:
  static constexpr std::size_t kShards = 16;

  // A shard is an open-addressing table (linear probing) whose slots hold the full hash
  // beside the handle: a lookup reads one run of adjacent slots and touches an object only
  // when its hash matches, where a node-based table chased a pointer for every node.
  struct Slot {
    std::size_t hash = 0;
    const Data* raw = nullptr;  // null: the slot is free
    std::weak_ptr<const Data> weak;
  };
  struct Shard {
    mutable std::shared_mutex mutex;
    std::vector<Slot> slots;  // empty, or a power of two at most half full
    std::size_t used = 0;
  };
  struct Deleter {
    InternCache* cache;
    void operator()(const Data* data) const noexcept {
      cache->forget(data);
      delete data;
    }
  };

  // Only in a never-destroyed static: a handle's deleter reaches its table, and handles may
  // be dropped after every static was destroyed.
  friend class os::NeverDestroyed<InternCache>;
  InternCache() = default;

  Shard& shardFor(std::size_t h) { return shards_[(h >> 7) % kShards]; }
  // The shard index uses bits 7..10; the slot index mixes in all of them.
  static std::size_t homeOf(std::size_t h, std::size_t mask) noexcept {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(h) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }

  // An alive entry equal to the key; alive unequal ones go to `released`.
  template <class Key>
  static Ptr find(const Shard& shard, std::size_t h, const Key& key, std::vector<Ptr>& released) {
    if (shard.slots.empty()) return nullptr;
    const std::size_t mask = shard.slots.size() - 1;
    for (std::size_t i = homeOf(h, mask);; i = (i + 1) & mask) {
      const Slot& slot = shard.slots[i];
      if (slot.raw == nullptr) return nullptr;
      if (slot.hash != h) continue;
      Ptr alive = slot.weak.lock();
      if (!alive) continue;  // its deleter is waiting for the shard and removes it
      if (*alive == key) return alive;
      released.push_back(std::move(alive));
    }
  }

  static void reserveOne(Shard& shard) {
    if ((shard.used + 1) * 2 <= shard.slots.size()) return;
    std::vector<Slot> bigger(shard.slots.empty() ? 16 : shard.slots.size() * 2);
    for (Slot& slot : shard.slots)
      if (slot.raw != nullptr) put(bigger, std::move(slot));
    shard.slots = std::move(bigger);
  }

  static void put(std::vector<Slot>& slots, Slot&& slot) noexcept {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = homeOf(slot.hash, mask);
    while (slots[i].raw != nullptr) i = (i + 1) & mask;
    slots[i] = std::move(slot);
  }

  // Removes the entry of an object whose last handle went; runs before the object is freed,
  // so no newer entry can share its address.
  void forget(const Data* data) noexcept {
    const std::size_t h = data->hash();
    Shard& shard = shardFor(h);
    std::weak_ptr<const Data> last;  // released after the lock, like any handle
    std::unique_lock lock(shard.mutex);
    if (shard.slots.empty()) return;
    auto& slots = shard.slots;
    const std::size_t mask = slots.size() - 1;
    std::size_t i = homeOf(h, mask);
    for (;; i = (i + 1) & mask) {
      if (slots[i].raw == nullptr) return;
      if (slots[i].raw == data) break;
    }
    last = std::move(slots[i].weak);
    // Backward-shift deletion: each later slot of the run that may sit at `i` moves there,
    // so that no lookup meets a free slot before the entry it looks for.
    for (std::size_t j = (i + 1) & mask; slots[j].raw != nullptr; j = (j + 1) & mask) {
      const std::size_t k = homeOf(slots[j].hash, mask);
      const bool staysAfterHole = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (staysAfterHole) continue;
      slots[i] = std::move(slots[j]);
      i = j;
    }
    slots[i] = Slot{};
    --shard.used;
  }

  std::array<Shard, kShards> shards_;
};

}  // namespace pelorand::core
