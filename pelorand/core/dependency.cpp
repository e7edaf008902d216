/*
 * Builds, interns and copies dependency records, and derives values from them. The `apply`
 * overloads, `copy` and `changed` lead to `intern`, which validates the constraint text, hashes a
 * Probe made of references, and asks the cache for a matching record; a Data is built only when
 * none is found. One shape, kShape, drives hashing, equality, text and product access, so these
 * read the same fields. Accessors read through the shared Data, and the derived values are kept
 * there too, so handles to one record share them.
 */
#include "pelorand/core/dependency.h"

#include <optional>

#include "pelorand/core/intern_cache.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/text_form.h"
#include "pelorand/core/validation.h"

namespace pelorand::core {

namespace {

// Prints each entry through toStringAsWritten and frames the results as "List"; an empty list
// still gives a frame, with no items in it.
std::string bomList(const std::vector<BomDependency>& list) {
  std::vector<std::string> texts;
  for (const auto& b : list) texts.push_back(b.toStringAsWritten());
  return util::text::framed("List", texts);
}

// Where each field's text sits among the items the text form receives, in declaration order.
enum FieldIndex : std::size_t {
  // These values index the item list in kShape's withText, so their order must follow the order of
  // the PELORAND_FIELD entries. When adding a field, change both places at the same position.
  kModule,
  kVersionConstraint,
  kVariantSelector,
  kMinimizedExclusions,
  kPublication,
  kOptional,
  kTransitive,
  kOverrides,
  kBoms,
  kBomDependencies,
  kOverridesMap,
  kEndorseStrictVersions,
};

// The twelve fields, read alike from the record's data and from a lookup probe. The text
// form shows the constraint as written, a configuration selector as its configuration, and
// leaves out the later fields while they hold their defaults.
constexpr auto kShape =
    util::record::shape(
        "Dependency", PELORAND_FIELD(module).text([](const Module& m) { return m.repr(); }),
        PELORAND_FIELD(versionConstraint).text([](const version::VersionConstraint& c) { return c.asString(); }),
        PELORAND_FIELD(variantSelector).text([](const VariantSelector& s) {
          // The pointer is null for a selector that is not based on a configuration; such a
          // selector prints its own repr instead.
          const auto* c = s.configurationBased();
          return c ? c->configuration().toString() : s.repr();
        }),
        PELORAND_FIELD(minimizedExclusions).text([](const MinimizedExclusions& e) { return e.setText(); }),
        PELORAND_FIELD(publication), PELORAND_FIELD(optional), PELORAND_FIELD(transitive), PELORAND_FIELD(overrides),
        PELORAND_FIELD(boms).text([](const auto& l) { return bomList(l); }),
        PELORAND_FIELD(bomDependencies).text([](const auto& l) { return bomList(l); }),
        PELORAND_FIELD(overridesMap).text([](const Overrides& o) { return o.mapText(); }),
        PELORAND_FIELD(endorseStrictVersions))
        .withText([](const auto& d, std::vector<std::string> items) {
          // Module through transitive always; `overrides` never.
          std::vector<std::string> shown(items.begin(), items.begin() + kTransitive + 1);
          // The range above takes items 0 to 6, because kTransitive is 6 and the end is exclusive.
          // The rest are appended only when set, and the order of these pushes is the printed
          // order: overridesMap (index 10) comes before boms (index 8). Since `overrides` is left
          // out, two records that differ only there print the same text.
          if (d.overridesMap.nonEmpty()) shown.push_back(items[kOverridesMap]);
          if (!d.boms.empty()) shown.push_back(items[kBoms]);
          if (!d.bomDependencies.empty()) shown.push_back(items[kBomDependencies]);
          if (d.endorseStrictVersions) shown.push_back(items[kEndorseStrictVersions]);
          return util::text::framed("Dependency", shown);
        });
// The last index is 11, so the arity must be 12. This catches a field added on one side only, but
// not two fields listed in a different order.
static_assert(decltype(kShape)::kArity == kEndorseStrictVersions + 1, "one index per field");

}  // namespace

// The twelve fields of a dependency being built, by reference, with their hash: a lookup
// that finds the value alive copies none of them.
struct Dependency::Probe {
  // The reference members borrow from the caller, so a probe must not outlive the call it was
  // built for. Data makes the lasting copies.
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
  // Zero until computeHash runs. The cache lookup and the Data constructor both read it, so it has
  // to be filled in first.
  std::int32_t hashCode = 0;

