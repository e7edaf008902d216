#include "pelorand/resolution/properties.h"

#include "pelorand/core/attributes.h"
#include "pelorand/resolution/expansion_budget.h"
#include "pelorand/util/text/ascii.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

namespace pelorand::resolution {

using core::Dependency;
using core::DependencyManagement;
using core::Project;
using core::Variant;
using core::VariantSelector;

PropertyMap toPropertyMap(const PropertyList& list) {
  // From the end, keeping the first value met per name: the last entry of a name wins, and
  // each name is copied once.
  PropertyMap map;
  for (auto it = list.rbegin(); it != list.rend(); ++it) map.try_emplace(it->first, it->second);
  return map;
}

PropertyMap toPropertyMap(const std::vector<const PropertyList*>& parts) {
  PropertyMap map;
  for (std::size_t k = parts.size(); k-- > 0;)
    for (auto it = parts[k]->rbegin(); it != parts[k]->rend(); ++it) map.try_emplace(it->first, it->second);
  return map;
}

namespace {

// The place of the last `c` of `s`, or npos: through the C library's search, which reads
// memory a word at a time, where the view's own reverse search compares byte by byte.
std::size_t lastOf(std::string_view s, char c) {
  if (s.empty()) return std::string_view::npos;
  const void* at = ::memrchr(s.data(), c, s.size());
  return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(at) - s.data());
}

}  // namespace

bool hasProps(std::string_view s) {
  // The first "${" decides: a "}" after any later one is also after this one. One pass each
  // way, so that a long value full of unterminated references costs linear time.
  const std::size_t open = s.find("${");
  if (open == std::string_view::npos) return false;
  const std::size_t close = lastOf(s, '}');
  return close != std::string_view::npos && close >= open + 2;
}

namespace {

// The built-in project properties, in their order, each handed to `add` as a name and a view
// of the project's own text.
template <class Add>
void forEachStaticProperty(const Project& project, Add&& add) {
  const std::string_view org = project.module().organization().value();
  const std::string_view name = project.module().name().value();
  const std::string_view version = project.actualVersion0().repr();
  const std::string_view packaging = project.packagingOpt() ? std::string_view(project.packagingOpt()->value()) : "jar";
  add("pom.groupId", org);
  add("pom.artifactId", name);
  add("pom.version", version);
  add("groupId", org);
  add("artifactId", name);
  add("version", version);
  add("project.groupId", org);
  add("project.artifactId", name);
  add("project.version", version);
  add("project.packaging", packaging);
  if (const auto& parent = project.parent0()) {
    const std::string_view porg = parent->first.organization().value();
    const std::string_view pname = parent->first.name().value();
    const std::string_view pversion = parent->second.repr();
    add("project.parent.groupId", porg);
    add("project.parent.artifactId", pname);
    add("project.parent.version", pversion);
    add("parent.groupId", porg);
    add("parent.artifactId", pname);
    add("parent.version", pversion);
  }
}

// "${name}" replaced by what `find` gives for the name (a found value trimmed when asked);
// unknown names and a lone "$" stay as they are. Every insertion is charged to `budget`, in
// the name of `owner` (the property whose value this is) or else of the reference itself.
template <class Find>
std::string substituteWith(std::string_view s, const Find& find, bool trim, ExpansionBudget& budget,
                           std::optional<std::string_view> owner = std::nullopt, std::size_t* inserted = nullptr) {
  std::size_t d = s.find('$');
  if (d == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t p = 0;
  // Past the last "}" no reference can close: no search for one there, however many "${".
  const std::size_t lastClose = lastOf(s, '}');
  while (d != std::string_view::npos) {
    out.append(s.substr(p, d - p));
    std::size_t e = std::string_view::npos;
    if (d + 3 <= s.size() && s[d + 1] == '{' && lastClose != std::string_view::npos && lastClose >= d + 2) {
      e = s.find('}', d + 2);
    }
    if (e == std::string_view::npos) {
      out.push_back('$');
      p = d + 1;
    } else {
      const std::string_view name = s.substr(d + 2, e - d - 2);
      const std::optional<std::string_view> found = find(name);
      if (!found) {
        out.append(s.substr(d, e + 1 - d));
      } else {
        const std::string_view value = trim ? util::ascii::trimSpaceAndControls(*found) : *found;
        budget.insert(owner.value_or(name), out.size(), value.size());
        if (inserted != nullptr) *inserted += value.size();
        out.append(value);
      }
      p = e + 1;
    }
    d = s.find('$', p);
  }
  out.append(s.substr(p));
  return out;
}

// A property list seen through views: the names and values of the entries in order, the
// values that substitution changed held in `storage`. Names are numbered once, in the order
// first met, so that a lookup by name is a probe of a small table and a vector read.
struct ListView {
  std::vector<std::string_view> names;
  std::vector<std::string_view> values;
  std::vector<bool> changed;
  std::deque<std::string> storage;
  // The distinct names, in the order first met, and each entry's place among them.
  std::vector<std::string_view> distinct;
  std::vector<std::uint32_t> nameIds;
  // The table of names: each used slot holds a name's number plus one.
  std::vector<std::uint32_t> slots;
  std::size_t mask = 0;
  // Working lists of `resolve`, kept so that a reused view allocates none.
  std::vector<std::size_t> open;
  std::vector<std::pair<std::size_t, std::string_view>> lookup;
  std::vector<std::pair<std::size_t, std::string>> updates;
  std::vector<std::uint32_t> knownAt;
  std::vector<std::uint32_t> waitingSince;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> refRanges;
  std::vector<std::uint32_t> refs;

  // Empty again, keeping what the lists hold room for unless that grew large.
  void reset() {
    static constexpr std::size_t kKept = 4096;
    if (names.capacity() > kKept || refs.capacity() > 16 * kKept) {
      *this = ListView();
      return;
    }
    names.clear();
    values.clear();
    storage.clear();
  }

  void append(const PropertyList& list) {
    for (const auto& [name, value] : list) {
      names.emplace_back(name);
      values.emplace_back(value);
    }
  }

  // The lists one after another, with room made first for them and `extra` entries more.
  void appendAll(const std::vector<const PropertyList*>& parts, std::size_t extra = 0) {
    std::size_t size = names.size() + extra;
    for (const PropertyList* part : parts) size += part->size();
    names.reserve(size);
    values.reserve(size);
    for (const PropertyList* part : parts) append(*part);
  }

  void numberNames() {
    // Equal names meet in an open-addressing table of string views.
    const std::size_t n = names.size();
    nameIds.assign(n, 0);
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity <<= 1;
    mask = capacity - 1;
    slots.assign(capacity, 0);
    distinct.clear();
    distinct.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t h = std::hash<std::string_view>{}(names[i]) & mask;; h = (h + 1) & mask) {
        std::uint32_t& slot = slots[h];
        if (slot == 0) {
          distinct.push_back(names[i]);
          slot = static_cast<std::uint32_t>(distinct.size());
        } else if (distinct[slot - 1] != names[i]) {
          continue;
        }
        nameIds[i] = slot - 1;
        break;
      }
    }
  }

