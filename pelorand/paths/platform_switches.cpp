/*
 * Works out whether progress output may use ANSI sequences and whether the native helpers are
 * used, then handles folder creation and the wording of its failures. The compute functions decide
 * from the inputs they are given, while `useAnsiOutput` and `useJni` gather those inputs from the
 * process and keep the answer in an atomic. `folderFailure` takes the code from a failed
 * `createDirectories` but looks at the disk again, so its text describes what stands there at the
 * time of that call.
 */
#include "pelorand/paths/platform_switches.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "pelorand/paths/windows_native.h"
#include "pelorand/util/props/system_properties.h"
#include "pelorand/util/text/ascii.h"

namespace pelorand::paths {
namespace {

// A variable that is set but empty comes back as an empty string, not as absent; the ANSI rules
// count it as set.
std::optional<std::string> processEnv(std::string_view name) {
  if (const char* v = std::getenv(std::string(name).c_str()); v != nullptr) return std::string(v);
  return std::nullopt;
}

// 0 unset, 1 false, 2 true.
std::atomic<int> useAnsiOutput0{0};
// Same encoding as `useAnsiOutput0`.
std::atomic<int> useJni0{0};

}  // namespace

// The first rule that matches decides, so the order matters: `CI` wins over
// `PELORAND_PROGRESS=true`, which in turn wins over `PELORAND_NO_TERM`.
bool Util::computeUseAnsiOutput(bool hasConsole, const Lookup& env) {
  if (!hasConsole) return false;
  if (env("INSIDE_EMACS")) return false;
  if (env("CI")) return false;
  if (auto progress = env("PELORAND_PROGRESS")) {
    for (std::string_view on : {"true", "enable", "1"}) {
      if (util::ascii::equalsIgnoreCase(*progress, on)) return true;
    }
    for (std::string_view off : {"false", "disable", "0"}) {
      if (util::ascii::equalsIgnoreCase(*progress, off)) return false;
    }
  }
  // Also reached when `PELORAND_PROGRESS` holds an unlisted value: " true" with its leading blank
  // matches neither list.
  return !env("PELORAND_NO_TERM");
}

bool Util::computeUseAnsiOutput() {
  const bool console = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  return computeUseAnsiOutput(console, processEnv);
}

bool Util::useAnsiOutput() {
  // No lock is taken: threads that load 0 together each compute and store an answer.
  if (int known = useAnsiOutput0.load(std::memory_order_acquire); known != 0) return known == 2;
  const bool use = computeUseAnsiOutput();
  useAnsiOutput0.store(use ? 2 : 1, std::memory_order_release);
  return use;
}

std::expected<Util::JniDecision, JniProbeError> Util::computeUseJni(const JniInputs& in) {
  if (util::ascii::toLower(in.osName).find("windows") == std::string::npos) return JniDecision{false, false};
  std::string value;
  // An empty variable gives way to the property here, unlike in the ANSI rules.
  if (in.envJni && !in.envJni->empty()) {
    value = *in.envJni;
  } else if (in.propJni) {
    value = *in.propJni;
  }
  if (util::ascii::equalsIgnoreCase(value, "force")) return JniDecision{true, false};
  if (util::ascii::equalsIgnoreCase(value, "false")) return JniDecision{false, false};
  // Any value besides "force" and "false", even "true", leaves the decision to the probe. An empty
  // `probe` counts as a failed one.
  auto probed = in.probe ? in.probe() : std::expected<void, std::string>(std::unexpect, "no probe");
  if (probed) return JniDecision{true, true};
  if (in.propCheckThrow && util::ascii::equalsIgnoreCase(*in.propCheckThrow, "true")) {
    return std::unexpected(JniProbeError(probed.error()));
  }
  return JniDecision{false, true};
}

std::expected<bool, JniProbeError> Util::useJni() {
  if (int known = useJni0.load(std::memory_order_acquire); known != 0) return known == 2;
  using util::SystemProperties;
  JniInputs in{
      .osName = SystemProperties::get("os.name").value_or(""),
      .envJni = processEnv("PELORAND_JNI"),
      .propJni = SystemProperties::get("pelorand.jni"),
      .propCheckThrow = SystemProperties::get("pelorand.jni.check.throw"),
      .probe = []() -> std::expected<void, std::string> {
        // Only an error fails the probe; an answer that `PATH` is not set still shows that the
        // library works.
        auto value = WindowsEnvironmentVariables::get("PATH");
        if (!value) return std::unexpected(value.error().message());
        return {};
      },
  };
  auto decided = computeUseJni(in);
  if (!decided) return std::unexpected(decided.error());
  useJni0.store(decided->use ? 2 : 1, std::memory_order_release);
  return decided->use;
}

std::expected<void, std::filesystem::filesystem_error> Util::createDirectories(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  // The empty path is the working folder: there is nothing to create.
  if (dir.empty()) return {};
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) return {};
  // Either code may be reported for `dir` itself or for something above it, so the disk is asked.
  // `is_directory` follows links, which lets a link to a folder pass.
  if (ec == std::errc::file_exists || ec == std::errc::not_a_directory) {
    std::error_code statEc;
    if (fs::is_directory(dir, statEc)) return {};
    // Nothing stands at `dir` itself, so a parent is at fault and the code is kept: "file/sub"
    // below a plain file stays not_a_directory, while "file" itself becomes file_exists below.
    if (ec == std::errc::not_a_directory && !fs::exists(fs::symlink_status(dir, statEc))) {
      return std::unexpected(fs::filesystem_error("cannot create folder", dir, ec));
    }
    return std::unexpected(fs::filesystem_error("cannot create folder", dir, std::make_error_code(std::errc::file_exists)));
  }
  return std::unexpected(fs::filesystem_error("cannot create folder", dir, ec));
}

std::string Util::folderFailure(std::string_view role, const std::filesystem::path& dir, const std::error_code& code) {
  namespace fs = std::filesystem;
  const std::string named = std::string(role) + " " + dir.string();
  std::error_code ec;
  // A dangling link counts too: it is not a folder either.
  if (fs::exists(fs::symlink_status(dir, ec)) && !fs::is_directory(dir, ec)) return named + " is not a folder";
  if (code == std::errc::not_a_directory || code == std::errc::file_exists) {
    // Climbs from the nearest parent: for "file/sub/deeper", "file/sub" does not exist and is
    // passed over, then "file" is named.
    for (fs::path above = dir.parent_path(); !above.empty(); above = above.parent_path()) {
      if (fs::exists(fs::symlink_status(above, ec)) && !fs::is_directory(above, ec)) {
        return named + " cannot be made: " + above.string() + " is not a folder";
      }
      // A root folder is its own parent, so without this the loop would not end on an absolute
      // path.
      if (above == above.parent_path()) break;
    }
  }
  return "cannot create " + named + ": " + code.message();
}

}  // namespace pelorand::paths
