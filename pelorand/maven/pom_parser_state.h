// `PomParserState`: what the streaming POM reader has read so far — the project's
// coordinates and parent, descriptive data, the lists that grow while the document is read,
// and the scratch fields of the section currently open. `project()` checks what was gathered
// and builds the `Project`, or answers an error text.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pelorand/core/activation.h"
#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/info.h"
#include "pelorand/core/minimized_exclusions.h"
#include "pelorand/core/profile.h"
#include "pelorand/core/project.h"
#include "pelorand/core/variant.h"
#include "pelorand/core/versions.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::maven {

struct PomParserState {
  using Organization = core::Organization;
  using ModuleName = core::ModuleName;
  using Configuration = core::Configuration;

  std::string groupId;
  std::optional<std::string> artifactIdOpt;
  std::string version;
  std::optional<std::string> parentGroupIdOpt;
  std::optional<std::string> parentArtifactIdOpt;
  std::string parentVersion;
  std::string description;
  std::string url;
  std::vector<core::Info::License> licenseInfo;
  std::string licenseName;
  std::optional<std::string> licenseUrl;
  std::optional<std::string> licenseDistribution;
  std::optional<std::string> licenseComments;
  std::vector<core::Info::Developer> developers;  // never filled: developers are not read
  std::optional<core::Versions::DateTime> publication;  // never filled
  std::optional<core::Info::Scm> scmOpt;
  std::optional<std::string> scmUrl;
  std::optional<std::string> scmConnection;
  std::optional<std::string> scmDeveloperConnection;
  std::optional<core::Type> packagingOpt;
  std::vector<std::pair<core::Variant, core::Dependency>> dependencies;
  std::vector<std::pair<core::Variant, core::Dependency>> dependencyManagement;
  std::vector<std::pair<std::string, std::string>> properties;
  std::optional<Organization> relocationGroupIdOpt;
  std::optional<ModuleName> relocationArtifactIdOpt;
  std::optional<version::VersionConstraint> relocationVersionOpt;
  std::optional<Organization> dependencyGroupIdOpt;
  std::optional<ModuleName> dependencyArtifactIdOpt;
  std::string dependencyVersion;
  bool dependencyOptional = false;
  Configuration dependencyScope = Configuration::empty();
  core::Type dependencyType = core::Type::empty();
  core::Classifier dependencyClassifier = core::Classifier::empty();
  core::ExclusionSet dependencyExclusions;
  Organization dependencyExclusionGroupId{"*"};
  ModuleName dependencyExclusionArtifactId{"*"};
  std::optional<std::string> propertyNameOpt;
  std::string profileId;
  std::vector<std::pair<Configuration, core::Dependency>> profileDependencies;
  std::vector<std::pair<Configuration, core::Dependency>> profileDependencyManagement;
  std::map<std::string, std::string> profileProperties;
  std::vector<core::Activation::Property> profileActivationProperties;
  std::optional<bool> profileActiveByDefaultOpt;
  std::optional<std::string> profilePropertyNameOpt;
  std::optional<std::string> profilePropertyValueOpt;
  std::optional<std::string> profileActivationOsArchOpt;
  std::optional<std::string> profileActivationOsFamilyOpt;
  std::optional<std::string> profileActivationOsNameOpt;
  std::optional<std::string> profileActivationOsVersionOpt;
  std::optional<core::Activation::Jdk> profileActivationJdkOpt;
  std::vector<core::Profile> profiles;

  // The first section that could not become a record (a dependency without groupId, a
  // refused coordinate, an activation property without name): it fails the whole POM.
  std::optional<std::string> sectionFailure;

  // Keeps the first failure only.
  void fail(std::string message) {
    if (!sectionFailure) sectionFailure = std::move(message);
  }

  // The project, or the first problem: a section failure, then the checks of the
  // coordinates, the version and the parent in that order. Changes nothing.
  [[nodiscard]] std::expected<core::Project, std::string> project() const;
  // The same project's fields, the gathered lists moved out: the state is spent.
  [[nodiscard]] std::expected<core::Project::Fields, std::string> takeFields();
};

}  // namespace pelorand::maven