  // The number of a name of the list, or none.
  std::optional<std::uint32_t> idOf(std::string_view name) const {
    for (std::size_t h = std::hash<std::string_view>{}(name) & mask;; h = (h + 1) & mask) {
      const std::uint32_t slot = slots[h];
      if (slot == 0) return std::nullopt;
      if (distinct[slot - 1] == name) return slot - 1;
    }
  }

  // `substitute` on the viewed list: rounds until nothing changes, each replacing references
  // with the values that hold none (the last entry of a name), as read before the round. A
  // value without a reference never changes, so only the others are worked on; the lookup
  // gains the values that lose their last reference, a later entry of a name replacing an
  // earlier one.
  //
  // Which references a value holds depends on its text alone, so a value that came out of a
  // round unchanged, with none of its references found, comes out of every later round
  // unchanged until one of the names it refers to gains a value: it is worked on again only
  // then. And a value worked on again after it changed is charged for all the bytes it is
  // rebuilt from, not only those inserted: otherwise a value of a mebibyte that gains an empty
  // value in each of many rounds would be copied once per round, free.
  // `ownBudget`: charged to a budget of its own rather than to this thread's scope.
  void resolve(bool ownBudget = false) {
    numberNames();
    changed.assign(values.size(), false);
    open.clear();
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Per name: the latest entry without a reference and its value, and the round whose end
    // last changed it (0: before the first round).
    lookup.assign(distinct.size(), {kNone, {}});
    knownAt.assign(distinct.size(), 0);
    std::uint32_t round = 0;
    auto known = [&](std::size_t i) {
      auto& slot = lookup[nameIds[i]];
      if (slot.first == kNone || slot.first < i) {
        slot = {i, values[i]};
        knownAt[nameIds[i]] = round;
      }
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (hasProps(values[i]))
        open.push_back(i);
      else
        known(i);
    }
    // Per open value: the round it last came out of unchanged (0: to be worked on), and the
    // names it referred to then, as a range of `refs`.
    waitingSince.assign(values.size(), 0);
    refRanges.resize(values.size());
    refs.clear();
    bool found = false;
    auto find = [&](std::string_view name) -> std::optional<std::string_view> {
      const auto id = idOf(name);
      if (!id) return std::nullopt;
      refs.push_back(*id);
      if (lookup[*id].first == kNone) return std::nullopt;
      found = true;
      return lookup[*id].second;
    };
    auto mayChange = [&](std::size_t i) {
      const std::uint32_t since = waitingSince[i];
      if (since == 0) return true;
      for (std::uint32_t k = refRanges[i].first; k < refRanges[i].second; ++k)
        if (knownAt[refs[k]] >= since) return true;
      return false;
    };
    updates.clear();
    ExpansionBudget local{ExpansionBudget::Local{}};
    ExpansionBudget* scope = ownBudget ? nullptr : ExpansionBudget::current();
    ExpansionBudget& budget = scope != nullptr ? *scope : local;
    while (!open.empty()) {
      ++round;
      updates.clear();
      for (std::size_t i : open) {
        if (!mayChange(i)) continue;
        const auto first = static_cast<std::uint32_t>(refs.size());
        found = false;
        std::size_t inserted = 0;
        std::string v = substituteWith(values[i], find, false, budget, names[i], &inserted);
        if (v != values[i]) {
          if (changed[i]) budget.rebuild(names[i], v.size() - inserted);
          waitingSince[i] = 0;
          updates.emplace_back(i, std::move(v));
        } else if (found) {
          waitingSince[i] = 0;
        } else {
          waitingSince[i] = round;
          refRanges[i] = {first, static_cast<std::uint32_t>(refs.size())};
        }
        if (waitingSince[i] == 0) refs.resize(first);
      }
      if (updates.empty()) break;
      // The lookup points into values without references only, which no update touches;
      // values closed by this round join it only after the whole round.
      // Only a changed value can have lost its last reference; `updates` and `open` are both
      // in the order of the entries.
      auto next = updates.begin();
      std::size_t kept = 0;
      for (std::size_t i : open) {
        if (next != updates.end() && next->first == i) {
          values[i] = storage.emplace_back(std::move(next->second));
          changed[i] = true;
          ++next;
          if (!hasProps(values[i])) {
            known(i);
            continue;
          }
        }
        open[kept++] = i;
      }
      open.resize(kept);
    }
  }