  // The hash is not itself a field of the shape, so computing it again gives the same result.
  void computeHash() { hashCode = util::record::fieldsHash(kShape, *this); }
};

// The interned record behind a handle, owning its twelve fields. Handles share it as const, so the
// fields and the stored hash must stay as they were built. The lazies below are outside kShape:
// they play no part in hash, equality or text, and filling one does not change which record this
// is.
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
  util::Lazy<std::optional<Dependency>> clearExclusions;
  // A stored handle owns the cleared record and keeps it alive as long as this one. A handle to
  // this same record would form a shared_ptr cycle that is never freed.
  util::Lazy<std::optional<Dependency>> clearOverrides;
  util::Lazy<std::optional<Dependency>> clearVersion;
  // The key and the flag below depend only on the fixed fields, so they need computing once and
  // are never reset.
  util::Lazy<DependencyManagement::Key> depManagementKey;
  util::Lazy<bool> hasProperties;

  explicit Data(const Probe& p);

  // Must stay the same function of hashCode that `intern` passes to the cache, or a probe would
  // look under a different hash than the record's own.
  std::size_t hash() const noexcept { return util::hashing::spread(hashCode); }
  bool operator==(const Probe& p) const noexcept;
  bool operator==(const Data& o) const noexcept {
    // The stored hashes reject most unequal pairs cheaply. Equal hashes prove nothing, since
    // different fields can collide, so the fields are still compared.
    return hashCode == o.hashCode && util::record::fieldsEqual(kShape, *this, o);
  }
};

// Copies every referenced field, so the record no longer depends on the caller's objects. The hash
// is taken over from the probe rather than computed again, and the lazies start out unset.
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

// Compares a stored record with a probe field by field, so a match can be found without first
// building a Data from the probe.
bool Dependency::Data::operator==(const Probe& p) const noexcept {
  return hashCode == p.hashCode && util::record::fieldsEqual(kShape, *this, p);
}

namespace {
// As a function-local static, the cache is built on first use, and C++ makes that initialization
// thread-safe. Code that runs during the static initialization of another source file can
// therefore call it too.
InternCache<Dependency::Data>& dependencyCache() {
  static os::NeverDestroyed<InternCache<Dependency::Data>> cache;
  return *cache;
}
// The comma expression calls the function for its effect and yields true, so the cache is built
// during static initialization if nothing has asked for it before.
[[maybe_unused]] const bool kDependencyCacheReady = (dependencyCache(), true);

// Any '$' counts, not only a complete reference: both "${v}" and "1.$x" give true. The answer can
// be yes for text that holds no real property.
bool hasDollar(const std::string& s) { return s.find('$') != std::string::npos; }
}  // namespace

// The single way to a Dependency handle from field values. The probe is taken by value so that its
// hash can be written here.
Dependency Dependency::intern(Probe probe) {
  // Validation comes first, so an invalid text raises before anything is hashed or put into the
  // cache.
  Validation::assertValid(probe.versionConstraint.asString(), "version");
  probe.computeHash();
  // The lookup hash and the hash copied into a new Data both come from the computed hashCode, so
  // this call must follow computeHash. The lambda makes the only full copy of the fields and hands
  // over a raw pointer for the cache to own.
  return Dependency(dependencyCache().cacheMethod(probe, util::hashing::spread(probe.hashCode),
                                                  [&probe] { return new Data(probe); }));
}

// The probe refers into `f`, which is enough because `intern` finishes before this returns.
Dependency Dependency::apply(const Fields& f) {
  return intern({.module = f.module,
                 .versionConstraint = f.versionConstraint,
                 .variantSelector = f.variantSelector,
                 .minimizedExclusions = f.minimizedExclusions,
                 .publication = f.publication,
                 .optional = f.optional,
                 .transitive = f.transitive,
                 .overrides = f.overrides,
                 .boms = f.boms,
                 .bomDependencies = f.bomDependencies,
                 .overridesMap = f.overridesMap,
                 .endorseStrictVersions = f.endorseStrictVersions});
}

// One lasting empty map that probes can refer to, which also spares building an empty map for each
// call.
const DependencyManagement::Map& Dependency::noOverrides() {
  static const os::NeverDestroyed<DependencyManagement::Map> value;
  return *value;
}
// Stands for both `boms` and `bomDependencies` when a caller gives neither.
const std::vector<BomDependency>& Dependency::noBoms() {
  static const os::NeverDestroyed<std::vector<BomDependency>> value;
  return *value;
}

Dependency Dependency::apply(const Module& module, const VersionConstraint& versionConstraint,
                             const VariantSelector& variantSelector, const MinimizedExclusions& minimizedExclusions,
                             const Publication& publication, bool optional, bool transitive) {
  // The shorter overloads end up here, so the defaults of the five later fields are set in this
  // one place.
  return intern({.module = module,
                 .versionConstraint = versionConstraint,
                 .variantSelector = variantSelector,
                 .minimizedExclusions = minimizedExclusions,
                 .publication = publication,
                 .optional = optional,
                 .transitive = transitive,
                 .overrides = noOverrides(),
                 .boms = noBoms(),
                 .bomDependencies = noBoms(),
                 .overridesMap = Overrides::empty0(),
                 .endorseStrictVersions = false});
}

