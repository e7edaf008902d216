// The chain of a project's already fetched parents, and which of its profiles are active.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pelorand/core/activation.h"
#include "pelorand/core/module.h"
#include "pelorand/core/profile.h"
#include "pelorand/core/project.h"
#include "pelorand/resolution/properties.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::resolution {

// A project of the resolution's cache, by (module, constraint); none when not cached.
using ProjectLookup =
    std::function<std::optional<core::Project>(const core::Module&, const version::VersionConstraint&)>;
using UserActivations = std::map<std::string, bool>;

// The parent, its parent and so on, nearest first, each looked up under the exact
// constraint of the parent version. The chain ends at the first parent the lookup does not
// find, and at the first (module, version) already met, the project itself included, so
// that parent references that lead back end instead of looping.
std::vector<core::Project> parents(const core::Project& project, const ProjectLookup& lookup);

bool fromActivation(const core::Profile& profile, const PropertyMap& properties, const core::Activation::Os& os,
                    const std::optional<version::Version>& jdkVersion);
// A user choice for the profile decides; else, without a user map, activeByDefault; else the
// activation rules.
bool profileIsActive0(const core::Profile& profile, const PropertyMap& properties, const core::Activation::Os& os,
                      const std::optional<version::Version>& jdkVersion,
                      const std::optional<UserActivations>& userActivations);
std::vector<core::Profile> profiles0(const core::Project& project, const PropertyMap& properties,
                                     const core::Activation::Os& os, const std::optional<version::Version>& jdkVersion,
                                     const std::optional<UserActivations>& userActivations);

}  // namespace pelorand::resolution
