// The process-wide interning tables of modules, publications and dependencies: equal values
// built while one of them is alive come back as that one shared, immutable object. The
// table holds its objects weakly (an entry is removed when the last handle goes), is split
// into sixteen independently locked shards, and is safe to use from any thread.
//
// A record type supplies `Data` with a cached `std::size_t hash() const` (the hash its
// entry is filed under) and `operator==`.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelorand::core {

template <class Data>
class InternCache {
 public:
  using Ptr = std::shared_ptr<const Data>;

  // A new, empty table. Tables are never destroyed: handles may outlive static destruction.
  static InternCache& createCache() { return *new InternCache(); }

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
    Ptr fresh(std::forward<Make>(make)(), Deleter{this});
    shard.entries.emplace(h, Entry{fresh.get(), fresh});
    return fresh;
  }

  // Entries currently in the table (alive or about to be removed).
  std::size_t size() const {
    std::size_t n = 0;
    for (const Shard& shard : shards_) {
      std::shared_lock lock(shard.mutex);
      n += shard.entries.size();
    }
    return n;
  }

 private:
  static constexpr std::size_t kShards = 16;

  struct Entry {
    const Data* raw;
    std::weak_ptr<const Data> weak;
  };
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_multimap<std::size_t, Entry> entries;
  };
  struct Deleter {
    InternCache* cache;
    void operator()(const Data* data) const noexcept {
      cache->forget(data);
      delete data;
    }
  };

  InternCache() = default;

  Shard& shardFor(std::size_t h) { return shards_[(h >> 7) % kShards]; }

  // An alive entry equal to the key; alive unequal ones go to `released`.
  template <class Key>
  static Ptr find(const Shard& shard, std::size_t h, const Key& key, std::vector<Ptr>& released) {
    auto [begin, end] = shard.entries.equal_range(h);
    for (auto it = begin; it != end; ++it) {
      Ptr alive = it->second.weak.lock();
      if (!alive) continue;  // its deleter is waiting for the shard and removes it
      if (*alive == key) return alive;
      released.push_back(std::move(alive));
    }
    return nullptr;
  }

  // Removes the entry of an object whose last handle went; runs before the object is freed,
  // so no newer entry can share its address.
  void forget(const Data* data) noexcept {
    const std::size_t h = data->hash();
    Shard& shard = shardFor(h);
    std::weak_ptr<const Data> last;  // released after the lock, like any handle
    std::unique_lock lock(shard.mutex);
    auto [begin, end] = shard.entries.equal_range(h);
    for (auto it = begin; it != end; ++it) {
      if (it->second.raw == data) {
        last = std::move(it->second.weak);
        shard.entries.erase(it);
        return;
      }
    }
  }

  std::array<Shard, kShards> shards_;
};

}  // namespace pelorand::core