Dependency Dependency::apply(const Module& module, const VersionConstraint& versionConstraint) {
  return apply(module, versionConstraint, VariantSelector::emptyConfiguration(), MinimizedExclusions::zero(),
               Publication::empty(), false, true);
}

Dependency Dependency::apply(const Module& module, const VersionConstraint& versionConstraint,
                             const VariantSelector& variantSelector, const ExclusionSet& exclusions,
                             const Publication& publication, bool optional, bool transitive) {
  // Minimizing happens before interning, so two exclusion sets that reduce to the same minimized
  // value lead to the same record.
  return apply(module, versionConstraint, variantSelector, MinimizedExclusions::apply(exclusions), publication,
               optional, transitive);
}

Dependency Dependency::apply(const Module& module, const VersionConstraint& versionConstraint,
                             const VariantSelector& variantSelector, const ExclusionSet& exclusions,
                             const Attributes& attributes, bool optional, bool transitive) {
  // The temporaries made here live until the whole return expression is done, which covers the
  // nested `intern` call that holds references to them.
  return apply(module, versionConstraint, variantSelector, MinimizedExclusions::apply(exclusions),
               Publication::apply("", attributes.type(), Extension::empty(), attributes.classifier()), optional,
               transitive);
}

// This and the other accessors that return references point into the shared record. Such a
// reference is valid only while some handle to that record is alive, so don't keep one from a
// temporary Dependency.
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

// The fields a copy replaces; the others are this dependency's own.
struct Dependency::Changes {
  // A null pointer means "keep the current value". The pointers borrow the caller's arguments and
  // are read only during `changed`.
  const Module* module = nullptr;
  const VersionConstraint* versionConstraint = nullptr;
  const VariantSelector* variantSelector = nullptr;
  const MinimizedExclusions* minimizedExclusions = nullptr;
  const Publication* publication = nullptr;
  // The flags need an optional rather than a plain bool, because false is a real new value and
  // must differ from "not changed".
  std::optional<bool> optional = std::nullopt;
  std::optional<bool> transitive = std::nullopt;
  const Overrides* overridesMap = nullptr;
  std::optional<bool> endorseStrictVersions = std::nullopt;
};

// Every copy is validated and re-interned, like a dependency built from its fields.
Dependency Dependency::changed(const Changes& c) const {
  const Data& d = *d_;
  // Each reference points either at the caller's replacement or at this record's own field, so
  // nothing is copied before the lookup. For withOptional(true), `optional` comes from the change
  // and the other eleven fields from `d`. Changes has no entry for `overrides`, `boms` or
  // `bomDependencies`, so these three are carried over as they are.
  return intern({.module = c.module ? *c.module : d.module,
                 .versionConstraint = c.versionConstraint ? *c.versionConstraint : d.versionConstraint,
                 .variantSelector = c.variantSelector ? *c.variantSelector : d.variantSelector,
                 .minimizedExclusions = c.minimizedExclusions ? *c.minimizedExclusions : d.minimizedExclusions,
                 .publication = c.publication ? *c.publication : d.publication,
                 .optional = c.optional.value_or(d.optional),
                 .transitive = c.transitive.value_or(d.transitive),
                 .overrides = d.overrides,
                 .boms = d.boms,
                 .bomDependencies = d.bomDependencies,
                 .overridesMap = c.overridesMap ? *c.overridesMap : d.overridesMap,
                 .endorseStrictVersions = c.endorseStrictVersions.value_or(d.endorseStrictVersions)});
}

Dependency Dependency::withModule(const Module& module) const { return changed({.module = &module}); }
Dependency Dependency::withVersionConstraint(const VersionConstraint& versionConstraint) const {
  // The same constraint text interns to this very instance: skip the table.
  if (versionConstraint == d_->versionConstraint) return *this;
  return changed({.versionConstraint = &versionConstraint});
}
Dependency Dependency::withVariantSelector(const VariantSelector& variantSelector) const {
  return changed({.variantSelector = &variantSelector});
}
Dependency Dependency::withMinimizedExclusions(const MinimizedExclusions& minimizedExclusions) const {
  return changed({.minimizedExclusions = &minimizedExclusions});
}
Dependency Dependency::withPublication(const Publication& publication) const {
  return changed({.publication = &publication});
}
Dependency Dependency::withOptional(bool optional) const { return changed({.optional = optional}); }
Dependency Dependency::withTransitive(bool transitive) const { return changed({.transitive = transitive}); }
Dependency Dependency::withOverridesMap(const Overrides& overridesMap) const {
  return changed({.overridesMap = &overridesMap});
}
Dependency Dependency::withEndorseStrictVersions(bool endorseStrictVersions) const {
  return changed({.endorseStrictVersions = endorseStrictVersions});
}

