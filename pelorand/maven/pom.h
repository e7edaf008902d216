// `Pom`: the readers of parsed XML trees — the two kinds of maven-metadata.xml (a module's
// version listing, one SNAPSHOT version's file names), the tree-based POM reader with its
// element readers, and the optional-dependency configuration given to every read project.
//
// Reading rules shared by every tree reader here: the child X of an element is its first
// child element whose name without prefix is X; the text of X is the first text node directly
// inside that child, untrimmed; a reader stops at its first problem and answers its text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
#include "pelorand/core/profile.h"
#include "pelorand/core/project.h"
#include "pelorand/core/versions.h"
#include "pelorand/util/xml/xml_node.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::maven {

struct Pom {
  using Node = util::Xml::Node;
  template <class T>
  using Either = std::expected<T, std::string>;

  // maven-metadata.xml, module level: the listed versions.
  [[nodiscard]] static Either<core::Versions> versions(const Node& root);
  // maven-metadata.xml of one SNAPSHOT version: its timestamped file names.
  [[nodiscard]] static Either<core::SnapshotVersioning> snapshotVersioning(const Node& root);
  // One snapshotVersion element; never fails.
  [[nodiscard]] static Either<core::SnapshotVersion> snapshotVersion(const Node& element);
  // The entry that stands for every file of a version listed without entries: the version
  // without its last 8 characters, then the timestamp, "-" and the build number.
  static core::SnapshotVersion guessedSnapshotVersion(std::string_view version, std::string_view timestamp,
                                                      std::int32_t buildNumber);
  // The trimmed text of the child "version"; the empty version without one.
  static version::Version readVersion(const Node& element);

  // The whole POM below its "project" root element.
  [[nodiscard]] static Either<core::Project> project(const Node& root);
  // The groupId and artifactId children, validated untrimmed, then trimmed; a given default
  // replaces a missing or refused value.
  [[nodiscard]] static Either<core::Module> module(const Node& element,
                                                   const std::optional<std::string>& defaultOrganization,
                                                   const std::optional<std::string>& defaultName);
  // One dependency element: (scope, dependency).
  [[nodiscard]] static Either<std::pair<core::Configuration, core::Dependency>> dependency(const Node& element);
  // The trimmed text of the child "version", unparsed.
  static version::VersionConstraint readVersionConstraint(const Node& element);
  static std::optional<core::Type> packagingOpt(const Node& project);

  [[nodiscard]] static Either<core::Profile> profile(const Node& element);
  static std::pair<std::optional<bool>, core::Activation> profileActivation(const Node& element);
  // The element's name and its whole text content, trimmed.
  [[nodiscard]] static Either<std::pair<std::string, std::string>> property(const Node& element);

  // The project with `optionalConfig` extending the non-empty source configurations, and a
  // non-optional copy under `optionalConfig` of every optional dependency of the sources.
  static core::Project addOptionalDependenciesInConfig(const core::Project& project,
                                                       const std::set<core::Configuration>& fromConfigs,
                                                       const core::Configuration& optionalConfig);
  // The same change made to a project's fields in place, for a caller that builds the
  // project once from them.
  static void addOptionalDependenciesInConfig(core::Project::Fields& fields,
                                              const std::set<core::Configuration>& fromConfigs,
                                              const core::Configuration& optionalConfig);
  // The two halves of that change: `optionalConfig` extending the sources in a
  // configuration map, and the copies of the optional dependencies appended.
  static void addOptionalConfiguration(core::Project::Configurations& configurations,
                                       const std::set<core::Configuration>& fromConfigs,
                                       const core::Configuration& optionalConfig);
  static void addOptionalDependencyCopies(core::Project::Fields& fields,
                                          const std::set<core::Configuration>& fromConfigs,
                                          const core::Configuration& optionalConfig);
};

}  // namespace pelorand::maven