  // The entry that last gives each name its value, by the name's number. Only after
  // `resolve`.
  std::vector<std::size_t> lastEntries() const {
    std::vector<std::size_t> last(distinct.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) last[nameIds[i]] = i;
    return last;
  }

  // The list as a map, a later entry replacing an earlier one of the same name. Only after
  // `resolve`.
  PropertyMap toMap() const {
    // The last entry of each name, in the map's order, appended at its end: no key is built
    // for a name met before and no insertion searches the tree.
    const std::vector<std::size_t> last = lastEntries();
    std::vector<std::uint32_t> sorted(distinct.size());
    for (std::uint32_t id = 0; id < sorted.size(); ++id) sorted[id] = id;
    std::sort(sorted.begin(), sorted.end(), [this](std::uint32_t a, std::uint32_t b) { return distinct[a] < distinct[b]; });
    PropertyMap map;
    for (std::uint32_t id : sorted)
      map.emplace_hint(map.end(), std::string(distinct[id]), std::string(values[last[id]]));
    return map;
  }
};

}  // namespace

class ResolvedPropertiesBuilder {
 public:
  static ResolvedProperties build(const ListView& view) {
    const std::vector<std::size_t> last = view.lastEntries();
    ResolvedProperties out;
    std::size_t size = 0;
    for (std::size_t id = 0; id < view.distinct.size(); ++id)
      size += view.distinct[id].size() + view.values[last[id]].size();
    out.text_.reserve(size);
    out.entries_.reserve(view.distinct.size());
    // The view's table of names numbers them as the entries are laid out here.
    out.slots_ = view.slots;
    out.mask_ = view.mask;
    for (std::size_t id = 0; id < view.distinct.size(); ++id) {
      const std::string_view name = view.distinct[id];
      const std::string_view value = view.values[last[id]];
      ResolvedProperties::Slice n{out.text_.size(), name.size()};
      out.text_.append(name);
      ResolvedProperties::Slice v{out.text_.size(), value.size()};
      out.text_.append(value);
      out.entries_.emplace_back(n, v);
    }
    return out;
  }
};

