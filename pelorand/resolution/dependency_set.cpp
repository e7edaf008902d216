/*
 * An immutable set of dependencies that also groups its members by what they are without
 * exclusions, and notes within a group which members cover others. Members and groups are spread
 * over shards by hash, and a new set shares each shard that the change did not touch. A change
 * goes through Builder, which locks the store, copies shards on first write, appends new values to
 * the store, and publishes a State in finish. Queries read a State's shards directly and take no
 * lock.
 */
#include "pelorand/resolution/dependency_set.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <memory_resource>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand::resolution {

using core::Dependency;

namespace {

// With an even spread, changing one member copies about a thirty-second of the members, while each
// new state copies this many pointers for members and again for groups.
constexpr std::size_t kShards = 32;

// A shard's nodes come from an arena of its own: a step copies the shards it changes, and a
// copy made node by node through the general allocator (and freed again node by node) cost
// more than the rest of the copy. A copy keeps the source's bucket count and node order, so
// iteration orders are those of the plain containers.
template <class Container>
struct Shard {
  // About what one node and its share of the bucket array take.
  static constexpr std::size_t kBytesPerEntry = 64;
  Shard() : arena(256), items(&arena) {}
  // Sizes the first block for the source plus a few additions: 100 entries give 64 * 108 = 6912
  // bytes. The arena can still grow past that.
  Shard(const Shard& other) : arena(kBytesPerEntry * (other.items.size() + 8)), items(other.items, &arena) {}
  Shard& operator=(const Shard&) = delete;
  // Must stay declared before `items`, whose nodes live in it: it is built first and destroyed
  // last. Erased nodes give no memory back until the whole shard goes.
  std::pmr::monotonic_buffer_resource arena;
  Container items;
};

// The shards hold plain pointers to members and group records kept in the sets' store, and
// hash and compare them as the values they point to: the same hash codes and the same
// sequence of changes give the same node order as containers of the values.
struct ValueHash {
  // Hashing through the pointer lets a lookup pass the address of an equal local value; insertion,
  // however, needs an address that stays valid.
  std::size_t operator()(const Dependency* d) const { return std::hash<Dependency>{}(*d); }
};
struct ValueEqual {
  bool operator()(const Dependency* a, const Dependency* b) const noexcept { return *a == *b; }
};
using MemberShard = Shard<std::pmr::unordered_set<const Dependency*, ValueHash, ValueEqual>>;
using GroupShard =
    Shard<std::pmr::unordered_map<const Dependency*, const DependencySet::Sets*, ValueHash, ValueEqual>>;

}  // namespace

// Every member, group form and group record that the sets of one line of changes (from one
// addition to the empty set on) have held, at fixed addresses, so that copying a shard
// touches no reference count. It only grows, and goes with the last set that shares it.
struct DependencySet::Store {
  std::mutex mutex;
  // Deques, since appending to one leaves existing elements in place; a growing vector would leave
  // the shards' pointers dangling.
  std::deque<Dependency> dependencies;
  std::deque<Sets> sets;
};

namespace {

// Equal dependencies land in the same shard. A member and its group key hash separately, so their
// shard numbers usually differ.
std::size_t shardOf(const Dependency& d) noexcept { return util::hashing::spread(d.hashCode()) % kShards; }
std::size_t countOf(const Dependency& d) noexcept { return d.minimizedExclusions().size(); }
// `x` covers `d` when its exclusions are a subset of those of `d`.
bool coversDep(const Dependency& x, const Dependency& d) {
  return x.minimizedExclusions().subsetOf(d.minimizedExclusions());
}

template <class V>
auto findKey(V& pairs, const Dependency& d) {
  return std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == d; });
}

// Removes the first equal element and keeps the order of the rest; an absent value changes
// nothing.
void eraseValue(std::vector<Dependency>& v, const Dependency& d) {
  auto it = std::find(v.begin(), v.end(), d);
  if (it != v.end()) v.erase(it);
}

