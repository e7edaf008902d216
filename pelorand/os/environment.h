// The process environment as a name-to-value map.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace pelorand::os {

using EnvVars = std::map<std::string, std::string, std::less<>>;

// A snapshot of the whole environment of this process, taken now.
EnvVars processEnvironment();

}  // namespace pelorand::os
