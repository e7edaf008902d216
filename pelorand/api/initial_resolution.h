// How the resolution parameters become the fields of a run's starting state: one function
// per translation, each named for the field it fills, which `Resolve::initialResolution`
// puts together with the fields taken as they are.
//
//   Resolution start = Resolution().withForceVersions0(initial_resolution::forceVersions(params))
//                                   .withFilter(initial_resolution::filter(params));
#pragma once

#include <optional>

#include "pelorand/core/activation.h"
#include "pelorand/params/resolution_params.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/version/version.h"

namespace pelorand::initial_resolution {

using resolution::Resolution;

// The forced versions, with the Scala library and compiler modules (of the Typelevel
// organization when asked for; the Scala 3 names for a version 3) forced to the selected
// Scala version, over a version the caller forced, when the Scala version is forced.
Resolution::ForceVersions forceVersions(const params::ResolutionParams& params);
// The caller's own rewrite (kept as that very function when it is the only one), then the
// Typelevel swap, the Scala module override and the full-suffix override as the parameters
// ask; each applied after the ones listed after it. None when nothing rewrites.
Resolution::MapDependencies mapDependencies(const params::ResolutionParams& params,
                                            const Resolution::MapDependencies& own);
// The strategy of the first reconciliation entry whose matchers match the module, else the
// default one, remembered per module; none without entries.
Resolution::Reconciliation reconciliation(const params::ResolutionParams& params);
// Keeps optional dependencies only when the parameters say so; every other one always.
Resolution::Filter filter(const params::ResolutionParams& params);
// The given operating system, else the system's (from the system properties) when asked
// for, else none.
core::Activation::Os osInfo(const params::ResolutionParams& params);
// The given JDK version, else the system's "java.version" when asked for and readable.
std::optional<version::Version> jdkVersion(const params::ResolutionParams& params);
// The profiles by name: active, or inactive when written "!name"; none without profiles.
Resolution::UserActivations userActivations(const params::ResolutionParams& params);

}  // namespace pelorand::initial_resolution