// One shared empty shard fills the unused slots, so small sets allocate nothing for them.
const std::shared_ptr<const MemberShard>& emptyMembers() {
  static const os::NeverDestroyed<std::shared_ptr<const MemberShard>> shard(std::make_shared<MemberShard>());
  return *shard;
}
const std::shared_ptr<const GroupShard>& emptyGroups() {
  static const os::NeverDestroyed<std::shared_ptr<const GroupShard>> shard(std::make_shared<GroupShard>());
  return *shard;
}

}  // namespace

// Not changed once published, apart from the lazily computed list. `size` and `groupCount` must
// match the shards' contents, because they are maintained alongside and not recounted.
struct DependencySet::State {
  std::shared_ptr<Store> store;  // null for the empty set
  std::array<std::shared_ptr<const MemberShard>, kShards> members;
  std::array<std::shared_ptr<const GroupShard>, kShards> groups;
  std::size_t size = 0;
  std::size_t groupCount = 0;
  // A sum does not depend on order and can be adjusted by one member at a time; it wraps modulo
  // 2^32.
  std::uint32_t hash = 0;  // sum of the members' hash codes
  util::Lazy<std::vector<Dependency>> minimized;
};

namespace {

// Copy-on-write view of a state's shards while one operation builds the next state.
class Builder {
 public:
  // Starting from the empty set creates a new store, so separate lines of changes share neither
  // memory nor lock. The lock is held for the builder's whole life; a second builder on the same
  // store in the same thread would deadlock.
  explicit Builder(const DependencySet::State& from)
      : store_(from.store ? from.store : std::make_shared<DependencySet::Store>()), lock_(store_->mutex),
        members_(from.members), groups_(from.groups), size_(from.size), groupCount_(from.groupCount),
        hash_(from.hash) {}

  bool hasMember(const Dependency& d) const { return members_[shardOf(d)]->items.contains(&d); }
  void addMember(const Dependency& d) {
    std::size_t i = shardOf(d);
    // Testing before mutableMembers avoids copying a shard for a member already there, and keeps
    // size and hash from counting it twice.
    if (members_[i]->items.contains(&d)) return;
    mutableMembers(i).items.insert(keep(d));
    ++size_;
    hash_ += static_cast<std::uint32_t>(d.hashCode());
  }
  void removeMember(const Dependency& d) {
    std::size_t i = shardOf(d);
    if (!members_[i]->items.contains(&d)) return;
    // Erases the pointer from the shard copy; the dependency itself stays in the store, where
    // older sets may still point to it.
    mutableMembers(i).items.erase(&d);
    --size_;
    hash_ -= static_cast<std::uint32_t>(d.hashCode());
  }

  const DependencySet::Sets* group(const Dependency& key) const {
    const auto& shard = groups_[shardOf(key)]->items;
    auto it = shard.find(&key);
    return it == shard.end() ? nullptr : it->second;
  }
  void putGroup(const Dependency& key, DependencySet::Sets sets) {
    auto& shard = mutableGroups(shardOf(key)).items;
    // A group record is replaced, not edited: the new one is appended and the pointer switched, so
    // earlier sets keep seeing the old record. An existing group also keeps its stored key.
    store_->sets.push_back(std::move(sets));
    const DependencySet::Sets* kept = &store_->sets.back();
    if (auto it = shard.find(&key); it != shard.end()) {
      it->second = kept;
      return;
    }
    shard.emplace(keep(key), kept);
    ++groupCount_;
  }
  void dropGroup(const Dependency& key) {
    // The shard is copied even if the key is absent, so callers look the group up first.
    if (mutableGroups(shardOf(key)).items.erase(&key) > 0) --groupCount_;
  }

  // Call this last. The builder's writable pointers still lead into the shards published here, and
  // a later change would alter a finished state.
  std::shared_ptr<DependencySet::State> finish() {
    auto s = std::make_shared<DependencySet::State>();
    s->store = store_;
    for (std::size_t i = 0; i < kShards; ++i) {
      // Emptied shards go back to the shared one, which lets the copied arena be freed.
      s->members[i] = members_[i]->items.empty() ? emptyMembers() : members_[i];
      s->groups[i] = groups_[i]->items.empty() ? emptyGroups() : groups_[i];
    }
    s->size = size_;
    s->groupCount = groupCount_;
    s->hash = hash_;
    return s;
  }

