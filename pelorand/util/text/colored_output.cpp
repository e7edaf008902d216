/*
 * Settles the colour choice in a fixed order: INSIDE_EMACS overrides a recognised
 * PELORAND_PROGRESS value, which in turn overrides PELORAND_NO_TERM.
 */
#include "pelorand/util/text/colored_output.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace pelorand::util::compatibility {

namespace {

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool coloredOutput() {
  if (std::getenv("INSIDE_EMACS") != nullptr) return false;
  if (const char* progress = std::getenv("PELORAND_PROGRESS")) {
    // Only case is folded, so "yes", "" or "true " matches neither list and falls through to
    // PELORAND_NO_TERM.
    const std::string value = asciiLower(progress);
    if (value == "true" || value == "enable" || value == "1") return true;
    if (value == "false" || value == "disable" || value == "0") return false;
  }
  return std::getenv("PELORAND_NO_TERM") == nullptr;
}

}  // namespace pelorand::util::compatibility
