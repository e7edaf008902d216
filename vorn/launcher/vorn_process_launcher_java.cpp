// Choosing the Java runtime of the build tool's JVMs.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "pelorand/util/props/system_properties.h"
#include "vorn/client/build_info.h"
#include "pelorand/os/child_process.h"
#include "vorn/launcher/pelorand_client.h"
#include "vorn/launcher/vorn_process_launcher.h"

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;
using pelorand::util::SystemProperties;

bool isSetAndNotEmpty(const std::optional<std::string>& value) { return value && !value->empty(); }

pelorand::os::ChildProcess startProbe(const char* command) {
  pelorand::os::ChildSpec probe;
  probe.command = {command, "java"};
  probe.in = pelorand::os::Stdio::null();
  probe.out = pelorand::os::Stdio::null();
  probe.err = pelorand::os::Stdio::null();
  return pelorand::os::ChildProcess::start(probe);
}

// The probe started before main, until the first startSystemJavaProbe takes it. A function's
// own static, so it is ready whenever the early start runs.
struct EarlyProbe {
  std::mutex mutex;
  // The started probe, or the start's failure, thrown where the probe is asked for; neither
  // once taken over.
  std::optional<pelorand::os::ChildProcess> child;
  std::exception_ptr failure;
};

EarlyProbe& earlyProbe() {
  static EarlyProbe probe;
  return probe;
}

}  // namespace

bool VornProcessLauncher::isWin() { return SystemProperties::get("os.name").value_or("").starts_with("Windows"); }

// `which java` (or `where java`) exits with 0 when a `java` is on the search path.
pelorand::os::ChildProcess VornProcessLauncher::startSystemJavaProbe() {
  const char* command = isWin() ? "where" : "which";
  EarlyProbe& early = earlyProbe();
  std::lock_guard lock(early.mutex);
  if (std::string_view(command) == "which") {
    if (early.failure) std::rethrow_exception(std::exchange(early.failure, nullptr));
    if (early.child) {
      pelorand::os::ChildProcess child = std::move(*early.child);
      early.child.reset();
      return child;
    }
  }
  return startProbe(command);
}

void VornProcessLauncher::startSystemJavaProbeEarly() noexcept {
  EarlyProbe& early = earlyProbe();
  std::lock_guard lock(early.mutex);
  if (early.child || early.failure) return;
  try {
    early.child.emplace(startProbe("which"));
  } catch (...) {
    early.failure = std::current_exception();
  }
}

bool VornProcessLauncher::ignoresSystemJava() { return std::getenv("VORN_TEST_SUITE_IGNORE_SYSTEM_JAVA") != nullptr; }

std::optional<std::string> VornProcessLauncher::javaHome() {
  return javaHomeWith(vornJvmVersion(), [] { return startSystemJavaProbe().waitFor() == 0; });
}

std::optional<std::string> VornProcessLauncher::javaHomeWith(std::optional<std::string> id,
                                                             const std::function<bool()>& systemJavaOnPath) {
  if (!id) {
    const bool ignoreSystemJava = ignoresSystemJava();
    if (!systemJavaOnPath() || ignoreSystemJava) id = client::BuildInfo::defaultJvmId();
  }
  std::optional<std::string> home;
  if (id) {
    Lines stored = cachedComputedValue0(
        "java-home", *id, [&] { return Lines{fs::absolute(PelorandClient::resolveJavaHome(*id)).string()}; },
        [](const Lines& values) {
          std::error_code ec;
          return !values.empty() && fs::exists(values.front(), ec);
        });
    if (!stored.empty()) home = stored.front();
  }
  return isSetAndNotEmpty(home) ? home : homeOfTheSystemJava();
}

std::optional<std::string> VornProcessLauncher::homeOfTheSystemJava() {
  std::optional<std::string> home = SystemProperties::get("java.home");
  if (!isSetAndNotEmpty(home)) {
    // An empty JAVA_HOME counts as unset, so the command is `java` from the path rather
    // than "/bin/java".
    const char* env = std::getenv("JAVA_HOME");
    home = env != nullptr && *env != '\0' ? std::optional<std::string>(env) : std::nullopt;
  }
  return home;
}

std::string VornProcessLauncher::javaExe() { return javaExeFor(javaHome()); }

std::string VornProcessLauncher::javaExeFor(const std::optional<std::string>& home) {
  if (!home) return "java";
  std::string exe = fs::absolute(fs::path(*home) / "bin" / (isWin() ? "java.exe" : "java")).string();
  // Collapse doubled separators only: "." and ".." and symbolic links stay as written.
  std::string collapsed;
  for (char c : exe) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed += c;
  }
  return collapsed;
}

}  // namespace vorn::launcher
