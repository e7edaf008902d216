#include "pelorand/core/dependency.h"

#include <optional>

#include "pelorand/core/intern_cache.h"
#include "pelorand/core/lazy.h"
#include "pelorand/util/text_form.h"
#include "pelorand/core/validation.h"

namespace pelorand::core {

// The twelve fields of a dependency being built, by reference, with their hash: a lookup
// that finds the value alive copies none of them.
struct Dependency::Probe {
  const Module& module;
  const version::VersionConstraint& versionConstraint;
  const VariantSelector& variantSelector;
  const MinimizedExclusions& minimizedExclusions;
  const Publication& publication;
  bool optional;
  bool transitive;
  const DependencyManagement::Map& overrides;
  const std::vector<BomDependency>& boms;
  const std::vector<BomDependency>& bomDependencies;
  const Overrides& overridesMap;
  bool endorseStrictVersions;
  std::int32_t hashCode = 0;

  void computeHash() {
    util::hashing::Ordered bomHash, bomDepHash;
    for (const auto& x : boms) bomHash.add(x.hashCode());
    for (const auto& x : bomDependencies) bomDepHash.add(x.hashCode());
    hashCode = util::hashing::Record("Dependency")
                   .add(module.hashCode())
                   .add(static_cast<std::int32_t>(versionConstraint.hash()))
                   .add(variantSelector.hashCode())
                   .add(minimizedExclusions.hashCode())
                   .add(publication.hashCode())
                   .addBool(optional)
                   .addBool(transitive)
                   .add(DependencyManagement::mapHash(overrides))
                   .add(bomHash.result())
                   .add(bomDepHash.result())
                   .add(overridesMap.hashCode())
                   .addBool(endorseStrictVersions)
                   .result();
  }
};

struct Dependency::Data {
  Module module;
  VersionConstraint versionConstraint;
  VariantSelector variantSelector;
  MinimizedExclusions minimizedExclusions;
  Publication publication;
  bool optional;
  bool transitive;
  DependencyManagement::Map overrides;
  std::vector<BomDependency> boms;
  std::vector<BomDependency> bomDependencies;
  Overrides overridesMap;
  bool endorseStrictVersions;
  std::int32_t hashCode = 0;

  // None stands for the record itself, so that no record holds a handle to itself.
  Lazy<std::optional<Dependency>> clearExclusions;
  Lazy<std::optional<Dependency>> clearOverrides;
  Lazy<std::optional<Dependency>> clearVersion;
  Lazy<DependencyManagement::Key> depManagementKey;
  Lazy<bool> hasProperties;

  explicit Data(const Probe& p);

