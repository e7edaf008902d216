// The JVM command lines of both run modes and the JVM child processes.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "pelorand/util/props/system_properties.h"
#include "pelorand/util/text/ascii.h"
#include "vorn/client/build_info.h"
#include "vorn/client/client_util.h"
#include "vorn/constants/build_info.h"
#include "pelorand/os/file_io.h"
#include "pelorand/os/file_lock.h"
#include "vorn/constants/out_files.h"
#include "vorn/launcher/escaping.h"
#include "vorn/launcher/failure_report.h"
#include "vorn/launcher/pelorand_client.h"
#include "vorn/launcher/vorn_process_launcher.h"

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;
using Lines = VornProcessLauncher::Lines;

constexpr std::string_view kDaemonMainClass = "vorn.daemon.VornDaemonMain";
constexpr std::string_view kNoDaemonMainClass = "vorn.daemon.VornNoDaemonMain";

// A command-line argument ends at its first NUL byte, so a setting line holding one would
// reach the JVM cut short; such a line fails the run instead.
void checkCommandLineLines(std::string_view key, const Lines& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find('\0') == std::string::npos) continue;
    throw std::runtime_error("The launcher setting \"" + std::string(key) + "\" holds a NUL byte in line " +
                             std::to_string(i + 1) + ", which a JVM command line cannot carry: " +
                             Escaping::literalize(lines[i], true));
  }
}

// The resolved daemon class path as the JVMs get it. The cache hands back its paths as its
// root is written, possibly relative, and the JVMs start in other folders (a run folder, the
// daemon folder), so every entry is made absolute here. No files at all would start a JVM
// that cannot find its main class, so that is an error and nothing is memoised.
Lines resolvedDaemonClassPath() {
  Lines files = PelorandClient::resolveVornDaemon();
  if (files.empty()) {
    throw std::runtime_error("No files were resolved for the daemon module " +
                             std::string(PelorandClient::daemonOrganization) + ":" +
                             std::string(PelorandClient::daemonModuleName) + ":" +
                             client::BuildInfo::vornVersion() + ", so there is no class path to start the build tool with");
  }
  for (std::string& file : files) file = fs::absolute(file).string();
  return files;
}

Lines daemonClassPath(bool resolve) {
  return VornProcessLauncher::cachedComputedValue0(
      "resolve-runner", constants::BuildInfo::vornVersion(),
      [resolve]() -> Lines {
        if (!resolve) throw VornProcessLauncher::ClassPathNotMemoised{};
        return resolvedDaemonClassPath();
      },
      // A memo from before the two rules above, or edited by hand, may break them: it is stale.
      [](const Lines& files) {
        std::error_code ec;
        return !files.empty() && std::all_of(files.begin(), files.end(), [&](const std::string& f) {
          return fs::path(f).is_absolute() && fs::exists(f, ec);
        });
      });
}

// Each no-daemon run holds this lock file of its run folder, shared with its JVM through an
// inherited descriptor, so the lock is free only once both are gone.
constexpr std::string_view kRunLock = "runLock";
// A folder this old whose lock is free was left by a run that was killed.
constexpr auto kStaleRunFolderAge = std::chrono::minutes(1);

bool isRunFolderName(std::string_view name) {
  return name.size() == 8 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

fs::path noDaemonFolder() { return fs::path(".") / constants::OutFiles::out() / constants::OutFiles::vornNoDaemon; }

// Creates a fresh run folder under "vorn-no-daemon"; a name that is taken is drawn again,
// so two concurrent runs never share a folder, and a "vorn-no-daemon" that another run
// removed in between (an empty one it had made for a preparation it took back) is made again.
fs::path createNoDaemonRunFolder() {
  const fs::path parent = noDaemonFolder();
  for (int attempt = 0;; ++attempt) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throwFileSystemFailure("Cannot create the no-daemon folder", parent, ec);
    char name[9];
    std::snprintf(name, sizeof name, "%08x", pelorand::os::randomU32());
    fs::path folder = parent / name;
    if (::mkdir(folder.c_str(), 0777) == 0) return folder;
    if ((errno != EEXIST && errno != ENOENT) || attempt >= 1000) {
      throwFileSystemFailure("Cannot create the run folder", folder, std::error_code(errno, std::generic_category()));
    }
  }
}

// Deletes the folder and everything in it without following symbolic links: entries sorted
// in reverse byte order come before the folders that hold them. Failures are ignored.
void deleteRunFolder(const fs::path& folder) {
  // The terminal-size thread may write "terminfo" again between two deletions; a second
  // pass removes such a straggler.
  for (int pass = 0; pass < 3; ++pass) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return;
    std::vector<std::string> paths{folder.string()};
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end(), std::greater<>());
    for (const std::string& p : paths) fs::remove(p, ec);
  }
}

