// Reads an ivy.xml descriptor (as an element tree) into a Project: coordinates and
// information, configurations, publications, and the dependency section with its
// configuration mappings, exclusions and overrides. Lenient: only the three coordinates of
// "info", a dependency's organisation or name that the coordinate check refuses, and a
// descriptor that expands to more than `kMaxEntries` dependencies or publications, or whose
// dependencies carry more than `kMaxCarried` overrides and exclusions, give error texts;
// every other incomplete element is skipped silently.
//
//   auto root = util::compatibility::xmlParseDom(text);
//   auto project = IvyXml::project(**root);
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/minimized_exclusions.h"
#include "pelorand/core/module.h"
#include "pelorand/core/overrides.h"
#include "pelorand/core/project.h"
#include "pelorand/core/publication.h"
#include "pelorand/core/variant.h"
#include "pelorand/util/xml/xml_node.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::ivy {

struct IvyXml {
  // The namespace of the extra attributes.
  static constexpr std::string_view kExtraNamespace = "http://ant.apache.org/ivy/extra";

  using Mapping = std::vector<std::pair<core::Configuration, core::Configuration>>;
  using Exclusion = std::pair<core::Configuration, core::ExclusionPair>;
  using ExclusionMap = std::map<core::Configuration, core::ExclusionSet>;
  // (from-configuration, organization, module name) -> keep the dependency there.
  using ExclusionFilter =
      std::function<bool(const core::Configuration&, const core::Organization&, const core::ModuleName&)>;
  using Override = std::tuple<core::Organization, core::ModuleName, version::VersionConstraint>;
  using ConfigurationList = std::vector<std::pair<core::Configuration, std::vector<core::Configuration>>>;
  using PublicationMap = std::map<core::Configuration, std::vector<core::Publication>>;

  [[nodiscard]] static std::expected<core::Project, std::string> project(const util::Xml::Node& root);
  [[nodiscard]] static std::expected<std::pair<core::Module, version::Version>, std::string> info(
      const util::Xml::Node& info);
  static ConfigurationList configurations(const util::Xml::Node& node);
  static PublicationMap publications(const util::Xml::Node& node);

  // Mapping pairs and artifacts multiply, so a few kilobytes of descriptor could ask for
  // millions of entries: more (variant, dependency) pairs before the exclusion filter, or
  // more (variant, publication) pairs, than this and the descriptor is refused.
  static constexpr std::size_t kMaxEntries = 4096;
  // Likewise for the overrides and exclusion pairs that those dependencies carry, added up
  // over the entries (each entry counted with every global and own exclusion pair).
  static constexpr std::size_t kMaxCarried = 16384;

  [[nodiscard]] static std::expected<core::Project::Dependencies, std::string> dependencies(
      const util::Xml::Node& node, const ExclusionMap& globalExcludes, const ExclusionFilter& filter,
      const core::Overrides& overrides);
  static Mapping mappings(std::string_view text);
  static std::vector<Exclusion> exclude(const util::Xml::Node& node);
  static std::optional<Override> override0(const util::Xml::Node& node);
  static core::Publication publication(const util::Xml::Node& node);
};

}  // namespace pelorand::ivy