  std::size_t hash() const noexcept { return util::hashing::spread(hashCode); }
  bool operator==(const Probe& p) const noexcept;
  bool operator==(const Data& o) const noexcept {
    return *this == Probe{o.module,          o.versionConstraint, o.variantSelector, o.minimizedExclusions,
                          o.publication,     o.optional,          o.transitive,      o.overrides,
                          o.boms,            o.bomDependencies,   o.overridesMap,    o.endorseStrictVersions,
                          o.hashCode};
  }
};

Dependency::Data::Data(const Probe& p)
    : module(p.module),
      versionConstraint(p.versionConstraint),
      variantSelector(p.variantSelector),
      minimizedExclusions(p.minimizedExclusions),
      publication(p.publication),
      optional(p.optional),
      transitive(p.transitive),
      overrides(p.overrides),
      boms(p.boms),
      bomDependencies(p.bomDependencies),
      overridesMap(p.overridesMap),
      endorseStrictVersions(p.endorseStrictVersions),
      hashCode(p.hashCode) {}

bool Dependency::Data::operator==(const Probe& p) const noexcept {
  return hashCode == p.hashCode && module == p.module && versionConstraint == p.versionConstraint &&
         variantSelector == p.variantSelector && minimizedExclusions == p.minimizedExclusions &&
         publication == p.publication && optional == p.optional && transitive == p.transitive &&
         overrides == p.overrides && boms == p.boms && bomDependencies == p.bomDependencies &&
         overridesMap == p.overridesMap && endorseStrictVersions == p.endorseStrictVersions;
}

namespace {
InternCache<Dependency::Data>& dependencyCache() {
  static InternCache<Dependency::Data>& cache = InternCache<Dependency::Data>::createCache();
  return cache;
}
[[maybe_unused]] const bool kDependencyCacheReady = (dependencyCache(), true);

bool hasDollar(const std::string& s) { return s.find('$') != std::string::npos; }
}  // namespace

Dependency Dependency::apply(const Module& module, const VersionConstraint& versionConstraint,
                             const VariantSelector& variantSelector, const MinimizedExclusions& minimizedExclusions,
                             const Publication& publication, bool optional, bool transitive,
                             const DependencyManagement::Map& overrides, const std::vector<BomDependency>& boms,
                             const std::vector<BomDependency>& bomDependencies, const Overrides& overridesMap,
                             bool endorseStrictVersions) {
  Validation::assertValid(versionConstraint.asString(), "version");
  Probe probe{module,    versionConstraint, variantSelector,  minimizedExclusions, publication,  optional,
              transitive, overrides,        boms,             bomDependencies,     overridesMap, endorseStrictVersions};
  probe.computeHash();
  return Dependency(dependencyCache().cacheMethod(probe, util::hashing::spread(probe.hashCode),
                                                  [&probe] { return new Data(probe); }));
}

namespace {
const DependencyManagement::Map& noOverrides() {
  static const DependencyManagement::Map value;
  return value;
}
const std::vector<BomDependency>& noBoms() {
  static const std::vector<BomDependency> value;
  return value;
}
}  // namespace

Dependency Dependency::apply(const Module& module, const VersionConstraint& versionConstraint,
                             const VariantSelector& variantSelector, const MinimizedExclusions& minimizedExclusions,
                             const Publication& publication, bool optional, bool transitive) {
  return apply(module, versionConstraint, variantSelector, minimizedExclusions, publication, optional, transitive,
               noOverrides(), noBoms(), noBoms(), Overrides::empty0(), false);
}

Dependency Dependency::apply(const Module& module, const VersionConstraint& versionConstraint) {
  return apply(module, versionConstraint, VariantSelector::emptyConfiguration(), MinimizedExclusions::zero(),
               Publication::empty(), false, true);
}

Dependency Dependency::apply(const Module& module, const VersionConstraint& versionConstraint,
                             const VariantSelector& variantSelector, const ExclusionSet& exclusions,
                             const Publication& publication, bool optional, bool transitive) {
  return apply(module, versionConstraint, variantSelector, MinimizedExclusions::apply(exclusions), publication,
               optional, transitive);
}

Dependency Dependency::apply(const Module& module, const VersionConstraint& versionConstraint,
                             const VariantSelector& variantSelector, const ExclusionSet& exclusions,
                             const Attributes& attributes, bool optional, bool transitive) {
  return apply(module, versionConstraint, variantSelector, MinimizedExclusions::apply(exclusions),
               Publication::apply("", attributes.type(), Extension::empty(), attributes.classifier()), optional,
               transitive);
}

const Module& Dependency::module() const noexcept { return d_->module; }
const Dependency::VersionConstraint& Dependency::versionConstraint() const noexcept { return d_->versionConstraint; }
const VariantSelector& Dependency::variantSelector() const noexcept { return d_->variantSelector; }
const MinimizedExclusions& Dependency::minimizedExclusions() const noexcept { return d_->minimizedExclusions; }
const Publication& Dependency::publication() const noexcept { return d_->publication; }
bool Dependency::optional() const noexcept { return d_->optional; }
bool Dependency::transitive() const noexcept { return d_->transitive; }
const DependencyManagement::Map& Dependency::overrides() const noexcept { return d_->overrides; }
const std::vector<BomDependency>& Dependency::boms() const noexcept { return d_->boms; }
const std::vector<BomDependency>& Dependency::bomDependencies() const noexcept { return d_->bomDependencies; }
const Overrides& Dependency::overridesMap() const noexcept { return d_->overridesMap; }
bool Dependency::endorseStrictVersions() const noexcept { return d_->endorseStrictVersions; }

// Every copy goes through the twelve-field factory: validated and re-interned.
#define PELORAND_DEPENDENCY_WITH(m, v, s, e, p, o, t, om, esv)                                             \
  apply(m, v, s, e, p, o, t, d_->overrides, d_->boms, d_->bomDependencies, om, esv)

Dependency Dependency::withModule(const Module& module) const {
  const Data& d = *d_;
  return PELORAND_DEPENDENCY_WITH(module, d.versionConstraint, d.variantSelector, d.minimizedExclusions,
                                  d.publication, d.optional, d.transitive, d.overridesMap, d.endorseStrictVersions);
}
Dependency Dependency::withVersionConstraint(const VersionConstraint& versionConstraint) const {
  const Data& d = *d_;
  // The same constraint text interns to this very instance: skip the table.
  if (versionConstraint == d.versionConstraint) return *this;
  return PELORAND_DEPENDENCY_WITH(d.module, versionConstraint, d.variantSelector, d.minimizedExclusions,
                                  d.publication, d.optional, d.transitive, d.overridesMap, d.endorseStrictVersions);
}
Dependency Dependency::withVariantSelector(const VariantSelector& variantSelector) const {
  const Data& d = *d_;
  return PELORAND_DEPENDENCY_WITH(d.module, d.versionConstraint, variantSelector, d.minimizedExclusions,
                                  d.publication, d.optional, d.transitive, d.overridesMap, d.endorseStrictVersions);
}
Dependency Dependency::withMinimizedExclusions(const MinimizedExclusions& minimizedExclusions) const {
  const Data& d = *d_;
  return PELORAND_DEPENDENCY_WITH(d.module, d.versionConstraint, d.variantSelector, minimizedExclusions,
                                  d.publication, d.optional, d.transitive, d.overridesMap, d.endorseStrictVersions);
}
Dependency Dependency::withPublication(const Publication& publication) const {
  const Data& d = *d_;
  return PELORAND_DEPENDENCY_WITH(d.module, d.versionConstraint, d.variantSelector, d.minimizedExclusions,
                                  publication, d.optional, d.transitive, d.overridesMap, d.endorseStrictVersions);
}
Dependency Dependency::withOptional(bool optional) const {
  const Data& d = *d_;
  return PELORAND_DEPENDENCY_WITH(d.module, d.versionConstraint, d.variantSelector, d.minimizedExclusions,
                                  d.publication, optional, d.transitive, d.overridesMap, d.endorseStrictVersions);
}
Dependency Dependency::withTransitive(bool transitive) const {
  const Data& d = *d_;
  return PELORAND_DEPENDENCY_WITH(d.module, d.versionConstraint, d.variantSelector, d.minimizedExclusions,
                                  d.publication, d.optional, transitive, d.overridesMap, d.endorseStrictVersions);
}
Dependency Dependency::withOverridesMap(const Overrides& overridesMap) const {
  const Data& d = *d_;
  return PELORAND_DEPENDENCY_WITH(d.module, d.versionConstraint, d.variantSelector, d.minimizedExclusions,
                                  d.publication, d.optional, d.transitive, overridesMap, d.endorseStrictVersions);
}
Dependency Dependency::withEndorseStrictVersions(bool endorseStrictVersions) const {
  const Data& d = *d_;
  return PELORAND_DEPENDENCY_WITH(d.module, d.versionConstraint, d.variantSelector, d.minimizedExclusions,
                                  d.publication, d.optional, d.transitive, d.overridesMap, endorseStrictVersions);
}
#undef PELORAND_DEPENDENCY_WITH

Dependency Dependency::withAttributes(const Attributes& attributes) const {
  return withPublication(d_->publication.withType(attributes.type()).withClassifier(attributes.classifier()));
}
Dependency Dependency::addOverrides(const Overrides& overrides) const {
  return withOverridesMap(Overrides::add({d_->overridesMap, overrides}));
}
Dependency Dependency::copy(const Module& module, const VersionConstraint& versionConstraint,
                            const VariantSelector& variantSelector, const MinimizedExclusions& minimizedExclusions,
                            const Attributes& attributes, bool optional, bool transitive) const {
  return apply(module, versionConstraint, variantSelector, minimizedExclusions,
               Publication::apply("", attributes.type(), Extension::empty(), attributes.classifier()), optional,
               transitive, noOverrides(), d_->boms, d_->bomDependencies, d_->overridesMap, d_->endorseStrictVersions);
}

Dependency Dependency::clearExclusions() const {
  const auto& cleared = d_->clearExclusions.get([this]() -> std::optional<Dependency> {
    if (d_->minimizedExclusions.isEmpty()) return std::nullopt;
    return withMinimizedExclusions(MinimizedExclusions::zero());
  });
  return cleared ? *cleared : *this;
}
Dependency Dependency::clearOverrides() const {
  const auto& cleared = d_->clearOverrides.get([this]() -> std::optional<Dependency> {
    if (d_->overridesMap.isEmpty()) return std::nullopt;
    return withOverridesMap(Overrides::empty0());
  });
  return cleared ? *cleared : *this;
}
Dependency Dependency::clearVersion() const {
  const auto& cleared = d_->clearVersion.get([this]() -> std::optional<Dependency> {
    if (d_->versionConstraint.asString().empty()) return std::nullopt;
    return withVersionConstraint(VersionConstraint::empty0());
  });
  return cleared ? *cleared : *this;
}

const DependencyManagement::Key& Dependency::depManagementKey() const {
  return d_->depManagementKey.get([this] {
    const Type& type = d_->publication.type().isEmpty() ? Type::jar() : d_->publication.type();
    return DependencyManagement::Key(d_->module.organization(), d_->module.name(), type,
                                     d_->publication.classifier());
  });
}

bool Dependency::hasProperties() const {
  return d_->hasProperties.get([this] {
    if (d_->module.hasProperties()) return true;
    if (hasDollar(d_->versionConstraint.asString())) return true;
    if (d_->publication.attributesHaveProperties()) return true;
    if (const auto* c = d_->variantSelector.configurationBased(); c && hasDollar(c->configuration().value())) {
      return true;
    }
    return d_->minimizedExclusions.hasProperties();
  });
}

Attributes Dependency::attributes() const { return d_->publication.attributes(); }

std::pair<Module, Dependency::VersionConstraint> Dependency::moduleVersionConstraint() const {
  return {d_->module, d_->versionConstraint};
}

BomDependency Dependency::asBomDependency() const {
  const auto* c = d_->variantSelector.configurationBased();
  return BomDependency(d_->module, d_->versionConstraint, c ? c->configuration() : Configuration::empty(), false);
}

std::int32_t Dependency::hashCode() const noexcept { return d_->hashCode; }

bool operator==(const Dependency& a, const Dependency& b) noexcept { return a.d_ == b.d_ || *a.d_ == *b.d_; }

std::string Dependency::toString() const {
  std::vector<std::string> items;
  items.push_back(d_->module.repr());
  items.push_back(d_->versionConstraint.asString());
  if (const auto* c = d_->variantSelector.configurationBased()) {
    items.push_back(c->configuration().toString());
  } else {
    items.push_back(d_->variantSelector.repr());
  }
  items.push_back(util::text::show(d_->minimizedExclusions.toSet()));
  items.push_back(d_->publication.toString());
  items.push_back(util::text::show(d_->optional));
  items.push_back(util::text::show(d_->transitive));
  if (d_->overridesMap.nonEmpty()) items.push_back(DependencyManagement::mapText(d_->overridesMap.flatten()));
  auto bomList = [](const std::vector<BomDependency>& list) {
    std::vector<std::string> texts;
    for (const auto& b : list) texts.push_back(b.toStringAsWritten());
    return util::text::framed("List", texts);
  };
  if (!d_->boms.empty()) items.push_back(bomList(d_->boms));
  if (!d_->bomDependencies.empty()) items.push_back(bomList(d_->bomDependencies));
  if (d_->endorseStrictVersions) items.push_back("true");
  return util::text::framed("Dependency", items);
}

std::any Dependency::productElement(int i) const {
  switch (i) {
    case 0: return d_->module;
    case 1: return d_->versionConstraint;
    case 2: return d_->variantSelector;
    case 3: return d_->minimizedExclusions;
    case 4: return d_->publication;
    case 5: return d_->optional;
    case 6: return d_->transitive;
    case 7: return d_->overrides;
    case 8: return d_->boms;
    case 9: return d_->bomDependencies;
    case 10: return d_->overridesMap;
    case 11: return d_->endorseStrictVersions;
    default: throw IndexOutOfBounds(i);
  }
}

std::size_t Dependency::internedCount() { return dependencyCache().size(); }

}  // namespace pelorand::core
