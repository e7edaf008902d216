// The JVM command lines of both run modes and the JVM child processes.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "pelorand/util/system_properties.h"
#include "vorn/client/client_util.h"
#include "vorn/constants/build_info.h"
#include "pelorand/os/file_io.h"
#include "vorn/constants/out_files.h"
#include "vorn/launcher/failure_report.h"
#include "vorn/launcher/pelorand_client.h"
#include "vorn/launcher/vorn_process_launcher.h"

namespace vorn::launcher {
namespace {

namespace fs = std::filesystem;
using Lines = VornProcessLauncher::Lines;

constexpr std::string_view kDaemonMainClass = "vorn.daemon.VornDaemonMain";
constexpr std::string_view kNoDaemonMainClass = "vorn.daemon.VornNoDaemonMain";

std::string trimWhitespace(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return std::string(s);
}

Lines daemonClassPath() {
  return VornProcessLauncher::cachedComputedValue0(
      "resolve-runner", constants::BuildInfo::vornVersion(), [] { return PelorandClient::resolveVornDaemon(); },
      [](const Lines& files) {
        std::error_code ec;
        return std::all_of(files.begin(), files.end(), [&](const std::string& f) { return fs::exists(f, ec); });
      });
}

// Creates a fresh run folder under "vorn-no-daemon"; a name that is taken is drawn again,
// so two concurrent runs never share a folder.
fs::path createNoDaemonRunFolder() {
  const fs::path parent = fs::path(".") / constants::OutFiles::out() / constants::OutFiles::vornNoDaemon;
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) throwFileSystemFailure("Cannot create the no-daemon folder", parent, ec);
  for (int attempt = 0;; ++attempt) {
    char name[9];
    std::snprintf(name, sizeof name, "%08x", pelorand::os::randomU32());
    fs::path folder = parent / name;
    if (::mkdir(folder.c_str(), 0777) == 0) return folder;
    if (errno != EEXIST || attempt >= 1000) {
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

}  // namespace

std::optional<std::string> VornProcessLauncher::vornServerTimeout() {
  const char* value = std::getenv("VORN_SERVER_TIMEOUT_MILLIS");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Lines VornProcessLauncher::vornLaunchJvmCommand() {
  Lines command{javaExe()};
  for (const auto& [name, value] : pelorand::util::SystemProperties::all()) {
    if (name.starts_with("VORN_")) command.push_back("-D" + name + "=" + value);
  }
  if (auto timeout = vornServerTimeout()) command.push_back("-Dvorn.server_timeout=" + *timeout);
  for (std::string& opt : vornJvmOpts()) command.push_back(std::move(opt));
  command.push_back("-XX:+HeapDumpOnOutOfMemoryError");
  command.push_back("-cp");
  std::string classPath;
  for (const std::string& file : daemonClassPath()) {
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

int VornProcessLauncher::launchVornNoDaemon(const Lines& args) {
  ensureSetUp();
  Lines command = vornLaunchJvmCommand();
  for (const auto& [name, value] : client::ClientUtil::getUserSetProperties()) command.push_back("-D" + name + "=" + value);
  command.emplace_back(kNoDaemonMainClass);
  const Lines opts = vornOpts();

  const fs::path runFolder = createNoDaemonRunFolder();
  int exitCode = 1;
  try {
    command.push_back((fs::current_path() / runFolder).string());
    command.insert(command.end(), opts.begin(), opts.end());
    command.insert(command.end(), args.begin(), args.end());
    prepareVornRunFolder(runFolder);
    pelorand::os::ChildSpec spec;
    spec.command = std::move(command);
    exitCode = configureRunVornProcess(std::move(spec), runFolder).waitFor();
  } catch (...) {
    deleteRunFolder(runFolder);
    throw;
  }
  deleteRunFolder(runFolder);
  return exitCode;
}

pelorand::os::ChildProcess VornProcessLauncher::configureRunVornProcess(pelorand::os::ChildSpec spec,
                                                                    const fs::path& runFolder) {
  const fs::path sandbox = runFolder / "sandbox";
  std::error_code ec;
  fs::create_directories(sandbox, ec);
  if (ec) throwFileSystemFailure("Cannot create the sandbox folder", sandbox, ec);

  pelorand::os::EnvVars env = pelorand::os::processEnvironment();
  env.insert_or_assign("VORN_WORKSPACE_ROOT", fs::canonical(fs::current_path()).string());
  if (!env.contains("VORN_EXECUTABLE_PATH")) env.insert_or_assign("VORN_EXECUTABLE_PATH", getExecutablePath());
  auto text = [&](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  const std::string opts = trimWhitespace(text("JDK_JAVA_OPTIONS") + " " + text("JAVA_OPTS"));
  if (!opts.empty()) env.insert_or_assign("JDK_JAVA_OPTIONS", opts);

  spec.environment = std::move(env);
  spec.workingDir = sandbox;
  return pelorand::os::ChildProcess::start(spec);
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