std::optional<std::string_view> ResolvedProperties::find(std::string_view name) const {
  if (entries_.empty()) return std::nullopt;
  for (std::size_t h = std::hash<std::string_view>{}(name) & mask_;; h = (h + 1) & mask_) {
    const std::uint32_t slot = slots_[h];
    if (slot == 0) return std::nullopt;
    const auto& [n, v] = entries_[slot - 1];
    if (view(n) == name) return view(v);
  }
}

PropertyMap ResolvedProperties::toMap() const {
  PropertyMap map;
  for (const auto& [name, value] : entries_) map.emplace(std::string(view(name)), std::string(view(value)));
  return map;
}

namespace {

// `substituteWith` charged to the enclosing budget, or to one of its own without one.
template <class Find>
std::string substituteInScope(const std::string& s, const Find& find, bool trim) {
  if (s.find('$') == std::string::npos) return s;
  ExpansionBudget local{ExpansionBudget::Local{}};
  ExpansionBudget* scope = ExpansionBudget::current();
  return substituteWith(s, find, trim, scope != nullptr ? *scope : local);
}

}  // namespace

std::string substituteProps(const std::string& s, const ResolvedProperties& properties, bool trim) {
  return substituteInScope(s, [&properties](std::string_view name) { return properties.find(name); }, trim);
}

std::string substituteProps(const std::string& s, const PropertyMap& properties, bool trim) {
  return substituteInScope(
      s,
      [&properties](std::string_view name) -> std::optional<std::string_view> {
        auto it = properties.find(std::string(name));
        if (it == properties.end()) return std::nullopt;
        return std::string_view(it->second);
      },
      trim);
}

PropertyList substitute(PropertyList list) {
  ListView view;
  view.append(list);
  view.resolve();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (view.changed[i]) list[i].second = std::string(view.values[i]);
  return list;
}

PropertyMap resolvedPropertyMap(const std::vector<const PropertyList*>& parts) {
  ListView view;
  view.appendAll(parts);
  view.resolve();
  return view.toMap();
}

namespace {

// The view the resolved properties of this thread are worked out in, reused from one list to
// the next.
ListView& scratchView() {
  thread_local ListView view;
  view.reset();
  return view;
}

}  // namespace

ResolvedProperties resolvedProperties(const std::vector<const PropertyList*>& parts) {
  ListView& view = scratchView();
  view.appendAll(parts);
  view.resolve();
  return ResolvedPropertiesBuilder::build(view);
}

PropertyList staticProjectProperties(const Project& project) {
  PropertyList list;
  list.reserve(16);
  forEachStaticProperty(project, [&list](std::string_view name, std::string_view value) {
    list.emplace_back(std::string(name), std::string(value));
  });
  return list;
}

bool staticPropertiesHoldReference(const Project& project) {
  bool any = false;
  forEachStaticProperty(project, [&any](std::string_view, std::string_view value) { any = any || hasProps(value); });
  return any;
}

PropertyList projectProperties(const Project& project) {
  PropertyList list = project.properties();
  PropertyList builtIn = staticProjectProperties(project);
  list.insert(list.end(), std::make_move_iterator(builtIn.begin()), std::make_move_iterator(builtIn.end()));
  return substitute(std::move(list));
}

PropertyMap projectPropertyMap(const Project& project, std::vector<const PropertyList*> before) {
  const PropertyList builtIn = staticProjectProperties(project);
  before.push_back(&project.properties());
  before.push_back(&builtIn);
  return resolvedPropertyMap(before);
}

namespace {

// The view of the project's properties with those of `before` in front, resolved.
ListView& resolvedProjectView(const Project& project, std::vector<const PropertyList*> before, bool ownBudget) {
  before.push_back(&project.properties());
  ListView& view = scratchView();
  // Room too for the built-in project properties that follow.
  view.appendAll(before, 16);
  forEachStaticProperty(project, [&view](std::string_view name, std::string_view value) {
    view.names.push_back(name);
    view.values.push_back(value);
  });
  view.resolve(ownBudget);
  return view;
}

}  // namespace

ResolvedProperties projectResolvedProperties(const Project& project, std::vector<const PropertyList*> before,
                                             bool ownBudget) {
  return ResolvedPropertiesBuilder::build(resolvedProjectView(project, std::move(before), ownBudget));
}

void checkProjectProperties(const Project& project, std::vector<const PropertyList*> before) {
  (void)resolvedProjectView(project, std::move(before), false);
}

