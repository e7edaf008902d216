/*
 * Implements an immutable set of dependency-management entries behind a shared pointer. Maps from
 * callers enter through `apply`, which removes empty entries and falls back to the one shared
 * empty set; `make` then wraps the result. Operations first look for a reason to return an
 * existing set, which keeps `sameInstance` checks and the cached values useful, and build a new
 * one only when the content differs. Derived answers such as the hash, the text and the global
 * subset are computed on first request and stored beside the map.
 */
#include "pelorand/core/overrides.h"

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::core {

// The map is fixed once built, so the lazy members never need resetting. They are left out of the
// shape and play no part in equality.
struct Overrides::Impl {
  Map map;
  util::Lazy<bool> hasProperties;
  util::Lazy<std::int32_t> hashCode;
  // None stands for the set itself, so that no set holds a handle to itself.
  util::Lazy<std::optional<Overrides>> global;
  // Follows the same convention: none means that all entries were global already.
  util::Lazy<std::optional<Overrides>> enforceGlobalStrictVersions;
  util::Lazy<std::string> mapText;

  explicit Impl(Map m) : map(std::move(m)) {}

  // The hash is the map's own, cached.
  static constexpr auto recordShape() {
    return util::record::shape("Impl", PELORAND_FIELD(map)).withHash([](const Impl& i) {
      return util::record::hashOf(i.map);
    });
  }
};

// Does no filtering, so callers must pass a map without empty entries; `isEmpty` depends on that.
Overrides Overrides::make(Map map) { return Overrides(std::make_shared<const Impl>(std::move(map))); }

const Overrides& Overrides::empty() {
  // Uses `make` because `apply` answers an empty map by calling this function, which would
  // re-enter the initialization of `value`.
  static const os::NeverDestroyed<Overrides> value(make({}));
  return *value;
}

Overrides Overrides::apply(const Map& map) {
  Map kept;
  for (const auto& [key, values] : map) {
    if (!values.isEmpty()) kept.emplace(key, values);
  }
  if (kept.empty()) return empty();
  return make(std::move(kept));
}

Overrides Overrides::apply(Map&& map) {
  // The map is owned here, so entries are erased in place and the rest moved on without copying.
  std::erase_if(map, [](const auto& entry) { return entry.second.isEmpty(); });
  if (map.empty()) return empty();
  return make(std::move(map));
}

Overrides Overrides::add(const std::vector<Overrides>& overrides) {
  std::vector<std::reference_wrapper<const Map>> maps;
  const Overrides* single = nullptr;
  for (const auto& o : overrides) {
    if (o.isEmpty()) continue;
    maps.emplace_back(o.map());
    single = &o;
  }
  if (maps.empty()) return empty();
  if (maps.size() == 1) return *single;
  // When the later sets add nothing to the first (no key of their own, nothing that
  // completes its entries), the merge is the first set itself.
  const Overrides* first = nullptr;
  for (const auto& o : overrides) {
    if (o.isEmpty()) continue;
    if (first == nullptr) {
      first = &o;
      continue;
    }
    if (o.sameInstance(*first)) continue;
    for (const auto& [key, values] : o.map()) {
      auto it = first->map().find(key);
      // An entry adds something if its key is new or if `orElse` changes the first set's entry.
      // Against compile/1.0, a later test/2.0 changes nothing, but the same entry marked optional
      // does and forces the full merge.
      if (it == first->map().end() || !(it->second.orElse(values) == it->second))
        return make(DependencyManagement::addAll(maps, true));
    }
  }
  if (first != nullptr) return *first;
  return make(DependencyManagement::addAll(maps, true));
}

// Entries are never empty, so an empty set is exactly one without entries.
bool Overrides::isEmpty() const noexcept { return impl_->map.empty(); }

std::optional<Overrides::Values> Overrides::get(const Key& key) const {
  auto it = impl_->map.find(key);
  if (it == impl_->map.end()) return std::nullopt;
  return it->second;
}

bool Overrides::contains(const Key& key) const { return impl_->map.contains(key); }

// Points into the shared map, so the result is valid only while some handle to this set lives;
// `get` returns a copy instead.
const Overrides::Values* Overrides::find(const Key& key) const {
  auto it = impl_->map.find(key);
  return it == impl_->map.end() ? nullptr : &it->second;
}

const Overrides::Map& Overrides::map() const noexcept { return impl_->map; }

Overrides Overrides::filter(const std::function<bool(const Key&, const Values&)>& keep) const {
  Map kept;
  for (const auto& [key, values] : impl_->map) {
    if (keep(key, values)) kept.emplace(key, values);
  }
  // `kept` is a subset, so equal sizes mean that nothing was dropped.
  if (kept.size() == impl_->map.size()) return *this;
  return apply(kept);
}

Overrides Overrides::map(const std::function<std::pair<Key, Values>(const Key&, const Values&)>& f) const {
  Map mapped;
  bool changed = false;
  for (const auto& [key, values] : impl_->map) {
    auto [k, v] = f(key, values);
    if (!(k == key) || !(v == values)) changed = true;
    // If two entries are mapped to one key, the later in map order wins. At least one key has then
    // changed, so the result is never mistaken for the original.
    mapped.insert_or_assign(std::move(k), std::move(v));
  }
  if (!changed) return *this;
  return apply(mapped);
}

Overrides Overrides::mapMap(const std::function<std::optional<Map>(const Map&)>& f) const {
  std::optional<Map> mapped = f(impl_->map);
  // Only none returns the receiver. A non-empty map with the same content still becomes a new set,
  // as it is not compared.
  if (!mapped) return *this;
  return apply(*mapped);
}

bool Overrides::hasProperties() const {
  return impl_->hasProperties.get([this] {
    auto has = [](const std::string& s) { return s.find('$') != std::string::npos; };
    for (const auto& [key, values] : impl_->map) {
      if (has(key.organization().value()) || has(key.name().value()) || has(key.classifier().value()) ||
          has(key.type().value()) || has(values.config().value()) || has(values.versionConstraint().asString()) ||
          values.minimizedExclusions().hasProperties()) {
        return true;
      }
    }
    return false;
  });
}

Overrides::Map Overrides::flatten() const { return DependencyManagement::addAll({std::cref(impl_->map)}, true); }

Overrides Overrides::global() const {
  const auto& g = impl_->global.get([this]() -> std::optional<Overrides> {
    // When all entries are global, `filter` returns this very set, which is stored as none;
    // storing the handle would make the set own itself.
    Overrides result = filter([](const Key&, const Values& v) { return v.global(); });
    if (result.sameInstance(*this)) return std::nullopt;
    return result;
  });
  return g ? *g : *this;
}

Overrides Overrides::enforceGlobalStrictVersions() const {
  const auto& g = impl_->enforceGlobalStrictVersions.get([this]() -> std::optional<Overrides> {
    // An entry that is global already compares equal after `withGlobal(true)`, so `map` can report
    // that nothing changed.
    Overrides result = map([](const Key& k, const Values& v) { return std::pair(k, v.withGlobal(true)); });
    if (result.sameInstance(*this)) return std::nullopt;
    return result;
  });
  return g ? *g : *this;
}

bool operator==(const Overrides& a, const Overrides& b) {
  return a.impl_ == b.impl_ || util::record::fieldsEqual(Overrides::Impl::recordShape(), *a.impl_, *b.impl_);
}

std::int32_t Overrides::hashCode() const {
  return impl_->hashCode.get([this] { return util::record::hash(Impl::recordShape(), *impl_); });
}

const std::string& Overrides::mapText() const {
  return impl_->mapText.get([this] { return DependencyManagement::mapText(impl_->map); });
}

std::string Overrides::toString() const { return util::record::text(Impl::recordShape(), *impl_); }
int Overrides::productArity() noexcept { return decltype(Impl::recordShape())::kArity; }
std::string Overrides::productPrefix() const { return util::record::prefix(Impl::recordShape(), *impl_); }
util::record::Element Overrides::productElement(int i) const {
  return util::record::element(Impl::recordShape(), *impl_, i);
}

}  // namespace pelorand::core
