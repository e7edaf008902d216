// Overrides: an immutable dependency-management map packaged as a value that travels with
// a dependency (`overridesMap`) or a project (`overrides`). A set never holds an empty
// entry, there is one shared empty set (`Overrides::empty()`, also `empty0()`), and every
// operation that changes nothing returns the set it was called on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pelorand/core/dependency_management.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

class Overrides {
 public:
  using Key = DependencyManagement::Key;
  using Values = DependencyManagement::Values;
  using Map = DependencyManagement::Map;

  // The shared empty set. `empty0` is the same instance under the data model's name.
  static const Overrides& empty();
  static const Overrides& empty0() { return empty(); }

  // The non-empty entries of the map; `empty()` when there are none.
  static Overrides apply(const Map& map);
  static Overrides apply(Map&& map);
  // The non-empty sets merged in order (an earlier set's entry wins field by field); none
  // gives `empty()`; when only the first non-empty one holds anything the others do not,
  // that one is returned itself.
  static Overrides add(const std::vector<Overrides>& overrides);

  bool isEmpty() const noexcept;
  bool nonEmpty() const noexcept { return !isEmpty(); }
  [[nodiscard]] std::optional<Values> get(const Key& key) const;
  // The entry for the key in place; null when there is none.
  const Values* find(const Key& key) const;
  bool contains(const Key& key) const;
  const Map& map() const noexcept;
  // The one underlying map, as a sequence.
  std::span<const Map> maps() const noexcept { return {&map(), 1}; }

  Overrides filter(const std::function<bool(const Key&, const Values&)>& keep) const;
  Overrides map(const std::function<std::pair<Key, Values>(const Key&, const Values&)>& f) const;
  // f returns none when nothing changed (the receiver), else the new map (through apply).
  Overrides mapMap(const std::function<std::optional<Map>(const Map&)>& f) const;
  // "$" in a key's organization, name, type or classifier, or in an entry's configuration,
  // version text or exclusions.
  bool hasProperties() const;
  // The content as a plain map.
  Map flatten() const;
  // DependencyManagement::mapText of the content, built once: every dependency that carries
  // the set prints it.
  const std::string& mapText() const;
  // The global entries (lazy).
  Overrides global() const;
  // Every entry marked global (lazy).
  Overrides enforceGlobalStrictVersions() const;

  friend bool operator==(const Overrides& a, const Overrides& b);
  std::int32_t hashCode() const;
  // "Impl(" + map text + ")"
  std::string toString() const;
  static int productArity() noexcept;
  std::string productPrefix() const;
  util::record::Element productElement(int i) const;
  bool sameInstance(const Overrides& other) const noexcept { return impl_ == other.impl_; }
  // The shared set behind this value: equal for copies, so memos can key on it.
  const void* identity() const noexcept { return impl_.get(); }

  struct Impl;

 private:
  explicit Overrides(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  static Overrides make(Map map);
  std::shared_ptr<const Impl> impl_;
};

}  // namespace pelorand::core

PELORAND_RECORD_STD_HASH(pelorand::core::Overrides)
