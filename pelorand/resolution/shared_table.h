// SharedTable: an immutable hash map whose copies share structure, for the large caches a
// resolution carries from state to state. Entries live in 4,096 small shards under 64 pages,
// both chosen by the key's hash; a change copies the pages and shards it touches and shares
// the rest, so adding a few entries to a map of thousands costs about as much as the
// entries themselves. Equal maps built along one chain of changes compare by page and shard
// identity first. Iteration goes page by page, shard by shard, each shard in insertion
// order.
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

namespace pelorand::resolution {

template <class K, class V, class Hash = std::hash<K>>
class SharedTable {
 public:
  static constexpr std::size_t kPages = 64;
  static constexpr std::size_t kShards = 64;  // per page

  SharedTable() : rep_(emptyRep()) {}

  std::size_t size() const noexcept { return rep_->size; }
  bool empty() const noexcept { return rep_->size == 0; }

  const V* find(const K& key) const {
    const Slot s = slotOf(key);
    const auto& page = rep_->pages[s.page];
    if (!page) return nullptr;
    const auto& shard = page->shards[s.shard];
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
    // Pages and shards copied by this change, by index: changed in place until published.
    std::array<Page*, kPages> ownPages{};
    // Few entries: a short list of the copied shards; many: a table over every shard.
    std::vector<std::pair<std::size_t, Shard*>> ownShards;
    std::vector<Shard*> ownTable;
    if (entries.size() > 32) ownTable.assign(kPages * kShards, nullptr);
    for (const auto& [k, v] : entries) {
      const Slot s = slotOf(k);
      if (!ownPages[s.page]) {
        auto page = rep->pages[s.page] ? std::make_shared<Page>(*rep->pages[s.page]) : std::make_shared<Page>();
        ownPages[s.page] = page.get();
        rep->pages[s.page] = std::move(page);
      }
      Page& page = *ownPages[s.page];
      const std::size_t flat = s.page * kShards + s.shard;
      Shard* shard = nullptr;
      if (!ownTable.empty()) {
        shard = ownTable[flat];
      } else {
        for (auto& [i, p] : ownShards)
          if (i == flat) shard = p;
      }
      if (!shard) {
        auto copy = page.shards[s.shard] ? std::make_shared<Shard>(*page.shards[s.shard]) : std::make_shared<Shard>();
        shard = copy.get();
        if (!ownTable.empty())
          ownTable[flat] = shard;
        else
          ownShards.emplace_back(flat, shard);
        page.shards[s.shard] = std::move(copy);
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

  // Visits every entry: page by page, shard by shard, each shard in insertion order.
  template <class F>
  void forEach(F&& f) const {
    for (const auto& page : rep_->pages) {
      if (!page) continue;
      for (const auto& shard : page->shards) {
        if (!shard) continue;
        for (const auto& [k, v] : *shard) f(k, v);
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
    for (std::size_t p = 0; p < kPages; ++p) {
      const auto& x = a.rep_->pages[p];
      const auto& y = b.rep_->pages[p];
      if (x == y) continue;
      for (std::size_t s = 0; s < kShards; ++s) {
        const Shard* xs = x ? x->shards[s].get() : nullptr;
        const Shard* ys = y ? y->shards[s].get() : nullptr;
        if (xs == ys) continue;
        if (!sameEntries(xs, ys)) return false;
      }
    }
    return true;
  }

  bool sameInstance(const SharedTable& other) const noexcept { return rep_ == other.rep_; }

 private:
  using Shard = std::vector<std::pair<K, V>>;
  struct Page {
    std::array<std::shared_ptr<const Shard>, kShards> shards{};
  };
  struct Rep {
    std::array<std::shared_ptr<const Page>, kPages> pages{};
    std::size_t size = 0;
  };
  struct Slot {
    std::size_t page;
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
    // Never destroyed: work still running on pool threads may read it while the process exits.
    static const std::shared_ptr<const Rep>& rep = *new std::shared_ptr<const Rep>(std::make_shared<const Rep>());
    return rep;
  }
  static Slot slotOf(const K& key) {
    std::size_t h = Hash{}(key);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    return {(h >> 52) % kPages, (h >> 46) % kShards};
  }

  std::shared_ptr<const Rep> rep_;
};

}  // namespace pelorand::resolution
