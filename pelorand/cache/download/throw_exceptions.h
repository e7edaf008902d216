// The process-wide switch "pelorand.cache.throw-exceptions": when true, download failures
// propagate as thrown errors instead of becoming error values, and retries absorb nothing.
#pragma once

#include <optional>

namespace pelorand::cache {

// True when the system property is "true" in any letter case; read once, on first use.
bool throwExceptions();

// Tests only: replaces the value read from the property (nullopt goes back to it).
void overrideThrowExceptionsForTesting(std::optional<bool> value);

}  // namespace pelorand::cache
