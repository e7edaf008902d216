#include "pelorand/core/dependency.h"

#include <optional>

#include "pelorand/core/intern_cache.h"
#include "pelorand/core/lazy.h"
#include "pelorand/core/text_form.h"
#include "pelorand/core/validation.h"

namespace pelorand::core {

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

  Data(Module m, VersionConstraint v, VariantSelector s, MinimizedExclusions e, Publication p, bool opt, bool tr,
       DependencyManagement::Map ov, std::vector<BomDependency> b, std::vector<BomDependency> bd, Overrides om,
       bool esv)
      : module(std::move(m)),
        versionConstraint(std::move(v)),
        variantSelector(std::move(s)),
        minimizedExclusions(std::move(e)),
        publication(std::move(p)),
        optional(opt),
        transitive(tr),
        overrides(std::move(ov)),
        boms(std::move(b)),
        bomDependencies(std::move(bd)),
        overridesMap(std::move(om)),
        endorseStrictVersions(esv) {
    hashing::Ordered bomHash, bomDepHash;
    for (const auto& x : boms) bomHash.add(x.hashCode());
    for (const auto& x : bomDependencies) bomDepHash.add(x.hashCode());
    hashCode = hashing::Record("Dependency")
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
  Data(Data&& o) noexcept
      : module(std::move(o.module)),
        versionConstraint(std::move(o.versionConstraint)),
        variantSelector(std::move(o.variantSelector)),
        minimizedExclusions(std::move(o.minimizedExclusions)),
        publication(std::move(o.publication)),
        optional(o.optional),
        transitive(o.transitive),
        overrides(std::move(o.overrides)),
        boms(std::move(o.boms)),
        bomDependencies(std::move(o.bomDependencies)),
        overridesMap(std::move(o.overridesMap)),
        endorseStrictVersions(o.endorseStrictVersions),
        hashCode(o.hashCode) {}

  std::size_t hash() const noexcept { return hashing::spread(hashCode); }
  bool operator==(const Data& o) const noexcept {
    return hashCode == o.hashCode && module == o.module && versionConstraint == o.versionConstraint &&
           variantSelector == o.variantSelector && minimizedExclusions == o.minimizedExclusions &&
           publication == o.publication && optional == o.optional && transitive == o.transitive &&
           overrides == o.overrides && boms == o.boms && bomDependencies == o.bomDependencies &&
           overridesMap == o.overridesMap && endorseStrictVersions == o.endorseStrictVersions;
  }
};

namespace {
InternCache<Dependency::Data>& dependencyCache() {
  static InternCache<Dependency::Data>& cache = InternCache<Dependency::Data>::createCache();
  return cache;
}
[[maybe_unused]] const bool kDependencyCacheReady = (dependencyCache(), true);

bool hasDollar(const std::string& s) { return s.find('$') != std::string::npos; }
}  // namespace

Dependency Dependency::apply(Module module, VersionConstraint versionConstraint, VariantSelector variantSelector,
                             MinimizedExclusions minimizedExclusions, Publication publication, bool optional,
                             bool transitive, DependencyManagement::Map overrides, std::vector<BomDependency> boms,
                             std::vector<BomDependency> bomDependencies, Overrides overridesMap,
                             bool endorseStrictVersions) {
  Validation::assertValid(versionConstraint.asString(), "version");
  return Dependency(dependencyCache().cacheMethod(
      Data(std::move(module), std::move(versionConstraint), std::move(variantSelector), std::move(minimizedExclusions),
           std::move(publication), optional, transitive, std::move(overrides), std::move(boms),
           std::move(bomDependencies), std::move(overridesMap), endorseStrictVersions)));
}

Dependency Dependency::apply(Module module, VersionConstraint versionConstraint, VariantSelector variantSelector,
                             MinimizedExclusions minimizedExclusions, Publication publication, bool optional,
                             bool transitive) {
  return apply(std::move(module), std::move(versionConstraint), std::move(variantSelector),
               std::move(minimizedExclusions), std::move(publication), optional, transitive, {}, {}, {},
               Overrides::empty0(), false);
}

Dependency Dependency::apply(Module module, VersionConstraint versionConstraint) {
  return apply(std::move(module), std::move(versionConstraint), VariantSelector::emptyConfiguration(),
               MinimizedExclusions::zero(), Publication::empty(), false, true);
}

Dependency Dependency::apply(Module module, VersionConstraint versionConstraint, VariantSelector variantSelector,
                             const ExclusionSet& exclusions, Publication publication, bool optional, bool transitive) {
  return apply(std::move(module), std::move(versionConstraint), std::move(variantSelector),
               MinimizedExclusions::apply(exclusions), std::move(publication), optional, transitive);
}

Dependency Dependency::apply(Module module, VersionConstraint versionConstraint, VariantSelector variantSelector,
                             const ExclusionSet& exclusions, const Attributes& attributes, bool optional,
                             bool transitive) {
  return apply(std::move(module), std::move(versionConstraint), std::move(variantSelector),
               MinimizedExclusions::apply(exclusions),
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
namespace {
struct Fields {
  Module m;
  version::VersionConstraint v;
  VariantSelector s;
  MinimizedExclusions e;
  Publication p;
  bool o, t;
  DependencyManagement::Map ov;
  std::vector<BomDependency> b, bd;
  Overrides om;
  bool esv;
};
}  // namespace

namespace {
Fields fieldsOf(const Dependency& d) {
  return Fields{d.module(),    d.versionConstraint(), d.variantSelector(), d.minimizedExclusions(),
                d.publication(), d.optional(),        d.transitive(),      d.overrides(),
                d.boms(),      d.bomDependencies(),   d.overridesMap(),    d.endorseStrictVersions()};
}
Dependency build(Fields f) {
  return Dependency::apply(std::move(f.m), std::move(f.v), std::move(f.s), std::move(f.e), std::move(f.p), f.o, f.t,
                           std::move(f.ov), std::move(f.b), std::move(f.bd), std::move(f.om), f.esv);
}
}  // namespace

Dependency Dependency::withModule(Module module) const {
  Fields f = fieldsOf(*this);
  f.m = std::move(module);
  return build(std::move(f));
}
Dependency Dependency::withVersionConstraint(VersionConstraint versionConstraint) const {
  Fields f = fieldsOf(*this);
  f.v = std::move(versionConstraint);
  return build(std::move(f));
}
Dependency Dependency::withVariantSelector(VariantSelector variantSelector) const {
  Fields f = fieldsOf(*this);
  f.s = std::move(variantSelector);
  return build(std::move(f));
}
Dependency Dependency::withMinimizedExclusions(MinimizedExclusions minimizedExclusions) const {
  Fields f = fieldsOf(*this);
  f.e = std::move(minimizedExclusions);
  return build(std::move(f));
}
Dependency Dependency::withPublication(Publication publication) const {
  Fields f = fieldsOf(*this);
  f.p = std::move(publication);
  return build(std::move(f));
}
Dependency Dependency::withOptional(bool optional) const {
  Fields f = fieldsOf(*this);
  f.o = optional;
  return build(std::move(f));
}
Dependency Dependency::withTransitive(bool transitive) const {
  Fields f = fieldsOf(*this);
  f.t = transitive;
  return build(std::move(f));
}
Dependency Dependency::withOverridesMap(Overrides overridesMap) const {
  Fields f = fieldsOf(*this);
  f.om = std::move(overridesMap);
  return build(std::move(f));
}
Dependency Dependency::withEndorseStrictVersions(bool endorseStrictVersions) const {
  Fields f = fieldsOf(*this);
  f.esv = endorseStrictVersions;
  return build(std::move(f));
}
Dependency Dependency::withAttributes(const Attributes& attributes) const {
  return withPublication(d_->publication.withType(attributes.type()).withClassifier(attributes.classifier()));
}
Dependency Dependency::addOverrides(const Overrides& overrides) const {
  return withOverridesMap(Overrides::add({d_->overridesMap, overrides}));
}
Dependency Dependency::copy(Module module, VersionConstraint versionConstraint, VariantSelector variantSelector,
                            MinimizedExclusions minimizedExclusions, const Attributes& attributes, bool optional,
                            bool transitive) const {
  return apply(std::move(module), std::move(versionConstraint), std::move(variantSelector),
               std::move(minimizedExclusions),
               Publication::apply("", attributes.type(), Extension::empty(), attributes.classifier()), optional,
               transitive, {}, d_->boms, d_->bomDependencies, d_->overridesMap, d_->endorseStrictVersions);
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
  items.push_back(text::show(d_->minimizedExclusions.toSet()));
  items.push_back(d_->publication.toString());
  items.push_back(text::show(d_->optional));
  items.push_back(text::show(d_->transitive));
  if (d_->overridesMap.nonEmpty()) items.push_back(DependencyManagement::mapText(d_->overridesMap.flatten()));
  auto bomList = [](const std::vector<BomDependency>& list) {
    std::vector<std::string> texts;
    for (const auto& b : list) texts.push_back(b.toStringAsWritten());
    return text::framed("List", texts);
  };
  if (!d_->boms.empty()) items.push_back(bomList(d_->boms));
  if (!d_->bomDependencies.empty()) items.push_back(bomList(d_->bomDependencies));
  if (d_->endorseStrictVersions) items.push_back("true");
  return text::framed("Dependency", items);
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
