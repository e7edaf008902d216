// "org:name:version" from a benchmark's command line as a dependency.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "pelorand/core/dependency.h"

namespace bench {

// Prints why and gives nothing when the text does not read org:name:version.
inline std::optional<pelorand::core::Dependency> dependencyOf(const std::string& coords) {
  namespace core = pelorand::core;
  const auto first = coords.find(':');
  const auto second = first == std::string::npos ? std::string::npos : coords.find(':', first + 1);
  if (second == std::string::npos) {
    std::fprintf(stderr, "coordinates must read org:name:version\n");
    return std::nullopt;
  }
  return core::Dependency::apply(
      core::Module::apply(core::Organization(coords.substr(0, first)),
                          core::ModuleName(coords.substr(first + 1, second - first - 1))),
      pelorand::version::VersionConstraint::apply(coords.substr(second + 1)));
}

}  // namespace bench
