/*
 * Reads the variable and the property afresh on each call and pairs them, leaving the choice to
 * the caller.
 */
#include "pelorand/util/props/env_entry.h"

#include "pelorand/util/props/system_properties.h"

#include <cstdlib>

namespace pelorand::util {

EnvValues EnvEntry::read() const {
  std::optional<std::string> env;
  if (const char* value = std::getenv(envName_.c_str()); value != nullptr) env = value;
  return EnvValues(std::move(env), SystemProperties::get(propName_));
}

}  // namespace pelorand::util
