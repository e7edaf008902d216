// The process-wide interning tables of modules, publications and dependencies: equal values
// built while one of them is alive come back as that one shared, immutable object. The
// table holds its objects weakly (an entry is removed when the last handle goes), is split
// into sixteen independently locked shards, and is safe to use from any thread.
//
// A record type supplies `Data` with a cached `std::size_t hash() const` and `operator==`.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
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
    Shard& shard = shardFor(h);
    // Handles of unequal entries are dropped only after the lock is released: dropping the
    // last one runs its deleter, which takes this same shard lock.
    std::vector<Ptr> released;
    std::lock_guard lock(shard.mutex);
    auto [begin, end] = shard.entries.equal_range(h);
    for (auto it = begin; it != end; ++it) {
      Ptr alive = it->second.weak.lock();
      if (!alive) continue;  // its deleter is waiting for this lock and removes it
      if (*alive == candidate) return alive;
      released.push_back(std::move(alive));
    }
    Ptr fresh(new Data(std::move(candidate)), Deleter{this});
    shard.entries.emplace(h, Entry{fresh.get(), fresh});
    return fresh;
  }

  // Entries currently in the table (alive or about to be removed).
  std::size_t size() const {
    std::size_t n = 0;
    for (const Shard& shard : shards_) {
      std::lock_guard lock(shard.mutex);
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
    mutable std::mutex mutex;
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

  // Removes the entry of an object whose last handle went; runs before the object is freed,
  // so no newer entry can share its address.
  void forget(const Data* data) noexcept {
    const std::size_t h = data->hash();
    Shard& shard = shardFor(h);
    std::weak_ptr<const Data> last;  // released after the lock, like any handle
    std::lock_guard lock(shard.mutex);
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
