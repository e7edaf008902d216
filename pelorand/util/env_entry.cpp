/*
 * Looks up both sources afresh on each read and renders entries and values as debug text.
 */
#include "pelorand/util/env_entry.h"

#include "pelorand/util/system_properties.h"

#include <cstdlib>

namespace pelorand::util {
namespace {

std::string optionText(const std::optional<std::string>& v) { return v ? "Some(" + *v + ")" : "None"; }

}  // namespace

EnvValues EnvEntry::read() const {
  std::optional<std::string> env;
  // Null means unset and must not reach the string; the text is copied at once, since a later
  // setenv may invalidate it.
  if (const char* value = std::getenv(envName_.c_str()); value != nullptr) env = value;
  return EnvValues(std::move(env), SystemProperties::get(propName_));
}

std::string EnvEntry::toString() const { return "EnvEntry(" + envName_ + ", " + propName_ + ")"; }

std::string EnvValues::toString() const { return "EnvValues(" + optionText(env_) + ", " + optionText(prop_) + ")"; }

}  // namespace pelorand::util