 private:
  MemberShard& mutableMembers(std::size_t i) {
    if (!ownMembers_[i]) {
      auto copy = std::make_shared<MemberShard>(*members_[i]);
      // The raw pointer keeps write access to a shard that is stored as const from here on; it is
      // set once per shard, so later changes reuse the copy.
      ownMembers_[i] = copy.get();
      members_[i] = std::move(copy);
    }
    return *ownMembers_[i];
  }
  GroupShard& mutableGroups(std::size_t i) {
    if (!ownGroups_[i]) {
      auto copy = std::make_shared<GroupShard>(*groups_[i]);
      ownGroups_[i] = copy.get();
      groups_[i] = std::move(copy);
    }
    return *ownGroups_[i];
  }

  const Dependency* keep(const Dependency& d) {
    store_->dependencies.push_back(d);
    return &store_->dependencies.back();
  }

  // The store is changed by one operation at a time; what it holds already is never changed.
  std::shared_ptr<DependencySet::Store> store_;
  // Declared after the store pointer, so the mutex exists when it is locked and is released before
  // the store can go away.
  std::unique_lock<std::mutex> lock_;
  std::array<std::shared_ptr<const MemberShard>, kShards> members_;
  std::array<std::shared_ptr<const GroupShard>, kShards> groups_;
  // Null until this builder has copied the shard; otherwise it points to the same object as the
  // entry in `members_`.
  std::array<MemberShard*, kShards> ownMembers_{};
  std::array<GroupShard*, kShards> ownGroups_{};
  std::size_t size_;
  std::size_t groupCount_;
  std::uint32_t hash_;
};

}  // namespace

// ---- Sets -------------------------------------------------------------------------------

bool DependencySet::Sets::contains(const Dependency& d) const {
  // A member is recorded on one side: as a key of `children` if it had no cover when placed, or in
  // `parents` together with the member covering it.
  return findKey(children, d) != children.end() || findKey(parents, d) != parents.end();
}

DependencySet::Sets DependencySet::Sets::add(const Dependency& d) const {
  if (contains(d)) return *this;
  return forceAdd(d);
}

// Expects `d` to be absent, as it would otherwise be recorded twice. The first covering member
// found takes `d`; with none, `d` joins `required` under its exclusion count and starts with no
// covered members.
DependencySet::Sets DependencySet::Sets::forceAdd(const Dependency& d) const {
  std::size_t n = countOf(d);
  for (const auto& [count, bucket] : required) {
    // Relies on `required` running in ascending order of count; members with more exclusions than
    // `d` are not tried as covers.
    if (count > n) break;
    for (const Dependency& x : bucket) {
      if (!coversDep(x, d)) continue;
      Sets out = *this;
      findKey(out.children, x)->second.push_back(d);
      out.parents.emplace_back(d, x);
      return out;
    }
  }
  Sets out = *this;
  out.required[n].push_back(d);
  out.children.emplace_back(d, std::vector<Dependency>{});
  return out;
}

DependencySet::Sets DependencySet::Sets::remove(const Dependency& d) const {
  if (auto child = findKey(children, d); child != children.end()) {
    std::vector<Dependency> orphans = child->second;
    Sets out = *this;
    auto bucket = out.required.find(countOf(d));
    eraseValue(bucket->second, d);
    // A bucket left empty would make two equal records differ in operator==, which compares the
    // number of buckets.
    if (bucket->second.empty()) out.required.erase(bucket);
    out.children.erase(findKey(out.children, d));
    // The old links go before the orphans are placed again, since forceAdd expects them absent. If
    // {a} covered {a, b} and {a, c}, removing {a} leaves both without a cover, and both enter the
    // bucket for count 2.
    for (const Dependency& o : orphans) out.parents.erase(findKey(out.parents, o));
    for (const Dependency& o : orphans) out = out.forceAdd(o);
    return out;
  }
  if (auto parent = findKey(parents, d); parent != parents.end()) {
    Sets out = *this;
    // A covered member has no dependents of its own, so unlinking it from its cover is enough.
    eraseValue(findKey(out.children, parent->second)->second, d);
    out.parents.erase(findKey(out.parents, d));
    return out;
  }
  return *this;
}

