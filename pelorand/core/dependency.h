// Dependency: that something needs a module — which versions, which configuration or
// variant, what to leave out below it, which artifact, and a few flags. The most often
// built record of the resolver; interned like modules, with its derived values computed
// once per instance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/core/attributes.h"
#include "pelorand/core/bom_dependency.h"
#include "pelorand/core/dependency_management.h"
#include "pelorand/core/minimized_exclusions.h"
#include "pelorand/core/module.h"
#include "pelorand/core/overrides.h"
#include "pelorand/core/publication.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/util/record/record.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::core {

class Dependency {
 public:
  using VersionConstraint = version::VersionConstraint;

  // Selector emptyConfiguration, nothing excluded, the empty publication, not optional,
  // transitive.
  static Dependency apply(const Module& module, const VersionConstraint& versionConstraint);
  // No overrides, no BOMs, Overrides::empty0(), endorseStrictVersions false.
  static Dependency apply(const Module& module, const VersionConstraint& versionConstraint,
                          const VariantSelector& variantSelector, const MinimizedExclusions& minimizedExclusions,
                          const Publication& publication, bool optional, bool transitive);
  // All twelve fields: validates the constraint text ("version") and interns. Raises
  // InvalidCoordinate on an invalid text.
  static Dependency apply(const Module& module, const VersionConstraint& versionConstraint,
                          const VariantSelector& variantSelector, const MinimizedExclusions& minimizedExclusions,
                          const Publication& publication, bool optional, bool transitive,
                          const DependencyManagement::Map& overrides, const std::vector<BomDependency>& boms,
                          const std::vector<BomDependency>& bomDependencies, const Overrides& overridesMap,
                          bool endorseStrictVersions);
  // Exclusions as pairs with "*" wildcards.
  static Dependency apply(const Module& module, const VersionConstraint& versionConstraint,
                          const VariantSelector& variantSelector, const ExclusionSet& exclusions,
                          const Publication& publication, bool optional, bool transitive);
  // Exclusions as pairs; the publication of the attributes with empty name and extension.
  static Dependency apply(const Module& module, const VersionConstraint& versionConstraint,
                          const VariantSelector& variantSelector, const ExclusionSet& exclusions,
                          const Attributes& attributes, bool optional, bool transitive);

  const Module& module() const noexcept;
  const VersionConstraint& versionConstraint() const noexcept;
  const VariantSelector& variantSelector() const noexcept;
  const MinimizedExclusions& minimizedExclusions() const noexcept;
  const Publication& publication() const noexcept;
  bool optional() const noexcept;
  bool transitive() const noexcept;
  const DependencyManagement::Map& overrides() const noexcept;
  const std::vector<BomDependency>& boms() const noexcept;
  const std::vector<BomDependency>& bomDependencies() const noexcept;
  const Overrides& overridesMap() const noexcept;
  bool endorseStrictVersions() const noexcept;

  Dependency withModule(const Module& module) const;
  Dependency withVersionConstraint(const VersionConstraint& versionConstraint) const;
  Dependency withVariantSelector(const VariantSelector& variantSelector) const;
  Dependency withMinimizedExclusions(const MinimizedExclusions& minimizedExclusions) const;
  Dependency withPublication(const Publication& publication) const;
  Dependency withOptional(bool optional) const;
  Dependency withTransitive(bool transitive) const;
  Dependency withOverridesMap(const Overrides& overridesMap) const;
  Dependency withEndorseStrictVersions(bool endorseStrictVersions) const;
  // The publication's type and classifier replaced; name and extension kept.
  Dependency withAttributes(const Attributes& attributes) const;
  // overridesMap = Overrides::add(current, argument): current entries win.
  Dependency addOverrides(const Overrides& overrides) const;
  // The publication rebuilt from the attributes (empty name and extension), `overrides`
  // reset, boms, bomDependencies, overridesMap and endorseStrictVersions kept.
  Dependency copy(const Module& module, const VersionConstraint& versionConstraint,
                  const VariantSelector& variantSelector, const MinimizedExclusions& minimizedExclusions,
                  const Attributes& attributes, bool optional, bool transitive) const;

  // Lazy, once per instance: this dependency without exclusions / overrides / version
  // (the receiver itself when it has none).
  Dependency clearExclusions() const;
  Dependency clearOverrides() const;
  Dependency clearVersion() const;
  const DependencyManagement::Key& depManagementKey() const;
  // Whether property references may remain (module, constraint text, publication type or
  // classifier, a configuration selector's text, exclusions).
  bool hasProperties() const;

  // Fresh on every call.
  Attributes attributes() const;
  std::pair<Module, VersionConstraint> moduleVersionConstraint() const;
  BomDependency asBomDependency() const;

  std::int32_t hashCode() const noexcept;
  friend bool operator==(const Dependency& a, const Dependency& b) noexcept;
  std::string toString() const;

  static int productArity() noexcept;
  std::string productPrefix() const;
  util::record::Element productElement(int i) const;

  static std::size_t internedCount();
  const void* identity() const noexcept { return d_.get(); }

  struct Data;
  struct Probe;

 private:
  struct Changes;
  Dependency changed(const Changes& changes) const;
  explicit Dependency(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  std::shared_ptr<const Data> d_;
};

}  // namespace pelorand::core

PELORAND_RECORD_STD_HASH(pelorand::core::Dependency)
