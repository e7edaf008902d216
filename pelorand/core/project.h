// Project: the metadata of one module at one version, in the one form that every repository
// kind produces and the resolution consumes. A plain immutable value (not interned) with
// three values derived once per record: the configuration closure, the dependency
// management configurations of its Gradle variants, and its hash. Also the choice of a
// Gradle variant by attributes.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/info.h"
#include "pelorand/core/module.h"
#include "pelorand/core/orders.h"
#include "pelorand/core/overrides.h"
#include "pelorand/core/profile.h"
#include "pelorand/core/publication.h"
#include "pelorand/core/variant.h"
#include "pelorand/core/variant_error.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/core/versions.h"
#include "pelorand/version/version.h"

namespace pelorand::core {

class Project {
 public:
  using Version = version::Version;
  using Dependencies = std::vector<std::pair<Variant, Dependency>>;
  using Configurations = Orders::ConfigurationMap;
  using Parent = std::pair<Module, Version>;
  using Properties = std::vector<std::pair<std::string, std::string>>;
  using Publications = std::vector<std::pair<Variant, Publication>>;
  using AttributeMap = std::map<std::string, std::string>;
  using Variants = std::map<Variant::Attributes, AttributeMap>;
  using VariantPublications = std::map<Variant, std::vector<VariantPublication>>;

  // The eighteen fields, in declaration order; nothing checked or converted. Built with
  // designated initializers: every field but the module and the version has an empty default.
  struct Fields {
    Module module;
    Version version0;
    Dependencies dependencies0 = {};
    Configurations configurations = {};
    std::optional<Parent> parent0 = std::nullopt;
    Dependencies dependencyManagement0 = {};
    Properties properties = {};
    std::vector<Profile> profiles = {};
    std::optional<Versions> versions = std::nullopt;
    std::optional<SnapshotVersioning> snapshotVersioning = std::nullopt;
    std::optional<Type> packagingOpt = std::nullopt;
    bool relocated = false;
    std::optional<Version> actualVersionOpt0 = std::nullopt;
    Publications publications0 = {};
    Info info = Info::empty();
    Overrides overrides = Overrides::empty0();
    Variants variants = {};
    VariantPublications variantPublications = {};
  };

  explicit Project(Fields fields);

  // The compatibility factory: versions as texts, lists tagged by configuration; the
  // shared empty overrides, no variants, no variant publications.
  static Project apply(Module module, const std::string& version,
                       const std::vector<std::pair<Configuration, Dependency>>& dependencies,
                       Configurations configurations, const std::optional<std::pair<Module, std::string>>& parent,
                       const std::vector<std::pair<Configuration, Dependency>>& dependencyManagement,
                       Properties properties, std::vector<Profile> profiles, std::optional<Versions> versions,
                       std::optional<SnapshotVersioning> snapshotVersioning, std::optional<Type> packagingOpt,
                       bool relocated, const std::optional<std::string>& actualVersionOpt,
                       const std::vector<std::pair<Configuration, Publication>>& publications, Info info);

  const Fields& fields() const noexcept;
  const Module& module() const noexcept { return fields().module; }
  const Version& version0() const noexcept { return fields().version0; }
  const Dependencies& dependencies0() const noexcept { return fields().dependencies0; }
  const Configurations& configurations() const noexcept { return fields().configurations; }
  const std::optional<Parent>& parent0() const noexcept { return fields().parent0; }
  const Dependencies& dependencyManagement0() const noexcept { return fields().dependencyManagement0; }
  const Properties& properties() const noexcept { return fields().properties; }
  const std::vector<Profile>& profiles() const noexcept { return fields().profiles; }
  const std::optional<Versions>& versions() const noexcept { return fields().versions; }
  const std::optional<SnapshotVersioning>& snapshotVersioning() const noexcept { return fields().snapshotVersioning; }
  const std::optional<Type>& packagingOpt() const noexcept { return fields().packagingOpt; }
  bool relocated() const noexcept { return fields().relocated; }
  const std::optional<Version>& actualVersionOpt0() const noexcept { return fields().actualVersionOpt0; }
  const Publications& publications0() const noexcept { return fields().publications0; }
  const Info& info() const noexcept { return fields().info; }
  const Overrides& overrides() const noexcept { return fields().overrides; }
  const Variants& variants() const noexcept { return fields().variants; }
  const VariantPublications& variantPublications() const noexcept { return fields().variantPublications; }

  // actualVersionOpt0 when present, else version0.
  const Version& actualVersion0() const noexcept;

  // Copies with one field replaced; always a new record, lazy values not computed.
  Project withModule(Module module) const;
  Project withVersion0(Version version0) const;
  Project withDependencies0(Dependencies dependencies0) const;
  Project withConfigurations(Configurations configurations) const;
  Project withDependencyManagement0(Dependencies dependencyManagement0) const;
  Project withProperties(Properties properties) const;
  Project withSnapshotVersioning(std::optional<SnapshotVersioning> snapshotVersioning) const;
  Project withPackagingOpt(std::optional<Type> packagingOpt) const;
  Project withActualVersionOpt0(std::optional<Version> actualVersionOpt0) const;
  Project withOverrides(Overrides overrides) const;
  Project withVariants(Variants variants) const;
  Project withVariantPublications(VariantPublications variantPublications) const;

  // Lazy: the closure of `configurations`.
  const Orders::Closure& allConfigurations() const;
  // Lazy: each Gradle variant's equivalent configuration, its "platform" category read as
  // "library"; variants without one have no entry.
  const std::map<Variant::Attributes, Configuration>& depMgmtEquivalentConfigurations() const;
  // The one variant that best fits the selector (score order: more asked attributes
  // present, then a higher weight), with one retry under category "platform" for a module
  // that only publishes dependency management; or why none or several fit.
  [[nodiscard]] std::expected<Variant::Attributes, VariantError> variantFor(const VariantSelector::AttributesBased& attributes) const;
  // The dependency a relocation variant ("$relocated" = "true", one dependency) points to.
  [[nodiscard]] std::optional<Dependency> isRelocatedVariant(const Variant::Attributes& variant) const;

  friend bool operator==(const Project& a, const Project& b);
  std::int32_t hashCode() const;
  std::string toString() const;
  bool sameInstance(const Project& other) const noexcept { return d_ == other.d_; }
  // The shared record behind this handle: equal for copies, so memos can key on it.
  const void* identity() const noexcept { return d_.get(); }

  static int productArity() noexcept;
  std::string productPrefix() const;
  util::record::Element productElement(int i) const;

  struct Data;

 private:
  explicit Project(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  template <class F>
  Project changed(F&& change) const;
  std::shared_ptr<const Data> d_;
};

}  // namespace pelorand::core

PELORAND_RECORD_STD_HASH(pelorand::core::Project)
