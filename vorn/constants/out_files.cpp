/*
 * Resolves the output folder from the environment once per process, with out() building on
 * envOutOrNull().
 */
#include "vorn/constants/out_files.h"

#include <cstdlib>

#include "pelorand/util/props/env_entry.h"

namespace vorn::constants {

const std::optional<std::string>& OutFiles::envOutOrNull() {
  // Fixed at the first call, so later changes to the environment have no effect.
  static const std::optional<std::string> value = []() -> std::optional<std::string> {
    const char* v = std::getenv("VORN_OUTPUT_DIR");
    if (v == nullptr) return std::nullopt;
    return pelorand::util::nonEmptyPath(std::string(v));
  }();
  return value;
}

const std::string& OutFiles::out() {
  static const std::string value = envOutOrNull().value_or("out");
  return value;
}

}  // namespace vorn::constants
