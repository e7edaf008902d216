// Process-wide platform decisions shared by the cache, its folders and the progress display:
// whether progress output may use ANSI sequences, whether the Windows native helpers are
// used, and a folder creation that accepts folders that already exist.
//
//   if (Util::useAnsiOutput()) drawBars(); else printLines();
//   auto made = Util::createDirectories(root);  // fails only when no folder can stand there
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelorand::paths {

// Looks up an environment variable or a system property: absent when not set.
using Lookup = std::function<std::optional<std::string>(std::string_view)>;

// What the native-helper decision reads; the real process fills it from its environment.
struct JniInputs {
  std::string osName;                          // system property "os.name"
  std::optional<std::string> envJni;           // PELORAND_JNI
  std::optional<std::string> propJni;          // "pelorand.jni"
  std::optional<std::string> propCheckThrow;   // "pelorand.jni.check.throw"
  // Reads the user variable "PATH" through the native library; an error text when it fails.
  std::function<std::expected<void, std::string>()> probe;
};

// The probe failed and "pelorand.jni.check.throw" asked for the failure to be reported.
class JniProbeError : public std::runtime_error {
 public:
  explicit JniProbeError(const std::string& cause)
      : std::runtime_error("Native library probe failed: " + cause), cause_(cause) {}
  const std::string& cause() const { return cause_; }

 private:
  std::string cause_;
};

class Util {
 public:
  // Decided once per process from the console and the environment.
  static bool useAnsiOutput();
  // The decision table, evaluated now against the process's console and environment.
  static bool computeUseAnsiOutput();
  // The same table over given inputs.
  static bool computeUseAnsiOutput(bool hasConsole, const Lookup& env);

  // Decided once per process; false off Windows. A probe failure that is to be reported
  // stores nothing, so the next call probes again.
  [[nodiscard]] static std::expected<bool, JniProbeError> useJni();
  // The decision over given inputs; `probed` tells whether the native library was asked.
  struct JniDecision {
    bool use;
    bool probed;
  };
  [[nodiscard]] static std::expected<JniDecision, JniProbeError> computeUseJni(const JniInputs& inputs);

  // Creates `dir` and its missing parents. An existing folder, also one reached through a
  // symbolic link, is accepted; anything else standing in the way is the error. The empty
  // path names the working folder and creates nothing.
  [[nodiscard]] static std::expected<void, std::filesystem::filesystem_error> createDirectories(
      const std::filesystem::path& dir);
  // A failure of createDirectories(dir) said of the path at fault, for a folder that people
  // know as `role` ("the cache folder"): "<role> <dir> is not a folder" when something else
  // stands there, "... cannot be made: <entry> is not a folder" for such an entry above it,
  // else the system's reason.
  static std::string folderFailure(std::string_view role, const std::filesystem::path& dir,
                                   const std::error_code& code);
};

}  // namespace pelorand::paths
