// Reading a configuration written with a fallback, such as "default(compile)".
#pragma once

#include <optional>
#include <utility>

#include "pelorand/core/coordinates.h"

namespace pelorand::core {

struct Parse {
  // (A, B) for a configuration whose whole text is A(B), where neither A nor B holds a
  // parenthesis (either may be empty); none for any other shape.
  [[nodiscard]] static std::optional<std::pair<Configuration, Configuration>> withFallbackConfig(const Configuration& configuration);
};

}  // namespace pelorand::core