// Also true for a dependency that is no member, if one in `required` has a subset of its
// exclusions.
bool DependencySet::Sets::covers(const Dependency& d) const {
  if (contains(d)) return true;
  std::size_t n = countOf(d);
  for (const auto& [count, bucket] : required) {
    if (count > n) break;
    for (const Dependency& x : bucket)
      if (coversDep(x, d)) return true;
  }
  return false;
}

bool operator==(const DependencySet::Sets& a, const DependencySet::Sets& b) {
  // With equal sizes and distinct keys, looking up each entry of `a` in `b` is enough. Buckets and
  // covered lists compare as permutations because their order follows the order of additions.
  if (a.required.size() != b.required.size() || a.children.size() != b.children.size() ||
      a.parents.size() != b.parents.size())
    return false;
  for (const auto& [count, bucket] : a.required) {
    auto it = b.required.find(count);
    if (it == b.required.end() || !std::is_permutation(bucket.begin(), bucket.end(), it->second.begin(), it->second.end()))
      return false;
  }
  for (const auto& [x, covered] : a.children) {
    auto it = findKey(b.children, x);
    if (it == b.children.end() ||
        !std::is_permutation(covered.begin(), covered.end(), it->second.begin(), it->second.end()))
      return false;
  }
  for (const auto& [x, cover] : a.parents) {
    auto it = findKey(b.parents, x);
    if (it == b.parents.end() || !(it->second == cover)) return false;
  }
  return true;
}

std::string DependencySet::Sets::toString() const {
  std::vector<std::string> req;
  for (const auto& [count, bucket] : required) {
    std::vector<std::string> items;
    for (const auto& d : bucket) items.push_back(d.toString());
    // Sorted so that the text does not depend on insertion order.
    std::sort(items.begin(), items.end());
    req.push_back(std::to_string(count) + " -> " + util::text::framed("Set", items));
  }
  std::vector<std::string> ch;
  for (const auto& [x, covered] : children) {
    std::vector<std::string> items;
    for (const auto& d : covered) items.push_back(d.toString());
    std::sort(items.begin(), items.end());
    ch.push_back(x.toString() + " -> " + util::text::framed("Set", items));
  }
  std::sort(ch.begin(), ch.end());
  std::vector<std::string> pa;
  for (const auto& [x, cover] : parents) pa.push_back(x.toString() + " -> " + cover.toString());
  std::sort(pa.begin(), pa.end());
  return util::text::framed("Sets", {util::text::framed("Map", req), util::text::framed("Map", ch),
                                     util::text::framed("Map", pa)});
}

// ---- DependencySet ------------------------------------------------------------------------

const DependencySet& DependencySet::empty() {
  // Allocated once and not freed, so the reference stays valid even while other statics are being
  // destroyed.
  static const auto* e = [] {
    auto s = std::make_shared<State>();
    s->members.fill(emptyMembers());
    s->groups.fill(emptyGroups());
    return new DependencySet(std::move(s));
  }();
  return *e;
}

// Filters against this set alone; a dependency repeated within the argument passes through and is
// caught by addNoCheck.
DependencySet DependencySet::add(const std::vector<Dependency>& dependencies) const {
  std::vector<Dependency> fresh;
  for (const Dependency& d : dependencies)
    if (!contains(d)) fresh.push_back(d);
  if (fresh.empty()) return *this;
  return addNoCheck(fresh);
}

