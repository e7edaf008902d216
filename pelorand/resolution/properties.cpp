#include "pelorand/resolution/properties.h"

#include "pelorand/core/attributes.h"
#include "pelorand/resolution/expansion_budget.h"

#include <optional>
#include <string_view>
#include <unordered_map>

namespace pelorand::resolution {

using core::Dependency;
using core::DependencyManagement;
using core::Project;
using core::Variant;
using core::VariantSelector;

PropertyMap toPropertyMap(const PropertyList& list) {
  PropertyMap map;
  for (const auto& [name, value] : list) map.insert_or_assign(name, value);
  return map;
}

bool hasProps(std::string_view s) {
  // The first "${" decides: a "}" after any later one is also after this one. One pass each
  // way, so that a long value full of unterminated references costs linear time.
  const std::size_t open = s.find("${");
  if (open == std::string_view::npos) return false;
  const std::size_t close = s.rfind('}');
  return close != std::string_view::npos && close >= open + 2;
}

namespace {

std::string_view trimmed(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

}  // namespace

namespace {

// "${name}" replaced by what `find` gives for the name (a found value trimmed when asked);
// unknown names and a lone "$" stay as they are. Every insertion is charged to `budget`, in
// the name of `owner` (the property whose value this is) or else of the reference itself.
template <class Find>
std::string substituteWith(const std::string& s, const Find& find, bool trim, ExpansionBudget& budget,
                           std::optional<std::string_view> owner = std::nullopt) {
  std::size_t d = s.find('$');
  if (d == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  std::size_t p = 0;
  // Past the last "}" no reference can close: no search for one there, however many "${".
  const std::size_t lastClose = s.rfind('}');
  while (d != std::string::npos) {
    out.append(s, p, d - p);
    std::size_t e = std::string::npos;
    if (d + 3 <= s.size() && s[d + 1] == '{' && lastClose != std::string::npos && lastClose >= d + 2) {
      e = s.find('}', d + 2);
    }
    if (e == std::string::npos) {
      out.push_back('$');
      p = d + 1;
    } else {
      const std::string_view name = std::string_view(s).substr(d + 2, e - d - 2);
      const std::optional<std::string_view> found = find(name);
      if (!found) {
        out.append(s, d, e + 1 - d);
      } else {
        const std::string_view value = trim ? trimmed(*found) : *found;
        budget.insert(owner.value_or(name), out.size(), value.size());
        out.append(value);
      }
      p = e + 1;
    }
    d = s.find('$', p);
  }
  out.append(s, p, std::string::npos);
  return out;
}

}  // namespace

std::string substituteProps(const std::string& s, const PropertyMap& properties, bool trim) {
  ExpansionBudget local{ExpansionBudget::Local{}};
  ExpansionBudget* scope = ExpansionBudget::current();
  return substituteWith(
      s,
      [&properties](std::string_view name) -> std::optional<std::string_view> {
        auto it = properties.find(std::string(name));
        if (it == properties.end()) return std::nullopt;
        return std::string_view(it->second);
      },
      trim, scope != nullptr ? *scope : local);
}

PropertyList substitute(PropertyList list) {
  // Rounds until nothing changes: each round replaces references with the values that hold
  // none (the last of a name), as read before the round. A value without a reference never
  // changes, so only the others are worked on, in place.
  PropertyList current = std::move(list);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < current.size(); ++i)
    if (hasProps(current[i].second)) open.push_back(i);
  std::vector<bool> isOpen(current.size(), false);
  for (std::size_t i : open) isOpen[i] = true;
  std::unordered_map<std::string_view, std::string_view> lookup;
  std::vector<std::pair<std::size_t, std::string>> updates;
  ExpansionBudget local{ExpansionBudget::Local{}};
  ExpansionBudget* scope = ExpansionBudget::current();
  ExpansionBudget& budget = scope != nullptr ? *scope : local;
  while (!open.empty()) {
    lookup.clear();
    for (std::size_t i = 0; i < current.size(); ++i)
      if (!isOpen[i]) lookup.insert_or_assign(std::string_view(current[i].first), std::string_view(current[i].second));
    auto find = [&lookup](std::string_view name) -> std::optional<std::string_view> {
      auto it = lookup.find(name);
      if (it == lookup.end()) return std::nullopt;
      return it->second;
    };
    updates.clear();
    for (std::size_t i : open) {
      std::string v = substituteWith(current[i].second, find, false, budget, current[i].first);
      if (v != current[i].second) updates.emplace_back(i, std::move(v));
    }
    if (updates.empty()) break;
    // The lookup points into values without references only, which no update touches.
    for (auto& [i, v] : updates) current[i].second = std::move(v);
    std::erase_if(open, [&](std::size_t i) {
      if (hasProps(current[i].second)) return false;
      isOpen[i] = false;
      return true;
    });
  }
  return current;
}

PropertyList staticProjectProperties(const Project& project) {
  const std::string& org = project.module().organization().value();
  const std::string& name = project.module().name().value();
  const std::string& version = project.actualVersion0().repr();
  std::string packaging = project.packagingOpt() ? project.packagingOpt()->value() : std::string("jar");
  PropertyList list = {
      {"pom.groupId", org},          {"pom.artifactId", name},          {"pom.version", version},
      {"groupId", org},              {"artifactId", name},              {"version", version},
      {"project.groupId", org},      {"project.artifactId", name},      {"project.version", version},
      {"project.packaging", std::move(packaging)},
  };
  if (const auto& parent = project.parent0()) {
    const std::string& porg = parent->first.organization().value();
    const std::string& pname = parent->first.name().value();
    const std::string& pversion = parent->second.repr();
    list.insert(list.end(), {{"project.parent.groupId", porg},
                             {"project.parent.artifactId", pname},
                             {"project.parent.version", pversion},
                             {"parent.groupId", porg},
                             {"parent.artifactId", pname},
                             {"parent.version", pversion}});
  }
  return list;
}

PropertyList projectProperties(const Project& project) {
  PropertyList list = project.properties();
  PropertyList builtIn = staticProjectProperties(project);
  list.insert(list.end(), std::make_move_iterator(builtIn.begin()), std::make_move_iterator(builtIn.end()));
  return substitute(std::move(list));
}

Project withFinalProperties(const Project& project) { return project.withProperties(projectProperties(project)); }

Entry withProperties(const Entry& entry, const PropertyMap& properties) {
  const auto& [variant, dep] = entry;
  const Variant::Configuration* variantConfig = variant.configuration();
  bool variantHasDollar = variantConfig && variantConfig->configuration().value().find('$') != std::string::npos;
  if (!variantHasDollar && !dep.hasProperties()) return entry;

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
