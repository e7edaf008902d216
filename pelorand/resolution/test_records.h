// Small builders of core records for the derivation's tests: modules, constraints,
// dependencies with a configuration, exclusions and management entries, and projects with
// the Maven configuration map.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/dependency_management.h"
#include "pelorand/core/overrides.h"
#include "pelorand/core/project.h"
#include "pelorand/core/variant.h"
#include "pelorand/version/version_constraint.h"
#include "testing/graph_fixture.h"

namespace testing_support {

using pelorand::core::Configuration;
using pelorand::core::Dependency;
using pelorand::core::DependencyManagement;
using pelorand::core::Module;
using pelorand::core::Overrides;
using pelorand::core::Project;
using pelorand::core::Variant;
using pelorand::version::VersionConstraint;

// Wraps the two raw texts in their own types and names no attributes for the module. The one-text
// overload below ends here, and through it so do dep and project.
inline Module mod(const std::string& org, const std::string& name) {
  return Module::apply(pelorand::core::Organization(org), pelorand::core::ModuleName(name));
}
// "org:name" as a module.
inline Module mod(const std::string& coords) {
  // The text is split at its first colon: "g:m" gives "g" and "m", and "g:m:x" would give the name
  // "m:x". Without a colon, find returns npos, npos + 1 wraps to 0, and both halves are the whole
  // text.
  auto colon = coords.find(':');
  return mod(coords.substr(0, colon), coords.substr(colon + 1));
}
// The text is handed on as it stands, so a test can write a plain version such as "1.0" or an
// interval such as "[1.0,2.0)".
inline VersionConstraint vc(const std::string& text) { return VersionConstraint::apply(text); }

// Exclusions from "org:name" texts ("*" wildcards allowed).
inline pelorand::core::MinimizedExclusions excl(const std::vector<std::string>& pairs) {
  // An empty list, the default in dep and values, hands an empty set to
  // MinimizedExclusions::apply.
  pelorand::core::ExclusionSet set;
  for (const auto& p : pairs) {
    auto colon = p.find(':');
    set.emplace(pelorand::core::Organization(p.substr(0, colon)), pelorand::core::ModuleName(p.substr(colon + 1)));
  }
  return pelorand::core::MinimizedExclusions::apply(set);
}

// "org:name" at a version, with a configuration selector ("" for none).
inline Dependency dep(const std::string& coords, const std::string& version, const std::string& config = "",
                      const std::vector<std::string>& exclusions = {}, bool optional = false) {
  // The selector is ConfigurationBased whatever the config text is. Two calls that differ only in
  // config therefore give dependencies of one module, which merge0 puts into one group.
  return Dependency::apply(mod(coords), vc(version),
                           pelorand::core::VariantSelector::ConfigurationBased(Configuration(config)), excl(exclusions),
                           pelorand::core::Publication::empty(), optional, true);
}

inline Variant cfg(const std::string& c) { return Variant(Variant::Configuration(Configuration(c))); }

inline DependencyManagement::Key key(const std::string& coords, const std::string& type = "jar",
                                     const std::string& classifier = "") {
  // Same split at the first colon as in mod, but the halves go into the key separately, next to
  // type and classifier.
  auto colon = coords.find(':');
  return DependencyManagement::Key(pelorand::core::Organization(coords.substr(0, colon)),
                                   pelorand::core::ModuleName(coords.substr(colon + 1)), pelorand::core::Type(type),
                                   pelorand::core::Classifier(classifier));
}
// An entry is global only if the fifth argument is true, as in values("", "5.0", {}, false, true).
// The flag decides whether merge0 sees the entry, because globalConstraintsOf reads just the
// global part of a dependency's overrides.
inline DependencyManagement::Values values(const std::string& config, const std::string& version,
                                           const std::vector<std::string>& exclusions = {}, bool optional = false,
                                           bool global = false) {
  return DependencyManagement::Values(Configuration(config), vc(version), excl(exclusions), optional, global);
}
inline Overrides overrides(const std::vector<DependencyManagement::Entry>& entries) {
  DependencyManagement::Map map;
  // A later entry with the same key replaces the earlier one, so the order of the list matters
  // only for duplicates.
  for (const auto& [k, v] : entries) map.insert_or_assign(k, v);
  return Overrides::apply(map);
}

// Input of project(). Only coords and version lack a default, so a test names what it cares about.
// It is an aggregate, so reordering the fields changes what positional initializers mean.
struct ProjectSpec {
  std::string coords;
  std::string version;
  Project::Dependencies dependencies = {};
  Project::Dependencies dependencyManagement = {};
  Project::Properties properties = {};
  // The parent as "org:name" text and version text; project() splits the first and turns the
  // second into a Version, not a constraint.
  std::optional<std::pair<std::string, std::string>> parent = std::nullopt;
  std::vector<pelorand::core::Profile> profiles = {};
  Overrides overrides = Overrides::empty();
  Project::Configurations configurations = mavenConfigurations();
  std::optional<std::string> packaging = std::nullopt;
};

inline Project project(const ProjectSpec& s) {
  // Stays empty without a parent in the spec, so that the project gets no parent instead of one
  // with empty coordinates.
  std::optional<Project::Parent> parent;
  if (s.parent) parent = Project::Parent(mod(s.parent->first), pelorand::version::Version(s.parent->second));
  std::optional<pelorand::core::Type> packaging;
  if (s.packaging) packaging = pelorand::core::Type(*s.packaging);
  // Designated initializers have to follow the declaration order of Project::Fields, so a field
  // added there must be placed at the matching position here.
  return Project(Project::Fields{.module = mod(s.coords),
                                 .version0 = pelorand::version::Version(s.version),
                                 .dependencies0 = s.dependencies,
                                 .configurations = s.configurations,
                                 .parent0 = parent,
                                 .dependencyManagement0 = s.dependencyManagement,
                                 .properties = s.properties,
                                 .profiles = s.profiles,
                                 .versions = std::nullopt,
                                 .snapshotVersioning = std::nullopt,
                                 .packagingOpt = packaging,
                                 .relocated = false,
                                 .actualVersionOpt0 = std::nullopt,
                                 .publications0 = {},
                                 .info = pelorand::core::Info::empty(),
                                 .overrides = s.overrides,
                                 .variants = {},
                                 .variantPublications = {}});
}

}  // namespace testing_support
