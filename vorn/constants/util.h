// Small shared launcher helpers: environment-variable interpolation of settings, reading the
// YAML header comment of a build file, the console test and the lower-cased OS name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/os/environment.h"

namespace vorn::constants {

// A malformed "//|" header; the message starts "Invalid YAML header comment at ".
class BuildHeaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Util {
 public:
  // The reference syntax that interpolateEnvVars matches (by hand, braced form first).
  static constexpr std::string_view envInterpolatorPattern0 = R"((\$|[A-Z_][A-Z0-9_]*))";
  static constexpr std::string_view envInterpolatorPattern = R"(\$\{(\$|[A-Z_][A-Z0-9_]*)\}|\$(\$|[A-Z_][A-Z0-9_]*))";

  // Given the name of an unset variable, returns its replacement or throws.
  using MissingVarHandler = std::function<std::string(std::string_view name)>;

  // Throws std::invalid_argument "Cannot interpolate missing env var '<name>'".
  static std::string defaultMissingVarHandler(std::string_view name);

  // Replaces $NAME, ${NAME}, $$ and ${$} in `input`; values are inserted literally and the
  // output is never scanned again. Text that forms no reference is copied unchanged.
  static std::string interpolateEnvVars(std::string_view input, const pelorand::os::EnvVars& vars,
                                        const MissingVarHandler& onMissing = defaultMissingVarHandler);

  // The unbroken run of "//|" lines at the top of `buildFile`, without their "//| " prefix,
  // joined with "\n". `fileName` names the file in messages. Throws BuildHeaderError for a
  // misplaced or malformed header line and std::runtime_error when the file cannot be read.
  static std::string readBuildHeader(const std::filesystem::path& buildFile, std::string_view fileName);

  [[noreturn]] static void throwBuildHeaderError(std::string_view fileName, std::size_t index, std::string_view line,
                                                 std::string_view message);

  // Standard input and standard output are both terminals; tested once per process.
  static bool hasConsole();

  // The system property "os.name" in lower case.
  static std::string lowerCaseOsName();

  // Splits at "\n", "\r\n" and "\r"; a final line without a line end counts.
  static std::vector<std::string_view> splitLines(std::string_view text);
};

}  // namespace vorn::constants
