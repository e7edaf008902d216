// Profile: one POM profile — dependencies, dependency management and properties that apply
// only while its activation condition holds. A plain value; its hash is computed on request.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/core/activation.h"
#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

class Profile : public util::record::Derive<Profile> {
 public:
  using Dependencies = std::vector<std::pair<Configuration, Dependency>>;

  // Stores the arguments as given: nothing is checked, and the lists keep their order and any
  // repeated entries.
  Profile(std::string id, std::optional<bool> activeByDefault, Activation activation, Dependencies dependencies,
          Dependencies dependencyManagement, std::map<std::string, std::string> properties);

  const std::string& id() const noexcept { return id_; }
  // Has three states, since an absent flag and an explicit false are different values: two
  // profiles that differ in this alone compare unequal.
  const std::optional<bool>& activeByDefault() const noexcept { return activeByDefault_; }
  const Activation& activation() const noexcept { return activation_; }
  const Dependencies& dependencies() const noexcept { return dependencies_; }
  const Dependencies& dependencyManagement() const noexcept { return dependencyManagement_; }
  // A sorted map with one value per key, unlike Project::Properties, a list of pairs that keeps
  // its order and can repeat a key.
  const std::map<std::string, std::string>& properties() const noexcept { return properties_; }

 private:
  // recordShape is private and names private members, so code outside the class needs this
  // friendship to reach it.
  friend util::record::Access;
  // Lists the six stored fields in declaration order, which agrees with the productArity of 6 that
  // the tests expect. A field added to the class needs an entry here too.
  static constexpr auto recordShape() {
    return util::record::shape("Profile",
        util::record::field("id", &Profile::id_),
        util::record::field("activeByDefault", &Profile::activeByDefault_),
        util::record::field("activation", &Profile::activation_),
        util::record::field("dependencies", &Profile::dependencies_),
        util::record::field("dependencyManagement", &Profile::dependencyManagement_),
        util::record::field("properties", &Profile::properties_));
  }
  std::string id_;
  std::optional<bool> activeByDefault_;
  Activation activation_;
  Dependencies dependencies_;
  Dependencies dependencyManagement_;
  std::map<std::string, std::string> properties_;
};

}  // namespace pelorand::core
// Stands after the namespace has closed and spells the type in full, because a std template cannot
// be specialized from inside pelorand::core.
PELORAND_RECORD_STD_HASH(pelorand::core::Profile)