// Removes the run folders of killed runs: older than a minute, with a lock nobody holds.
void removeStaleRunFolders() {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (const fs::directory_entry& entry : fs::directory_iterator(noDaemonFolder(), ec)) {
    const fs::path& folder = entry.path();
    if (!isRunFolderName(folder.filename().string()) || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
    const auto modified = fs::last_write_time(folder, ec);
    if (ec || now - modified < kStaleRunFolderAge) continue;
    const fs::path lockFile = folder / kRunLock;
    if (!fs::is_regular_file(fs::symlink_status(lockFile, ec))) continue;
    try {
      pelorand::os::FileLock lock(lockFile.string());
      if (std::unique_ptr<pelorand::os::Locked> held = lock.tryLock()) deleteRunFolder(folder);
    } catch (const std::system_error&) {
      // Not ours to judge: leave it.
    }
  }
}

// While the JVM child runs, Ctrl-C and Ctrl-\ are for it alone (a REPL handles them): the
// launcher ignores them and ends with the child's exit code. The child gets the default back.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &interrupt_);
    ::sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~InterruptsIgnored() {
    ::sigaction(SIGINT, &interrupt_, nullptr);
    ::sigaction(SIGQUIT, &quit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction interrupt_ {}, quit_ {};
};

}  // namespace

std::optional<std::string> VornProcessLauncher::vornServerTimeout() {
  const char* value = std::getenv("VORN_SERVER_TIMEOUT_MILLIS");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Lines VornProcessLauncher::vornLaunchJvmCommand() { return vornLaunchJvmCommand(javaExe(), true); }

Lines VornProcessLauncher::vornLaunchJvmCommand(std::string java, bool resolveClassPath) {
  Lines command{std::move(java)};
  const auto vornProperties =
      pelorand::util::SystemProperties::matching([](std::string_view name) { return name.starts_with("VORN_"); });
  for (const auto& [name, value] : vornProperties) command.push_back("-D" + name + "=" + value);
  if (auto timeout = vornServerTimeout()) command.push_back("-Dvorn.server_timeout=" + *timeout);
  Lines jvmOpts = vornJvmOpts();
  checkCommandLineLines("vorn-jvm-opts", jvmOpts);
  for (std::string& opt : jvmOpts) command.push_back(std::move(opt));
  command.push_back("-XX:+HeapDumpOnOutOfMemoryError");
  command.push_back("-cp");
  std::string classPath;
  for (const std::string& file : daemonClassPath(resolveClassPath)) {
    if (!classPath.empty()) classPath += ':';
    classPath += file;
  }
  command.push_back(std::move(classPath));
  return command;
}

pelorand::os::ChildProcess VornProcessLauncher::launchVornDaemon(const fs::path& daemonDir) {
  pelorand::os::ChildSpec spec;
  spec.command = vornLaunchJvmCommand();
  spec.command.emplace_back(kDaemonMainClass);
  spec.command.push_back(fs::canonical(daemonDir).string());
  spec.out = pelorand::os::Stdio::toFile(daemonDir / "stdout");
  spec.err = pelorand::os::Stdio::toFile(daemonDir / "stderr");
  spec.in = pelorand::os::Stdio::pipe();
  return configureRunVornProcess(std::move(spec), daemonDir);
}

namespace {

// A no-daemon run up to the start of its JVM: the command and the prepared run folder, whose
// lock it holds.
struct NoDaemonRun {
  Lines command;
  fs::path folder;
  std::unique_ptr<pelorand::os::FileLock> lock;
  std::unique_ptr<pelorand::os::Locked> held;
  pelorand::os::EnvVars environment;
};

// Takes back a prepared run folder: its lock goes, then the folder.
void discardNoDaemonRun(NoDaemonRun& run) {
  run.held.reset();
  run.lock.reset();
  deleteRunFolder(run.folder);
}

// Builds the command (`java` first) and prepares the run folder. With `resolveClassPath`
// false, a class path that is not memoised throws ClassPathNotMemoised before anything is
// written. A failure after the folder was made deletes it.
std::unique_ptr<NoDaemonRun> prepareNoDaemonRun(const Lines& args, std::string java, bool resolveClassPath) {
  auto run = std::make_unique<NoDaemonRun>();
  run->command = VornProcessLauncher::vornLaunchJvmCommand(std::move(java), resolveClassPath);
  for (const auto& [name, value] : client::ClientUtil::getUserSetProperties()) {
    run->command.push_back("-D" + name + "=" + value);
  }
  run->command.emplace_back(kNoDaemonMainClass);
  const Lines opts = VornProcessLauncher::vornOpts();
  checkCommandLineLines("vorn-opts", opts);

  removeStaleRunFolders();
  run->folder = createNoDaemonRunFolder();
  try {
    run->lock = std::make_unique<pelorand::os::FileLock>((run->folder / kRunLock).string());
    run->held = run->lock->tryLock();
    if (!run->held) throw std::runtime_error("The new run folder " + run->folder.string() + " is locked by another process");
    run->command.push_back((fs::current_path() / run->folder).string());
    run->command.insert(run->command.end(), opts.begin(), opts.end());
    run->command.insert(run->command.end(), args.begin(), args.end());
    VornProcessLauncher::prepareVornRunFolder(run->folder);
    run->environment = VornProcessLauncher::runVornEnvironment();
  } catch (...) {
    discardNoDaemonRun(*run);
    throw;
  }
  return run;
}

int runNoDaemon(NoDaemonRun& run) {
  int exitCode = 1;
  try {
    pelorand::os::ChildSpec spec;
    spec.command = std::move(run.command);
    // The JVM ends with the launcher, a kill -9 included (this runs on the main thread, whose
    // end is the process's end); it shares the run folder's lock until it is gone.
    spec.parentDeathSignal = SIGTERM;
    spec.inheritedFds = {run.lock->descriptor()};
    InterruptsIgnored interrupts;
    exitCode = VornProcessLauncher::configureRunVornProcess(std::move(spec), run.folder, std::move(run.environment))
                   .waitFor();
  } catch (...) {
    deleteRunFolder(run.folder);
    throw;
  }
  deleteRunFolder(run.folder);
  return exitCode;
}

}  // namespace

int VornProcessLauncher::launchVornNoDaemon(const Lines& args) {
  ensureSetUp();
  std::optional<std::string> id = vornJvmVersion();
  if (id || ignoresSystemJava()) {
    return runNoDaemon(*prepareNoDaemonRun(args, javaExeFor(javaHomeWith(std::move(id), [] {
                                             return startSystemJavaProbe().waitFor() == 0;
                                           })),
                                           true));
  }
  // Nearly every run finds a system Java, whose command word needs no answer of the probe:
  // the run is prepared with it while `which java` runs. When the probe then finds none,
  // that preparation is taken back and the run goes on as it would have without it.
  pelorand::os::ChildProcess probe = startSystemJavaProbe();
  std::error_code ec;
  const bool noDaemonFolderExisted = fs::exists(noDaemonFolder(), ec);
  std::string systemJava;
  std::unique_ptr<NoDaemonRun> prepared;
  std::exception_ptr failure;
  bool classPathNotMemoised = false;
  try {
    systemJava = javaExeFor(homeOfTheSystemJava());
    prepared = prepareNoDaemonRun(args, systemJava, false);
  } catch (const ClassPathNotMemoised&) {
    classPathNotMemoised = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (probe.waitFor() == 0) {
    if (failure) std::rethrow_exception(failure);
    if (classPathNotMemoised) prepared = prepareNoDaemonRun(args, systemJava, true);
    return runNoDaemon(*prepared);
  }
  // The run was prepared for a Java that the probe then did not find.
  if (prepared) discardNoDaemonRun(*prepared);
  // Nor does "vorn-no-daemon" stay when it was made for that preparation (and is empty).
  if (!noDaemonFolderExisted) fs::remove(noDaemonFolder(), ec);
  return runNoDaemon(*prepareNoDaemonRun(args, javaExeFor(javaHomeWith(std::nullopt, [] { return false; })), true));
}

pelorand::os::ChildProcess VornProcessLauncher::configureRunVornProcess(pelorand::os::ChildSpec spec,
                                                                    const fs::path& runFolder) {
  return configureRunVornProcess(std::move(spec), runFolder, runVornEnvironment());
}

pelorand::os::ChildProcess VornProcessLauncher::configureRunVornProcess(pelorand::os::ChildSpec spec,
                                                                    const fs::path& runFolder,
                                                                    pelorand::os::EnvVars environment) {
  const fs::path sandbox = runFolder / "sandbox";
  std::error_code ec;
  fs::create_directories(sandbox, ec);
  if (ec) throwFileSystemFailure("Cannot create the sandbox folder", sandbox, ec);
  spec.environment = std::move(environment);
  spec.workingDir = sandbox;
  return pelorand::os::ChildProcess::start(spec);
}

pelorand::os::EnvVars VornProcessLauncher::runVornEnvironment() {
  pelorand::os::EnvVars env = pelorand::os::processEnvironment();
  env.insert_or_assign("VORN_WORKSPACE_ROOT", fs::canonical(fs::current_path()).string());
  if (!env.contains("VORN_EXECUTABLE_PATH")) env.insert_or_assign("VORN_EXECUTABLE_PATH", getExecutablePath());
  auto text = [&](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  const std::string joined = text("JDK_JAVA_OPTIONS") + " " + text("JAVA_OPTS");
  const std::string opts(pelorand::util::ascii::trimSpaceAndControls(joined));
  if (!opts.empty()) env.insert_or_assign("JDK_JAVA_OPTIONS", opts);
  return env;
}

std::string VornProcessLauncher::getExecutablePath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    try {
      throw fs::filesystem_error("cannot read the link", "/proc/self/exe", ec);
    } catch (...) {
      std::throw_with_nested(std::runtime_error("Failed to determine Vorn client executable path"));
    }
  }
  return exe.string();
}

}  // namespace vorn::launcher
