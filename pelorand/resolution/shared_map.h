// SharedMap: an immutable hash map whose copies share structure. Entries live in a fixed
// number of shards keyed by the key's hash; a change copies only the shards it touches and
// shares the others, so adding one project to a large cache costs a small part of the
// cache. Equal maps built along one chain of changes compare by shard identity first.
//
//   SharedMap<Key, Value, KeyHash> next = cache.with({{key, value}});
//   if (const Value* v = next.find(key)) use(*v);
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::resolution {

template <class K, class V, class Hash = std::hash<K>>
class SharedMap {
 public:
  using Shard = std::unordered_map<K, V, Hash>;
  static constexpr std::size_t kShards = 32;

  SharedMap() : rep_(emptyRep()) {}

  std::size_t size() const noexcept { return rep_->size; }
  bool empty() const noexcept { return rep_->size == 0; }

  const V* find(const K& key) const {
    const auto& shard = rep_->shards[shardOf(key)];
    if (!shard) return nullptr;
    auto it = shard->find(key);
    return it == shard->end() ? nullptr : &it->second;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }

  // The map with the entries set, in order (a later entry for a key wins); the receiver
  // itself when there are none.
  SharedMap with(const std::vector<std::pair<K, V>>& entries) const {
    if (entries.empty()) return *this;
    auto rep = std::make_shared<Rep>(*rep_);
    std::array<std::shared_ptr<Shard>, kShards> copied{};
    for (const auto& [k, v] : entries) {
      std::size_t i = shardOf(k);
      if (!copied[i]) {
        copied[i] = rep_->shards[i] ? std::make_shared<Shard>(*rep_->shards[i]) : std::make_shared<Shard>();
        rep->size -= copied[i]->size();
      }
      copied[i]->insert_or_assign(k, v);
    }
    for (std::size_t i = 0; i < kShards; ++i) {
      if (!copied[i]) continue;
      rep->size += copied[i]->size();
      rep->shards[i] = std::move(copied[i]);
    }
    return SharedMap(std::move(rep));
  }

  // Visits every entry: shard by shard, each shard in its own order.
  template <class F>
  void forEach(F&& f) const {
    for (const auto& shard : rep_->shards) {
      if (!shard) continue;
      for (const auto& [k, v] : *shard) f(k, v);
    }
  }

  std::vector<std::pair<K, V>> entries() const {
    std::vector<std::pair<K, V>> out;
    out.reserve(size());
    forEach([&](const K& k, const V& v) { out.emplace_back(k, v); });
    return out;
  }

  friend bool operator==(const SharedMap& a, const SharedMap& b) {
    if (a.rep_ == b.rep_) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < kShards; ++i) {
      const auto& x = a.rep_->shards[i];
      const auto& y = b.rep_->shards[i];
      if (x == y) continue;
      std::size_t nx = x ? x->size() : 0;
      std::size_t ny = y ? y->size() : 0;
      if (nx != ny) return false;
      if (nx == 0) continue;
      if (!(*x == *y)) return false;
    }
    return true;
  }

  bool sameInstance(const SharedMap& other) const noexcept { return rep_ == other.rep_; }

 private:
  struct Rep {
    std::array<std::shared_ptr<const Shard>, kShards> shards{};
    std::size_t size = 0;
  };

  explicit SharedMap(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}

  static const std::shared_ptr<const Rep>& emptyRep() {
    static const os::NeverDestroyed<std::shared_ptr<const Rep>> rep(std::make_shared<const Rep>());
    return *rep;
  }
  static std::size_t shardOf(const K& key) {
    std::size_t h = Hash{}(key);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    return (h >> 40) % kShards;
  }

  std::shared_ptr<const Rep> rep_;
};

}  // namespace pelorand::resolution
