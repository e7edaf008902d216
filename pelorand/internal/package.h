// The resolver's short names: the most used core types, reachable as `pelorand::Module`,
// `pelorand::VersionConstraint` and so on, the same types their own namespaces declare.
#pragma once

#include "pelorand/core/bom_dependency.h"
#include "pelorand/core/coordinates.h"
#include "pelorand/core/info.h"
#include "pelorand/core/profile.h"
#include "pelorand/core/project.h"
#include "pelorand/core/repository.h"
#include "pelorand/core/variant.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/resolution/resolution_process.h"
#include "pelorand/version/version_constraint.h"

namespace pelorand {

using core::BomDependency;
using core::Classifier;
using core::Info;
using core::ModuleName;
using core::Organization;
using core::Profile;
using core::Project;
using core::Repository;
using core::Type;
using core::Variant;
using core::VariantSelector;
using resolution::ResolutionProcess;
using version::VersionConstraint;

}  // namespace pelorand
