// The text forms moved to util; core code still names them core::text.
#pragma once

#include "pelorand/util/text_form.h"

namespace pelorand::core {
namespace text = util::text;
}  // namespace pelorand::core
