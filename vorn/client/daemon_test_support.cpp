#include "vorn/client/daemon_test_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "pelorand/os/environment.h"
#include "pelorand/os/file_io.h"
#include "testing/vorn_run.h"
#include "vorn/client/build_info.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(pos, end - pos));
    // Steps over the newline, so "a\nb\n" gives "a" and "b" with no empty line at the end, while
    // "a\n\nb" keeps its empty middle line.
    pos = end + 1;
  }
  return out;
}

// True when `pid` is a stand-in daemon serving `daemonDir`.
bool isStandinFor(pid_t pid, const fs::path& daemonDir) {
  // The arguments in cmdline are separated by NUL bytes, which a std::string search passes over. A
  // process that is gone has no such file and counts as no match.
  auto cmdline = pelorand::os::readFile("/proc/" + std::to_string(pid) + "/cmdline");
  if (!cmdline) return false;
  return cmdline->find("vorn.daemon.VornDaemonMain") != std::string::npos &&
         cmdline->find(fs::weakly_canonical(daemonDir).string()) != std::string::npos;
}

}  // namespace

DaemonProject::DaemonProject() : dir_("vorn-client-test") {
  ::umask(022);
  // The memo file of the daemon class path, as a resolver would have left it.
  const std::string jar = standinJar();
  // The path goes between quotes unescaped below, so a quote, backslash or newline in it would
  // change what the memo says.
  if (jar.find_first_of("\"\\\n") != std::string::npos) throw std::runtime_error("unexpected jar path " + jar);
  write("out/vorn-launcher/resolve-runner", "\"" + vorn::client::BuildInfo::vornVersion() + "\"\n\"" + jar + "\"");
}

DaemonProject::~DaemonProject() {
  // This body runs before dir_ is destroyed, so the log can still be read here.
  for (const std::string& line : logLines("start pid=")) {
    // stol stops at the first character that is not a digit, so text after the process id does no
    // harm.
    const pid_t pid = static_cast<pid_t>(std::stol(line.substr(std::string_view("start pid=").size())));
    if (isStandinFor(pid, daemonDir())) ::kill(pid, SIGKILL);
  }
}

std::vector<std::string> DaemonProject::logLines(std::string_view prefix) const {
  std::vector<std::string> found;
  auto log = pelorand::os::readFile(daemonDir() / "standin.log");
  if (!log) return found;
  for (std::string& line : lines(*log)) {
    if (line.starts_with(prefix)) found.push_back(std::move(line));
  }
  return found;
}

std::map<std::string, std::string> DaemonProject::baseEnvironment() const {
  std::map<std::string, std::string> env;
  for (const auto& [k, v] : pelorand::os::processEnvironment()) env.emplace(k, v);
  for (const char* name : {"VORN_OUTPUT_DIR", "JAVA_HOME", "VORN_TEST_SUITE_IGNORE_SYSTEM_JAVA", "JDK_JAVA_OPTIONS",
                           "JAVA_OPTS", "JAVA_TOOL_OPTIONS", "VORN_STANDIN_DAEMON", "VORN_STANDIN_STDOUT", "VORN_STANDIN_STDERR"}) {
    env.erase(name);
  }
  env["XDG_CACHE_HOME"] = (path() / "xdg-cache").string();
  // The stand-in's idle time: it ends by itself should a test leave it behind.
  env["VORN_SERVER_TIMEOUT_MILLIS"] = "60000";
  // As every program run sets it, so that the handshake's environment can be compared.
  env["ASAN_OPTIONS"] = "detect_leaks=0:exitcode=86";
  return env;
}

VornOptions DaemonProject::options(VornOptions options) const {
  // Replaces whatever baseEnvironment the caller had put into `options`.
  options.baseEnvironment = baseEnvironment();
  return options;
}

pelorand::os::ChildProcess startStandinDaemon(const fs::path& daemonDir, const std::map<std::string, std::string>& env) {
  // The folder must exist first: fs::canonical fails on a missing path, and stdout and stderr are
  // redirected into it.
  fs::create_directories(daemonDir);
  pelorand::os::ChildSpec spec;
  spec.command = {"java",       "-Dvorn.server_timeout=60000", "-cp",
                  standinJar(), "vorn.daemon.VornDaemonMain",  fs::canonical(daemonDir).string()};
  pelorand::os::EnvVars vars = pelorand::os::processEnvironment();
  vars.erase("JDK_JAVA_OPTIONS");
  vars.erase("JAVA_OPTS");
  // Applied last, so `env` wins over inherited values and can even bring back the two variables
  // erased above.
  for (const auto& [k, v] : env) vars.insert_or_assign(k, v);
  spec.environment = vars;
  spec.out = pelorand::os::Stdio::toFile(daemonDir / "stdout");
  spec.err = pelorand::os::Stdio::toFile(daemonDir / "stderr");
  spec.in = pelorand::os::Stdio::null();
  return pelorand::os::ChildProcess::start(spec);
}

bool waitForFile(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    auto content = pelorand::os::readFile(file);
    // An empty file counts as not ready, since its writer may have created it without having
    // written the content yet.
    if (content && !content->empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace testing_support
