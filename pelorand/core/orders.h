// The transitive closure of a configuration-extends map: which configurations each
// configuration includes.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "pelorand/core/coordinates.h"

namespace pelorand::core {

struct Orders {
  using ConfigurationMap = std::map<Configuration, std::vector<Configuration>>;
  using Closure = std::map<Configuration, std::set<Configuration>>;

  // For every key: itself, everything it extends directly or transitively, and every
  // configuration named on the way that is not a key (included, never expanded). Cycles end.
  static Closure allConfigurations0(const ConfigurationMap& configurations);
};

}  // namespace pelorand::core
