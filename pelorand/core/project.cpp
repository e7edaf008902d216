#include "pelorand/core/project.h"

#include <algorithm>

#include "pelorand/core/errors.h"
#include "pelorand/util/hashing.h"
#include "pelorand/core/lazy.h"
#include "pelorand/util/text_form.h"

namespace pelorand::core {

struct Project::Data {
  Fields fields;
  // One record's derived values; never carried into copies.
  Lazy<Orders::Closure> allConfigurations;
  Lazy<std::map<Variant::Attributes, Configuration>> depMgmtEquivalentConfigurations;
  Lazy<std::int32_t> hashCode;

  explicit Data(Fields f) : fields(std::move(f)) {}
};

namespace {

constexpr std::string_view kCategory = "org.gradle.category";

std::int32_t versionHash(const version::Version& v) { return util::hashing::ofString(v.repr()); }

template <class A, class B>
std::int32_t pairListHash(const std::vector<std::pair<A, B>>& list) {
  util::hashing::Ordered h;
  for (const auto& [a, b] : list) h.add(util::hashing::entry(a.hashCode(), b.hashCode()));
  return h.result();
}

std::int32_t attributeMapHash(const Project::AttributeMap& m) {
  util::hashing::Unordered h;
  for (const auto& [k, v] : m) h.add(util::hashing::entry(util::hashing::ofString(k), util::hashing::ofString(v)));
  return h.result();
}

std::vector<Variant::Attributes> sortedNames(std::vector<Variant::Attributes> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

Project::Project(Fields fields) : d_(std::make_shared<const Data>(std::move(fields))) {}

Project::Project(Module module, Version version0, Dependencies dependencies0, Configurations configurations,
                 std::optional<Parent> parent0, Dependencies dependencyManagement0, Properties properties,
                 std::vector<Profile> profiles, std::optional<Versions> versions,
                 std::optional<SnapshotVersioning> snapshotVersioning, std::optional<Type> packagingOpt,
                 bool relocated, std::optional<Version> actualVersionOpt0, Publications publications0, Info info,
                 Overrides overrides, Variants variants, VariantPublications variantPublications)
    : Project(Fields{std::move(module), std::move(version0), std::move(dependencies0), std::move(configurations),
                     std::move(parent0), std::move(dependencyManagement0), std::move(properties), std::move(profiles),
                     std::move(versions), std::move(snapshotVersioning), std::move(packagingOpt), relocated,
                     std::move(actualVersionOpt0), std::move(publications0), std::move(info), std::move(overrides),
                     std::move(variants), std::move(variantPublications)}) {}

Project Project::apply(Module module, const std::string& version,
                       const std::vector<std::pair<Configuration, Dependency>>& dependencies,
                       Configurations configurations, const std::optional<std::pair<Module, std::string>>& parent,
                       const std::vector<std::pair<Configuration, Dependency>>& dependencyManagement,
                       Properties properties, std::vector<Profile> profiles, std::optional<Versions> versions,
                       std::optional<SnapshotVersioning> snapshotVersioning, std::optional<Type> packagingOpt,
                       bool relocated, const std::optional<std::string>& actualVersionOpt,
                       const std::vector<std::pair<Configuration, Publication>>& publications, Info info) {
  auto tagged = [](const auto& list) {
    std::vector<std::pair<Variant, std::decay_t<decltype(list.front().second)>>> out;
    out.reserve(list.size());
    for (const auto& [config, value] : list) out.emplace_back(Variant::Configuration(config), value);
    return out;
  };
  std::optional<Parent> parent0;
  if (parent) parent0.emplace(parent->first, Version(parent->second));
  std::optional<Version> actual;
  if (actualVersionOpt) actual.emplace(*actualVersionOpt);
  return Project(std::move(module), Version(version), tagged(dependencies), std::move(configurations),
                 std::move(parent0), tagged(dependencyManagement), std::move(properties), std::move(profiles),
                 std::move(versions), std::move(snapshotVersioning), std::move(packagingOpt), relocated,
                 std::move(actual), tagged(publications), std::move(info), Overrides::empty0(), {}, {});
}

const Project::Fields& Project::fields() const noexcept { return d_->fields; }

const Project::Version& Project::actualVersion0() const noexcept {
  return fields().actualVersionOpt0 ? *fields().actualVersionOpt0 : fields().version0;
}

template <class F>
Project Project::changed(F&& change) const {
  Fields f = d_->fields;
  std::forward<F>(change)(f);
  return Project(std::move(f));
}

Project Project::withModule(Module module) const {
  return changed([&](Fields& f) { f.module = std::move(module); });
}
Project Project::withVersion0(Version version0) const {
  return changed([&](Fields& f) { f.version0 = std::move(version0); });
}
Project Project::withDependencies0(Dependencies dependencies0) const {
  return changed([&](Fields& f) { f.dependencies0 = std::move(dependencies0); });
}
Project Project::withConfigurations(Configurations configurations) const {
  return changed([&](Fields& f) { f.configurations = std::move(configurations); });
}
Project Project::withDependencyManagement0(Dependencies dependencyManagement0) const {
  return changed([&](Fields& f) { f.dependencyManagement0 = std::move(dependencyManagement0); });
}
Project Project::withProperties(Properties properties) const {
  return changed([&](Fields& f) { f.properties = std::move(properties); });
}
Project Project::withSnapshotVersioning(std::optional<SnapshotVersioning> snapshotVersioning) const {
  return changed([&](Fields& f) { f.snapshotVersioning = std::move(snapshotVersioning); });
}
Project Project::withPackagingOpt(std::optional<Type> packagingOpt) const {
  return changed([&](Fields& f) { f.packagingOpt = std::move(packagingOpt); });
}
Project Project::withActualVersionOpt0(std::optional<Version> actualVersionOpt0) const {
  return changed([&](Fields& f) { f.actualVersionOpt0 = std::move(actualVersionOpt0); });
}
Project Project::withOverrides(Overrides overrides) const {
  return changed([&](Fields& f) { f.overrides = std::move(overrides); });
}
Project Project::withVariants(Variants variants) const {
  return changed([&](Fields& f) { f.variants = std::move(variants); });
}
Project Project::withVariantPublications(VariantPublications variantPublications) const {
  return changed([&](Fields& f) { f.variantPublications = std::move(variantPublications); });
}

const Orders::Closure& Project::allConfigurations() const {
  return d_->allConfigurations.get([this] { return Orders::allConfigurations0(fields().configurations); });
}

const std::map<Variant::Attributes, Configuration>& Project::depMgmtEquivalentConfigurations() const {
  return d_->depMgmtEquivalentConfigurations.get([this] {
    std::map<Variant::Attributes, Configuration> out;
    for (const auto& [variant, attributes] : fields().variants) {
      VariantSelector::Matchers matchers;
      for (const auto& [name, value] : attributes) {
        auto [attribute, matcher] = VariantMatcher::fromString(name, value);
        if (attribute == kCategory && matcher == VariantMatcher::Equals("platform")) {
          matcher = VariantMatcher::Equals("library");
        }
        matchers.insert_or_assign(std::move(attribute), std::move(matcher));
      }
      if (auto config = VariantSelector::AttributesBased(std::move(matchers)).equivalentConfiguration()) {
        out.emplace(variant, *config);
      }
    }
    return out;
  });
}

std::expected<Variant::Attributes, VariantError> Project::variantFor(
    const VariantSelector::AttributesBased& attributes) const {
  using Score = std::pair<std::int32_t, std::int32_t>;
  const Fields& f = fields();
  auto retained = [&f](const VariantSelector::AttributesBased& selector) {
    std::vector<std::pair<Variant::Attributes, Score>> out;
    for (const auto& [variant, map] : f.variants) {
      if (auto score = selector.matches(map)) out.emplace_back(variant, *score);
    }
    return out;
  };
  auto candidates = [&f](const std::vector<Variant::Attributes>& names) {
    VariantError::Candidates out;
    for (const auto& name : sortedNames(names)) out.emplace_back(name, f.variants.at(name));
    return out;
  };

  VariantSelector::AttributesBased selector = attributes;
  auto found = retained(selector);
  if (found.empty()) {
    const bool moduleBasedBom = f.dependencies0.empty() &&
                                (!f.dependencyManagement0.empty() || f.overrides.nonEmpty()) && !f.variants.empty();
    auto category = attributes.matchers().find(std::string(kCategory));
    if (moduleBasedBom && category != attributes.matchers().end() &&
        category->second == VariantMatcher::Equals("library")) {
      selector = attributes.addAttributes({{std::string(kCategory), VariantMatcher::Equals("platform")}});
      found = retained(selector);
    }
  }
  if (found.empty()) {
    std::vector<Variant::Attributes> all;
    for (const auto& [variant, map] : f.variants) all.push_back(variant);
    return std::unexpected(VariantError::NoVariantFound(f.module, actualVersion0(), selector, candidates(all)));
  }
  Score best = found.front().second;
  for (const auto& [variant, score] : found) best = std::max(best, score);
  std::vector<Variant::Attributes> winners;
  for (const auto& [variant, score] : found) {
    if (score == best) winners.push_back(variant);
  }
  if (winners.size() == 1) return winners.front();
  return std::unexpected(VariantError::FoundTooManyVariants(f.module, actualVersion0(), selector, candidates(winners)));
}

std::optional<Dependency> Project::isRelocatedVariant(const Variant::Attributes& variant) const {
  const Fields& f = fields();
  auto it = f.variants.find(variant);
  if (it == f.variants.end()) return std::nullopt;
  auto marker = it->second.find("$relocated");
  if (marker == it->second.end() || marker->second != "true") return std::nullopt;
  const Variant wanted(variant);
  std::optional<Dependency> first;
  int kept = 0;
  for (const auto& [tag, dependency] : f.dependencies0) {
    if (!(tag == wanted)) continue;
    if (++kept == 2) return std::nullopt;  // the rest of the list is not examined
    first = dependency;
  }
  return first;
}

bool operator==(const Project& a, const Project& b) { return a.d_ == b.d_ || a.d_->fields == b.d_->fields; }

std::int32_t Project::hashCode() const {
  return d_->hashCode.get([this] {
    const Fields& f = fields();
    util::hashing::Unordered configs;
    for (const auto& [k, vs] : f.configurations) {
      util::hashing::Ordered list;
      for (const auto& v : vs) list.add(v.hashCode());
      configs.add(util::hashing::entry(k.hashCode(), list.result()));
    }
    util::hashing::Ordered props;
    for (const auto& [k, v] : f.properties) props.add(util::hashing::entry(util::hashing::ofString(k), util::hashing::ofString(v)));
    util::hashing::Ordered profiles;
    for (const auto& p : f.profiles) profiles.add(p.hashCode());
    util::hashing::Unordered variants;
    for (const auto& [k, m] : f.variants) variants.add(util::hashing::entry(k.hashCode(), attributeMapHash(m)));
    util::hashing::Unordered variantPublications;
    for (const auto& [k, list] : f.variantPublications) {
      util::hashing::Ordered l;
      for (const auto& p : list) l.add(p.hashCode());
      variantPublications.add(util::hashing::entry(k.hashCode(), l.result()));
    }
    return util::hashing::Record("Project")
        .add(f.module.hashCode())
        .add(versionHash(f.version0))
        .add(pairListHash(f.dependencies0))
        .add(configs.result())
        .add(f.parent0 ? util::hashing::entry(f.parent0->first.hashCode(), versionHash(f.parent0->second)) : 0)
        .add(pairListHash(f.dependencyManagement0))
        .add(props.result())
        .add(profiles.result())
        .add(f.versions ? f.versions->hashCode() : 0)
        .add(f.snapshotVersioning ? f.snapshotVersioning->hashCode() : 0)
        .add(f.packagingOpt ? f.packagingOpt->hashCode() : 0)
        .addBool(f.relocated)
        .add(f.actualVersionOpt0 ? versionHash(*f.actualVersionOpt0) : 0)
        .add(pairListHash(f.publications0))
        .add(f.info.hashCode())
        .add(f.overrides.hashCode())
        .add(variants.result())
        .add(variantPublications.result())
        .result();
  });
}

std::string Project::toString() const {
  const Fields& f = fields();
  return util::text::framed(
      "Project", {f.module.repr(), f.version0.toString(), util::text::show(f.dependencies0), util::text::show(f.configurations),
                  util::text::show(f.parent0), util::text::show(f.dependencyManagement0), util::text::show(f.properties),
                  util::text::show(f.profiles), util::text::show(f.versions), util::text::show(f.snapshotVersioning),
                  util::text::show(f.packagingOpt), util::text::show(f.relocated), util::text::show(f.actualVersionOpt0),
                  util::text::show(f.publications0), f.info.toString(), f.overrides.toString(), util::text::show(f.variants),
                  util::text::show(f.variantPublications)});
}

std::any Project::productElement(int i) const {
  const Fields& f = fields();
  switch (i) {
    case 0: return f.module;
    case 1: return f.version0;
    case 2: return f.dependencies0;
    case 3: return f.configurations;
    case 4: return f.parent0;
    case 5: return f.dependencyManagement0;
    case 6: return f.properties;
    case 7: return f.profiles;
    case 8: return f.versions;
    case 9: return f.snapshotVersioning;
    case 10: return f.packagingOpt;
    case 11: return f.relocated;
    case 12: return f.actualVersionOpt0;
    case 13: return f.publications0;
    case 14: return f.info;
    case 15: return f.overrides;
    case 16: return f.variants;
    case 17: return f.variantPublications;
    default: throw IndexOutOfBounds(i);
  }
}

}  // namespace pelorand::core
