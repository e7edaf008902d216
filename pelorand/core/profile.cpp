/*
 * Builds a profile by moving its by-value arguments into the members, so a caller that passes
 * temporaries or moved values avoids copying the lists and the map.
 */
#include "pelorand/core/profile.h"

namespace pelorand::core {

Profile::Profile(std::string id, std::optional<bool> activeByDefault, Activation activation, Dependencies dependencies,
                 Dependencies dependencyManagement, std::map<std::string, std::string> properties)
    : id_(std::move(id)),
      activeByDefault_(activeByDefault),
      activation_(std::move(activation)),
      dependencies_(std::move(dependencies)),
      dependencyManagement_(std::move(dependencyManagement)),
      properties_(std::move(properties)) {}

}  // namespace pelorand::core
