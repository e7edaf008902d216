/*
 * Answers whether failures are to be thrown, from a test override if one is set and otherwise from
 * a system property read once and kept.
 */
#include "pelorand/cache/download/throw_exceptions.h"

#include "pelorand/util/props/system_properties.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>

namespace pelorand::cache {
namespace {

bool readProperty() {
  auto value = util::SystemProperties::get("pelorand.cache.throw-exceptions");
  if (!value) return false;
  std::string lower = *value;
  // std::tolower needs a value that fits an unsigned char, hence the parameter type.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "true";
}

// -1: no override; 0 or 1: the override.
std::atomic<int> overrideValue{-1};

}  // namespace

bool throwExceptions() {
  int forced = overrideValue.load(std::memory_order_relaxed);
  // While an override is set the property is not read, so its first reading may come after the
  // override is lifted.
  if (forced >= 0) return forced == 1;
  static const bool value = readProperty();  // the runtime's once-only initialisation
  return value;
}

void overrideThrowExceptionsForTesting(std::optional<bool> value) {
  overrideValue.store(value ? (*value ? 1 : 0) : -1, std::memory_order_relaxed);
}

}  // namespace pelorand::cache