Project withFinalProperties(const Project& project) { return project.withProperties(projectProperties(project)); }

bool mayHoldProperties(const Entry& entry) {
  const auto& [variant, dep] = entry;
  const Variant::Configuration* variantConfig = variant.configuration();
  return (variantConfig && variantConfig->configuration().value().find('$') != std::string::npos) ||
         dep.hasProperties();
}

bool mayHoldProperties(const Entries& entries) {
  for (const auto& e : entries)
    if (mayHoldProperties(e)) return true;
  return false;
}

namespace {

template <class Properties>
Entry entryWithProperties(const Entry& entry, const Properties& properties) {
  const auto& [variant, dep] = entry;
  const Variant::Configuration* variantConfig = variant.configuration();
  if (!mayHoldProperties(entry)) return entry;

  auto plain = [&](const std::string& s) { return substituteProps(s, properties); };
  const std::string& versionText = dep.versionConstraint().asString();
  version::VersionConstraint constraint = versionText.find('$') != std::string::npos
                                              ? version::VersionConstraint::apply(substituteProps(versionText, properties, true))
                                              : dep.versionConstraint();
  core::Module module = core::Module::apply(core::Organization(plain(dep.module().organization().value())),
                                            core::ModuleName(plain(dep.module().name().value())),
                                            dep.module().attributes());
  core::Attributes attributes(core::Type(plain(dep.publication().type().value())),
                              core::Classifier(plain(dep.publication().classifier().value())));
  VariantSelector selector = dep.variantSelector();
  if (const auto* c = selector.configurationBased())
    selector = VariantSelector::ConfigurationBased(core::Configuration(plain(c->configuration().value())));
  core::MinimizedExclusions exclusions = dep.minimizedExclusions().map(plain);
  Dependency updated =
      dep.copy(module, constraint, selector, exclusions, attributes, dep.optional(), dep.transitive());
  if (variantConfig) {
    return {Variant(Variant::Configuration(core::Configuration(plain(variantConfig->configuration().value())))),
            std::move(updated)};
  }
  return {variant, std::move(updated)};
}

}  // namespace

Entry withProperties(const Entry& entry, const PropertyMap& properties) { return entryWithProperties(entry, properties); }
Entry withProperties(const Entry& entry, const ResolvedProperties& properties) {
  return entryWithProperties(entry, properties);
}

Entries withProperties0(const Entries& entries, const PropertyMap& properties) {
  Entries out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(withProperties(e, properties));
  return out;
}

namespace {

bool hasDollar(const std::string& s) { return s.find('$') != std::string::npos; }

}  // namespace

DependencyManagement::Entry withProperties(const DependencyManagement::Entry& entry, const PropertyMap& properties) {
  auto plain = [&](const std::string& s) { return substituteProps(s, properties); };
  auto trimming = [&](const std::string& s) { return substituteProps(s, properties, true); };
  // Fields without "$" come out unchanged; skipping them saves a copy of every text.
  const auto& [key, values] = entry;
  bool keyRefs = hasDollar(key.organization().value()) || hasDollar(key.name().value()) ||
                 hasDollar(key.type().value()) || hasDollar(key.classifier().value());
  bool valueRefs = hasDollar(values.config().value()) || values.minimizedExclusions().hasProperties();
  DependencyManagement::Values mapped = valueRefs ? values.mapButVersion(plain) : values;
  if (hasDollar(values.versionConstraint().asString())) mapped = mapped.mapVersion(trimming);
  return {keyRefs ? key.map(plain) : key, std::move(mapped)};
}

std::optional<DependencyManagement::Map> withProperties(const DependencyManagement::Map& map,
                                                        const PropertyMap& properties) {
  DependencyManagement::Map out;
  out.reserve(map.size());
  bool changed = false;
  for (const auto& kv : map) {
    auto [key, values] = withProperties(DependencyManagement::Entry(kv.first, kv.second), properties);
    if (!changed && (!(key == kv.first) || !(values == kv.second))) changed = true;
    auto [it, inserted] = out.try_emplace(std::move(key), values);
    if (!inserted) it->second = it->second.orElse(values);
  }
  if (!changed) return std::nullopt;
  return out;
}

core::Overrides withProperties(const core::Overrides& overrides, const PropertyMap& properties) {
  if (!overrides.hasProperties()) return overrides;
  return overrides.mapMap(
      [&](const DependencyManagement::Map& map) { return withProperties(map, properties); });
}

}  // namespace pelorand::resolution
