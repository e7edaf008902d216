// What the launcher does around the build tool's JVMs: the project's launcher settings (option
// files and the build header), the memo files under the output folder, the choice of Java,
// the JVM command lines and child processes of both run modes, and keeping "terminfo" in a
// run folder up to date with the terminal size.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/os/child_process.h"
#include "pelorand/os/environment.h"

namespace vorn::launcher {

class VornProcessLauncher {
 public:
  using Lines = std::vector<std::string>;

  // The one-time set-up (unpacks the terminal helper library and probes the native terminal
  // size); every operation below that needs it runs it first.
  static void ensureSetUp();

  // --- Settings -----------------------------------------------------------------------------
  // The setting `key` ("vorn-opts", "vorn-jvm-opts", "vorn-jvm-version") from the option file
  // ".<key>" in the working folder, else from the YAML header of the root build file, with
  // environment variables interpolated on every call.
  static Lines loadVornConfig(std::string_view key);
  static Lines vornOpts();
  static Lines vornJvmOpts();
  [[nodiscard]] static std::optional<std::string> vornJvmVersion();
  // The process environment with PWD, WORKSPACE, VORN_VERSION and VORN_BIN_PLATFORM over it.
  static pelorand::os::EnvVars interpolationVariables();

  // --- Memo files ---------------------------------------------------------------------------
  // The list stored under `name` in the output folder's "vorn-launcher" when it was stored for
  // `key` and passes `valid`; otherwise `compute`'s list, which is then stored.
  static Lines cachedComputedValue0(std::string_view name, std::string_view key, const std::function<Lines()>& compute,
                                    const std::function<bool(const Lines&)>& valid);
  static Lines cachedComputedValue(std::string_view name, std::string_view key, const std::function<Lines()>& compute);

  // --- Java ---------------------------------------------------------------------------------
  static bool isWin();
  // The Java home for this run: a managed JVM (the "vorn-jvm-version" setting, or the default
  // one when there is no system `java`), else "java.home", else a non-empty JAVA_HOME.
  [[nodiscard]] static std::optional<std::string> javaHome();
  // <home>/bin/java, or "java" from the search path when there is no home.
  static std::string javaExe();
  // javaHome's steps after reading the setting: `id` is its value, and `systemJavaOnPath`
  // answers the probe, asked only when there is no id.
  [[nodiscard]] static std::optional<std::string> javaHomeWith(std::optional<std::string> id,
                                                               const std::function<bool()>& systemJavaOnPath);
  // Starts the probe for a system Java, `which java`: it exits with 0 when there is one.
  // The first call takes over the probe started early, if there is one.
  static pelorand::os::ChildProcess startSystemJavaProbe();
  // Starts `which java` at once, for the first startSystemJavaProbe to take over: nearly every
  // run needs its answer, and it takes longer than everything the launcher does before asking.
  // Callable before main (it keeps its failure for that call rather than throwing).
  static void startSystemJavaProbeEarly() noexcept;
  // Whether VORN_TEST_SUITE_IGNORE_SYSTEM_JAVA is set.
  static bool ignoresSystemJava();
  // The Java home of the system Java: "java.home", else a non-empty JAVA_HOME.
  [[nodiscard]] static std::optional<std::string> homeOfTheSystemJava();
  static std::string javaExeFor(const std::optional<std::string>& home);

  // --- JVM command lines and children -------------------------------------------------------
  [[nodiscard]] static std::optional<std::string> vornServerTimeout();
  // java, the VORN_ properties, the timeout, "vorn-jvm-opts", the heap-dump option and the
  // daemon class path.
  static Lines vornLaunchJvmCommand();
  // The same after `java`; with `resolveClassPath` false a class path that is not memoised
  // throws ClassPathNotMemoised instead of being resolved.
  static Lines vornLaunchJvmCommand(std::string java, bool resolveClassPath);
  struct ClassPathNotMemoised {};
  // Starts the daemon JVM for `daemonDir`, its output going to "stdout" and "stderr" there.
  static pelorand::os::ChildProcess launchVornDaemon(const std::filesystem::path& daemonDir);
  // Runs the build once in a fresh JVM that shares the launcher's streams, in a new folder
  // under "vorn-no-daemon" that is deleted afterwards; returns the JVM's exit code.
  static int launchVornNoDaemon(const Lines& args);
  // Gives the child its working folder ("sandbox" of `runFolder`) and environment, and starts it.
  static pelorand::os::ChildProcess configureRunVornProcess(pelorand::os::ChildSpec spec,
                                                         const std::filesystem::path& runFolder);
  // The same with the environment computed ahead by runVornEnvironment.
  static pelorand::os::ChildProcess configureRunVornProcess(pelorand::os::ChildSpec spec,
                                                         const std::filesystem::path& runFolder,
                                                         pelorand::os::EnvVars environment);
  // A JVM child's environment: the launcher's, with VORN_WORKSPACE_ROOT, VORN_EXECUTABLE_PATH
  // (unless set) and the merged JDK_JAVA_OPTIONS.
  static pelorand::os::EnvVars runVornEnvironment();
  // The resolved path of the launcher's own executable.
  static std::string getExecutablePath();

  // --- Terminal size ------------------------------------------------------------------------
  // Creates the folder with its "sandbox", writes "terminfo" afresh and starts the
  // "TermInfoPropagatorThread" that keeps it up to date.
  static void prepareVornRunFolder(const std::filesystem::path& runFolder);
  // Writes "terminfo" when the size text differs from the last one written in this process.
  static void writeTerminalDims(bool tputExists, const std::filesystem::path& runFolder);
  // `tput <capability>` as a number; throws when tput fails or answers something else.
  static int getTerminalDim(std::string_view capability, bool inheritError);
  static bool checkTputExists();
};

}  // namespace vorn::launcher
