/*
 * Follows a project's parent references through a caller-supplied lookup, and separately filters
 * its profiles by user choice, default flag and activation rules. The two halves share no state,
 * but completion runs them in order: the chain from `parents` supplies properties for the map that
 * `profiles0` then tests the profiles against.
 */
#include "pelorand/resolution/parents.h"

#include <set>
#include <utility>

namespace pelorand::resolution {

std::vector<core::Project> parents(const core::Project& project, const ProjectLookup& lookup) {
  std::vector<core::Project> chain;
  if (!project.parent0()) return chain;
  chain.reserve(4);
  // The (module, version) pairs met, the project's own first: chains are short.
  std::vector<std::pair<const core::Module*, const std::string*>> seen;
  seen.reserve(8);
  // Seeding with the project itself catches a loop back to the start: for A:1 -> B:1 -> A:1 the
  // walk adds B, then meets A:1 and returns just B.
  seen.emplace_back(&project.module(), &project.version0().repr());
  const core::Project* current = &project;
  while (const auto& parent = current->parent0()) {
    const std::pair<const core::Module*, const std::string*> key{&parent->first, &parent->second.repr()};
    bool met = false;
    for (const auto& [m, v] : seen)
      if (*m == *key.first && *v == *key.second) met = true;
    // Tested before the lookup, so a repeated parent is neither asked for nor added twice.
    if (met) break;
    seen.push_back(key);
    std::optional<core::Project> found = lookup(parent->first, version::VersionConstraint::fromVersion(parent->second));
    if (!found) break;
    chain.push_back(std::move(*found));
    current = &chain.back();
  }
  return chain;
}

bool fromActivation(const core::Profile& profile, const PropertyMap& properties, const core::Activation::Os& os,
                    const std::optional<version::Version>& jdkVersion) {
  return profile.activation().isActive(properties, os, jdkVersion);
}

bool profileIsActive0(const core::Profile& profile, const PropertyMap& properties, const core::Activation::Os& os,
                      const std::optional<version::Version>& jdkVersion,
                      const std::optional<UserActivations>& userActivations) {
  // A present but empty map still counts as a user map: it turns `activeByDefault` off for every
  // profile, leaving only the activation rules.
  if (userActivations) {
    auto it = userActivations->find(profile.id());
    if (it != userActivations->end()) return it->second;
    return fromActivation(profile, properties, os, jdkVersion);
  }
  if (profile.activeByDefault().value_or(false)) return true;
  return fromActivation(profile, properties, os, jdkVersion);
}

std::vector<core::Profile> profiles0(const core::Project& project, const PropertyMap& properties,
                                     const core::Activation::Os& os, const std::optional<version::Version>& jdkVersion,
                                     const std::optional<UserActivations>& userActivations) {
  std::vector<core::Profile> active;
  // Each profile is judged alone, so one whose rules match does not switch off another that is
  // active by default. Declaration order is kept.
  for (const auto& p : project.profiles())
    if (profileIsActive0(p, properties, os, jdkVersion, userActivations)) active.push_back(p);
  return active;
}

}  // namespace pelorand::resolution
