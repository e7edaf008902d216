// The tree reader's coordinates, dependencies, exclusions and packaging.
#include "pelorand/core/errors.h"
#include "pelorand/core/validation.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/maven/pom.h"
#include "pelorand/maven/tree_reading.h"
#include "pelorand/util/text/ascii.h"

namespace pelorand::maven {

namespace {

using util::Xml::Node;
using util::Xml::NodePtr;

// The validated, untrimmed text of a coordinate child, or the default, or the error.
[[nodiscard]] std::expected<std::string, std::string> coordinate(const detail::Children& children, std::string_view label,
                                                   std::string_view description, std::string_view checkLabel,
                                                   const std::optional<std::string>& fallback) {
  // A missing child and a refused text both end as an error in `text`, so the default replaces
  // either one. With the default "*", an exclusion whose artifactId is refused therefore reads as
  // "*".
  auto text = children.text(label, description);
  if (text) text = core::Validation::validateCoordinate(*text, checkLabel);
  if (!text && fallback) return *fallback;
  return text;
}

// The first problem decides the answer, in the order groupId, artifactId, exclusions, version:
// with a bad exclusion and a bad version, the exclusion's error is returned.
[[nodiscard]] std::expected<std::pair<core::Configuration, core::Dependency>, std::string> readDependency(const Node& element) {
  const detail::Children children(element);
  auto module = detail::moduleOf(children, std::nullopt, std::nullopt);
  if (!module) return std::unexpected(module.error());
  const auto versionText = children.text("version");
  // A missing version gives the constraint of the empty string and is no error of its own.
  version::VersionConstraint constraint =
      version::VersionConstraint::apply(
          std::string(versionText ? util::ascii::trimSpaceAndControls(*versionText) : std::string_view()));
  // Scope, type and classifier are kept with any blanks around them, unlike the version above.
  const auto scope = children.text("scope");
  const auto type = children.text("type");
  const auto classifier = children.text("classifier");

  core::ExclusionSet exclusions;
  if (const NodePtr list = children.first("exclusions")) {
    for (const NodePtr& exclusion : detail::children(*list, "exclusion")) {
      // An exclusion needs a groupId, since no default is given for it, but may omit the
      // artifactId: groupId "e" alone excludes (e, *).
      auto excluded = Pom::module(*exclusion, std::nullopt, std::string("*"));
      if (!excluded) return std::unexpected(excluded.error());
      exclusions.emplace(excluded->organization(), excluded->name());
    }
  }
  // Checks the text after trimming, so blanks around a version do not count against it, and before
  // the dependency is built from it.
  if (auto v = core::Validation::validateCoordinate(constraint.asString(), "version"); !v) {
    return std::unexpected(v.error());
  }
  // Only the exact text "true" counts; "TRUE", " true " and a missing child all read as false.
  const bool optional = children.text("optional") == "true";
  core::Dependency dependency = core::Dependency::apply(
      *module, constraint, core::VariantSelector::emptyConfiguration(), exclusions,
      core::Attributes(type ? core::Type(*type) : core::Type::empty(),
                       classifier ? core::Classifier(*classifier) : core::Classifier::empty()),
      optional, true);
  // No scope stays the empty configuration and is not turned into "compile", so later steps can
  // tell the two apart.
  return std::pair(scope ? core::Configuration(*scope) : core::Configuration::empty(), std::move(dependency));
}

}  // namespace

// Takes the children already gathered, so that a dependency and a plain module element share one
// reading. The groupId is read first, and its error hides one in the artifactId.
std::expected<core::Module, std::string> detail::moduleOf(const Children& children,
                                                         const std::optional<std::string>& defaultOrganization,
                                                         const std::optional<std::string>& defaultName) {
  auto organization = coordinate(children, "groupId", "Organization", "groupId", defaultOrganization);
  if (!organization) return std::unexpected(organization.error());
  auto name = coordinate(children, "artifactId", "Name", "artifactId", defaultName);
  if (!name) return std::unexpected(name.error());
  // Validated untrimmed, kept trimmed.
  return core::Module::apply(core::Organization(util::ascii::trimSpaceAndControls(*organization)),
                             core::ModuleName(util::ascii::trimSpaceAndControls(*name)));
}

std::expected<core::Module, std::string> Pom::module(const Node& element,
                                                     const std::optional<std::string>& defaultOrganization,
                                                     const std::optional<std::string>& defaultName) {
  return detail::moduleOf(detail::Children(element), defaultOrganization, defaultName);
}

std::expected<std::pair<core::Configuration, core::Dependency>, std::string> Pom::dependency(const Node& element) {
  // Exclusions are read inside this block too, so an InvalidCoordinate from one of them also
  // becomes an error value. Other exceptions pass through.
  try {
    return readDependency(element);
  } catch (const core::InvalidCoordinate& e) {
    // Every coordinate is checked first; this keeps a missed case an error value.
    return std::unexpected(e.what());
  }
}

// Trims as the dependency reader does, and a missing child again gives the constraint of the empty
// string, but nothing is validated here.
version::VersionConstraint Pom::readVersionConstraint(const Node& element) {
  const auto text = detail::textOf(element, "version");
  return version::VersionConstraint::apply(
      std::string(text ? util::ascii::trimSpaceAndControls(*text) : std::string_view()));
}

std::optional<core::Type> Pom::packagingOpt(const Node& project) {
  auto text = detail::textOf(project, "packaging");
  // An absent packaging stays absent, and no default such as "jar" is filled in. A text that is
  // present is kept untrimmed.
  if (!text) return std::nullopt;
  return core::Type(*std::move(text));
}

}  // namespace pelorand::maven
