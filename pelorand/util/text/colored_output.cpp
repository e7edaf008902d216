#include "pelorand/util/text/colored_output.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "pelorand/util/text/ascii.h"

namespace pelorand::util::compatibility {

bool coloredOutput() {
  if (std::getenv("INSIDE_EMACS") != nullptr) return false;
  if (const char* progress = std::getenv("PELORAND_PROGRESS")) {
    const std::string value = ascii::toLower(progress);
    if (value == "true" || value == "enable" || value == "1") return true;
    if (value == "false" || value == "disable" || value == "0") return false;
  }
  return std::getenv("PELORAND_NO_TERM") == nullptr;
}

}  // namespace pelorand::util::compatibility