Dependency Dependency::withAttributes(const Attributes& attributes) const {
  // Both replacements are made on the publication first, so the dependency is interned once and no
  // half-changed record enters the cache.
  return withPublication(d_->publication.withType(attributes.type()).withClassifier(attributes.classifier()));
}
Dependency Dependency::addOverrides(const Overrides& overrides) const {
  // The order of the list decides precedence: the current entries come first and so win over the
  // added ones.
  return withOverridesMap(Overrides::add({d_->overridesMap, overrides}));
}
Dependency Dependency::copy(const Module& module, const VersionConstraint& versionConstraint,
                            const VariantSelector& variantSelector, const MinimizedExclusions& minimizedExclusions,
                            const Attributes& attributes, bool optional, bool transitive) const {
  // Goes to `intern` directly, because `changed` would carry `overrides` over while this resets
  // it.
  return intern({.module = module,
                 .versionConstraint = versionConstraint,
                 .variantSelector = variantSelector,
                 .minimizedExclusions = minimizedExclusions,
                 .publication = Publication::apply("", attributes.type(), Extension::empty(), attributes.classifier()),
                 .optional = optional,
                 .transitive = transitive,
                 .overrides = noOverrides(),
                 .boms = d_->boms,
                 .bomDependencies = d_->bomDependencies,
                 .overridesMap = d_->overridesMap,
                 .endorseStrictVersions = d_->endorseStrictVersions});
}

// The lambda runs on the first call and its result is kept in the shared record, so later calls
// from any handle reuse it. Nothing to clear is stored as nullopt and answered with the receiver.
// Two dependencies that differ only in their exclusions clear to equal results.
Dependency Dependency::clearExclusions() const {
  const auto& cleared = d_->clearExclusions.get([this]() -> std::optional<Dependency> {
    if (d_->minimizedExclusions.isEmpty()) return std::nullopt;
    return withMinimizedExclusions(MinimizedExclusions::zero());
  });
  return cleared ? *cleared : *this;
}
Dependency Dependency::clearOverrides() const {
  const auto& cleared = d_->clearOverrides.get([this]() -> std::optional<Dependency> {
    // Only `overridesMap` is tested and replaced; a non-empty `overrides` stays in the result.
    if (d_->overridesMap.isEmpty()) return std::nullopt;
    return withOverridesMap(Overrides::empty0());
  });
  return cleared ? *cleared : *this;
}
Dependency Dependency::clearVersion() const {
  const auto& cleared = d_->clearVersion.get([this]() -> std::optional<Dependency> {
    // An empty constraint text is what counts as having no version.
    if (d_->versionConstraint.asString().empty()) return std::nullopt;
    return withVersionConstraint(VersionConstraint::empty0());
  });
  return cleared ? *cleared : *this;
}

// Returns a reference into the record's lazy slot, valid while a handle to the record is alive.
// Name and extension of the publication take no part in the key.
const DependencyManagement::Key& Dependency::depManagementKey() const {
  return d_->depManagementKey.get([this] {
    // An empty type is read as jar, so a dependency without a type and one with type "jar" get
    // equal keys when organization, name and classifier agree.
    const Type& type = d_->publication.type().isEmpty() ? Type::jar() : d_->publication.type();
    return DependencyManagement::Key(d_->module.organization(), d_->module.name(), type,
                                     d_->publication.classifier());
  });
}

bool Dependency::hasProperties() const {
  // The checks stop at the first hit, and the answer is kept for the life of the record.
  return d_->hasProperties.get([this] {
    if (d_->module.hasProperties()) return true;
    if (hasDollar(d_->versionConstraint.asString())) return true;
    if (d_->publication.attributesHaveProperties()) return true;
    // The null test has to come before the dereference. A selector not based on a configuration
    // adds nothing to the answer.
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
  // Exclusions, publication and flags are dropped. A selector without a configuration becomes the
  // empty configuration.
  return BomDependency(d_->module, d_->versionConstraint, c ? c->configuration() : Configuration::empty(), false);
}

std::int32_t Dependency::hashCode() const noexcept { return d_->hashCode; }

// Handles to one interned record are settled by the pointer comparison; the field comparison is
// reached only for distinct instances.
bool operator==(const Dependency& a, const Dependency& b) noexcept { return a.d_ == b.d_ || *a.d_ == *b.d_; }

std::string Dependency::toString() const { return util::record::text(kShape, *d_); }

int Dependency::productArity() noexcept { return decltype(kShape)::kArity; }
std::string Dependency::productPrefix() const { return util::record::prefix(kShape, *d_); }
util::record::Element Dependency::productElement(int i) const { return util::record::element(kShape, *d_, i); }

std::size_t Dependency::internedCount() { return dependencyCache().size(); }

}  // namespace pelorand::core
