// The tree reader's profiles, activations and properties.
#include "pelorand/core/errors.h"
#include "pelorand/maven/pom.h"
#include "pelorand/maven/tree_reading.h"
#include "pelorand/util/validation/traverse.h"

namespace pelorand::maven {

namespace {

using util::Xml::Node;
using util::Xml::NodePtr;

using DependencyList = std::vector<std::pair<core::Configuration, core::Dependency>>;

// The dependency children of `list` (none when it is null), stopping at the first error.
[[nodiscard]] std::expected<DependencyList, std::string> dependenciesIn(const NodePtr& list) {
  if (!list) return DependencyList{};
  return util::eitherTraverse(detail::children(*list, "dependency"),
                              [](const NodePtr& d) { return Pom::dependency(*d); });
}

}  // namespace

std::expected<core::Profile, std::string> Pom::profile(const Node& element) {
  std::string id = detail::textOf(element, "id").value_or(std::string());
  // A missing activation element gives nullopt here, which stays distinct from an explicit false,
  // together with the empty activation. The lambda's return type is deduced, so both returns must
  // produce the same pair type.
  auto [activeByDefault, activation] = [&] {
    if (const NodePtr a = detail::child(element, "activation")) return profileActivation(*a);
    return std::pair<std::optional<bool>, core::Activation>(std::nullopt, core::Activation::empty());
  }();
  // Read before the managed ones, so when both lists hold a bad dependency, the error from this
  // list is the one returned.
  auto dependencies = dependenciesIn(detail::child(element, "dependencies"));
  if (!dependencies) return std::unexpected(dependencies.error());
  NodePtr managed = detail::child(element, "dependencyManagement");
  // A missing dependencyManagement passes on a null list, which reads as an empty one rather than
  // as an error.
  auto management = dependenciesIn(managed ? detail::child(*managed, "dependencies") : nullptr);
  if (!management) return std::unexpected(management.error());
  std::map<std::string, std::string> properties;
  if (const NodePtr list = detail::child(element, "properties")) {
    for (const NodePtr& p : detail::elementChildren(*list)) {
      // property() has no error path, so its result is dereferenced unchecked; if it ever gains
      // one, this line must test the result first.
      auto [name, value] = *property(*p);
      // The last of repeated names wins: an element a with x, followed by another a with last,
      // leaves a mapped to last. Project properties keep both entries instead.
      properties.insert_or_assign(std::move(name), std::move(value));
    }
  }
  return core::Profile(std::move(id), activeByDefault, std::move(activation), *std::move(dependencies),
                       *std::move(management), std::move(properties));
}

std::pair<std::optional<bool>, core::Activation> Pom::profileActivation(const Node& element) {
  std::optional<bool> activeByDefault;
  // Compared exactly, without trimming or case folding: TRUE, 1 or a true with a leading blank
  // leave the flag unset.
  const auto flag = detail::textOf(element, "activeByDefault");
  if (flag == "true") activeByDefault = true;
  if (flag == "false") activeByDefault = false;

  std::vector<core::Activation::Property> properties;
  for (const NodePtr& p : detail::children(element, "property")) {
    auto name = detail::textOf(*p, "name");
    // A property without a name is dropped, while one without a value stays, with nullopt as its
    // value.
    if (!name) continue;
    properties.emplace_back(*std::move(name), detail::textOf(*p, "value"));
  }

  std::optional<std::string> arch, name, version;
  std::set<std::string> families;
  if (const NodePtr os = detail::child(element, "os")) {
    arch = detail::textOf(*os, "arch");
    // Os takes a set, but at most one family is read, so further family elements have no effect.
    if (auto family = detail::textOf(*os, "family")) families.insert(*std::move(family));
    name = detail::textOf(*os, "name");
    version = detail::textOf(*os, "version");
  }
  std::optional<core::Activation::Jdk> jdk;
  if (const auto text = detail::textOf(element, "jdk")) jdk = detail::jdkRule(*text);

  return {activeByDefault,
          core::Activation(std::move(properties),
                           core::Activation::Os(std::move(arch), std::move(families), std::move(name), std::move(version)),
                           std::move(jdk))};
}

std::expected<std::pair<std::string, std::string>, std::string> Pom::property(const Node& element) {
  return std::pair(element.label(), std::string(detail::trimmed(element.textContent())));
}

}  // namespace pelorand::maven
