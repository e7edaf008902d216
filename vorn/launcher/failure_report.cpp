/*
 * Throws the filesystem_error and catches it at once, because std::throw_with_nested takes the
 * exception being handled as the cause of the new one.
 */
#include "vorn/launcher/failure_report.h"

#include <stdexcept>

namespace vorn::launcher {

void throwFileSystemFailure(std::string_view what, const std::filesystem::path& path, std::error_code ec) {
  const std::string message = std::string(what) + " " + path.string() + ": " + ec.message();
  try {
    throw std::filesystem::filesystem_error(std::string(what), path, ec);
  } catch (...) {
    std::throw_with_nested(std::runtime_error(message));
  }
}

}  // namespace vorn::launcher