DependencySet DependencySet::addNoCheck(const std::vector<Dependency>& dependencies) const {
  if (dependencies.empty()) return *this;
  Builder b(*s_);
  for (const Dependency& d : dependencies) {
    // The dependency without its exclusions is the group key, so members differing just in
    // exclusions share one record.
    Dependency key = d.clearExclusions();
    const Sets* g = b.group(key);
    if (!g)
      b.putGroup(key, Sets::empty().add(d));
    else if (!g->contains(d))
      b.putGroup(key, g->forceAdd(d));
    b.addMember(d);
  }
  return DependencySet(b.finish());
}

DependencySet DependencySet::removeNoCheck(const std::vector<Dependency>& dependencies) const {
  if (dependencies.empty()) return *this;
  Builder b(*s_);
  for (const Dependency& d : dependencies) {
    Dependency key = d.clearExclusions();
    const Sets* g = b.group(key);
    if (g && g->contains(d)) {
      // `d` is known to be in the group, so below two it is the last one. Dropping the group keeps
      // groupCount and containsModule from seeing an empty one.
      if (g->size() < 2)
        b.dropGroup(key);
      else
        b.putGroup(key, g->remove(d));
    }
    b.removeMember(d);
  }
  return DependencySet(b.finish());
}

namespace {

// A membership index over a vector of dependencies (open addressing over their structural
// hashes); cheaper to build than a node-based set for the whole content of a step.
class MembershipIndex {
 public:
  explicit MembershipIndex(const std::vector<Dependency>& elements) : elements_(elements) {
    // A power of two lets a mask replace the modulo, and at least twice the element count leaves
    // free slots, so each probe ends. For 20 elements the capacity goes 16, 32, 64.
    std::size_t capacity = 16;
    while (capacity < elements.size() * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
  }
  // Adds the element at `i`; false when an equal one is already indexed.
  bool insert(std::size_t i) {
    for (std::size_t s = slotOf(elements_[i]);; s = (s + 1) & mask_) {
      if (slots_[s] == 0) {
        // Positions are stored plus one, since zero marks a free slot.
        slots_[s] = i + 1;
        return true;
      }
      if (elements_[slots_[s] - 1] == elements_[i]) return false;
    }
  }
  // Sees just the elements inserted so far, so the index must be filled before it is used for
  // exclusion.
  bool contains(const Dependency& d) const {
    for (std::size_t s = slotOf(d);; s = (s + 1) & mask_) {
      if (slots_[s] == 0) return false;
      if (elements_[slots_[s] - 1] == d) return true;
    }
  }

 private:
  std::size_t slotOf(const Dependency& d) const { return util::hashing::spread(d.hashCode()) & mask_; }
  // A reference, so the vector must outlive the index and stay unchanged; slots refer to its
  // positions.
  const std::vector<Dependency>& elements_;
  std::vector<std::size_t> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

DependencySet DependencySet::setValues(const std::vector<Dependency>& elements) const {
  MembershipIndex wanted(elements);
  std::size_t distinct = 0;
  std::vector<Dependency> added;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!wanted.insert(i)) continue;
    ++distinct;
    if (!contains(elements[i])) added.push_back(elements[i]);
  }
  std::vector<Dependency> removed;
  // `distinct - added.size()` is how many wanted elements are already here; if that equals the
  // size, nothing is to be removed and the scan is skipped. For {a, b, c} and wanted b, c, d, d: 3
  // - 1 = 2, not 3, so the scan runs and finds a.
  if (distinct - added.size() != size()) {
    for (const auto& shard : s_->members)
      for (const Dependency* d : shard->items)
        if (!wanted.contains(*d)) removed.push_back(*d);
  }
  // Two separate steps on purpose of the lock: the first builder is gone before the second locks
  // the same store. An empty list makes its step return the set as it is.
  return addNoCheck(added).removeNoCheck(removed);
}

bool DependencySet::covers(const Dependency& d) const {
  Dependency key = d.clearExclusions();
  const auto& shard = s_->groups[shardOf(key)]->items;
  auto it = shard.find(&key);
  return it != shard.end() && it->second->covers(d);
}

bool DependencySet::containsModule(const core::Module& module) const {
  // Walks the groups rather than the members, because a group key keeps its module; the cost grows
  // with the number of groups.
  for (const auto& shard : s_->groups)
    for (const auto& [key, sets] : shard->items)
      if (key->module() == module) return true;
  return false;
}

bool DependencySet::contains(const Dependency& d) const { return s_->members[shardOf(d)]->items.contains(&d); }
std::size_t DependencySet::size() const noexcept { return s_->size; }
std::size_t DependencySet::groupCount() const noexcept { return s_->groupCount; }

std::vector<Dependency> DependencySet::set() const {
  std::vector<Dependency> out;
  out.reserve(s_->size);
  for (const auto& shard : s_->members)
    for (const Dependency* d : shard->items) out.push_back(*d);
  return out;
}

const std::vector<Dependency>& DependencySet::minimizedSet() const {
  // Computed on first request and kept in the state, so copies of the set that share the state
  // share the list.
  return s_->minimized.get([this] {
    std::vector<Dependency> out;
    for (const auto& shard : s_->groups)
      for (const auto& [key, sets] : shard->items)
        for (const auto& [x, covered] : sets->children) out.push_back(x);
    return out;
  });
}

// Appends to `out` without clearing it. The pointers lead into the store and hold as long as some
// set sharing that store lives.
void DependencySet::membersInto(std::vector<const Dependency*>& out) const {
  out.reserve(out.size() + s_->size);
  for (const auto& shard : s_->members) out.insert(out.end(), shard->items.begin(), shard->items.end());
}

void DependencySet::minimizedInto(std::vector<const Dependency*>& out) const {
  // The member count is an upper bound here, since covered members are left out.
  out.reserve(out.size() + s_->size);
  for (const auto& shard : s_->groups)
    for (const auto& [key, sets] : shard->items)
      for (const auto& [x, covered] : sets->children) out.push_back(&x);
}

// Keys are copied but the records are not; the pointers are good while a set sharing the store
// exists.
std::vector<std::pair<Dependency, const DependencySet::Sets*>> DependencySet::groups() const {
  std::vector<std::pair<Dependency, const Sets*>> out;
  for (const auto& shard : s_->groups)
    for (const auto& [key, sets] : shard->items) out.emplace_back(*key, sets);
  return out;
}

bool operator==(const DependencySet& a, const DependencySet& b) {
  if (a.s_ == b.s_) return true;
  // Size and hash rule out most unequal pairs cheaply. With equal sizes, finding each member of
  // `a` in `b` proves equality, so the reverse check is not needed.
  if (a.s_->size != b.s_->size || a.s_->hash != b.s_->hash) return false;
  for (const auto& shard : a.s_->members)
    for (const Dependency* d : shard->items)
      if (!b.contains(*d)) return false;
  return true;
}

std::int32_t DependencySet::hashCode() const noexcept { return static_cast<std::int32_t>(s_->hash); }

std::string DependencySet::toString() const {
  std::vector<std::string> items;
  items.reserve(s_->size);
  for (const auto& shard : s_->members)
    for (const Dependency* d : shard->items) items.push_back(d->toString());
  std::sort(items.begin(), items.end());
  return "DependencySet(" + util::text::framed("Set", items) + ", " + std::to_string(s_->groupCount) + " groups)";
}

bool DependencySet::sharesGroup(const DependencySet& other, const Dependency& groupKey) const {
  std::size_t i = shardOf(groupKey);
  const auto& mine = s_->groups[i]->items;
  const auto& theirs = other.s_->groups[i]->items;
  auto a = mine.find(&groupKey);
  auto b = theirs.find(&groupKey);
  // Compares record addresses, not contents: a group dropped and built again with the same members
  // counts as not shared, and so does one absent from either set.
  return a != mine.end() && b != theirs.end() && a->second == b->second;
}

}  // namespace pelorand::resolution
