// Forcing one Scala version: the rewrite of the language's own modules, and the rewrite of
// module names that end with "_" and a full language version.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand::resolution {

using DependencyRewrite = std::function<core::Dependency(const core::Dependency&)>;

// The first two "."-separated parts of a version text ("2.13.12" -> "2.13", "3" -> "3").
std::string twoPartVersion(const std::string& version);

// The language modules of `organization` get `version`; every other dependency is
// returned itself.
DependencyRewrite overrideScalaModule(const version::VersionConstraint& version, const core::Organization& organization);
// A name ending with "_" and another full version of the same two-part version is rewritten
// to end with "_" + `version`.
DependencyRewrite overrideFullSuffix(const std::string& version);
// The name without its full-version suffix, when it has one to rewrite.
std::optional<std::string> fullCrossVersionBase(const core::Module& module, const std::string& version,
                                                const std::string& twoPart);

}  // namespace pelorand::resolution
