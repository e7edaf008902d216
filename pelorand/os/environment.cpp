/*
 * Splits each entry of environ at its first '=', so "KEY=a=b" gives KEY the value "a=b"; entries
 * without one are skipped.
 */
#include "pelorand/os/environment.h"

#include <string_view>

extern char** environ;

namespace pelorand::os {

EnvVars processEnvironment() {
  EnvVars vars;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    // emplace keeps the first of two entries with the same name.
    vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return vars;
}

}  // namespace pelorand::os
