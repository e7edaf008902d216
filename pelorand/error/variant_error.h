// The variant errors under the error namespace, where their qualified names place them; the
// core model builds them when it picks a variant.
#pragma once

#include "pelorand/core/variant_error.h"

namespace pelorand::error {

using core::DependencyError;
using core::VariantError;

}  // namespace pelorand::error
