/*
 * Gives launcher tests a private project folder and environment. The constructor of TestProject
 * moves into a temporary folder and points the cache, resolver and configuration variables there
 * or clears them; each change goes through EnvChanges, which saves the earlier value and puts it
 * back on destruction. A test may change more variables through env() and they are restored the
 * same way.
 */
#include "vorn/launcher/test_project.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "pelorand/os/child_process.h"
#include "pelorand/os/environment.h"
#include "pelorand/os/file_io.h"
#include "testing/vorn_run.h"
#include "vorn/constants/build_info.h"
#include "vorn/launcher/escaping.h"

namespace testing_support {

namespace fs = std::filesystem;

EnvChanges::~EnvChanges() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void EnvChanges::remember(const std::string& name) {
  // Only the first change of a name saves a value; a second one would save the test's own value
  // and restore that.
  if (saved_.contains(name)) return;
  const char* v = std::getenv(name.c_str());
  // Copied at once, because a later setenv may invalidate the pointer. An empty optional means the
  // name was unset, which differs from an empty value.
  saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void EnvChanges::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvChanges::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

// previousCwd_ is read in the initialiser list, before the body changes the working folder.
TestProject::TestProject() : dir_("vorn-launcher-test"), previousCwd_(fs::current_path()) {
  fs::current_path(dir_.path());
  env_.set("XDG_CACHE_HOME", (dir_.path() / "xdg-cache").string());
  env_.unset("VORN_OUTPUT_DIR");
  env_.unset("JAVA_HOME");
  env_.unset("VORN_TEST_SUITE_IGNORE_SYSTEM_JAVA");
  env_.unset("VORN_SERVER_TIMEOUT_MILLIS");
  env_.unset("JDK_JAVA_OPTIONS");
  env_.unset("JAVA_OPTS");
  // The resolver sees only an empty local repository and a cache inside the project, so a
  // daemon resolution never reaches the network or the user's own cache.
  fs::create_directories(dir_.path() / "xdg-cache/empty-repo");
  env_.set("PELORAND_REPOSITORIES", "file://" + (dir_.path() / "xdg-cache/empty-repo").string());
  env_.set("PELORAND_CACHE", (dir_.path() / "xdg-cache/pelorand").string());
  env_.set("PELORAND_CONFIG_DIR", (dir_.path() / "xdg-cache/pelorand-config").string());
  // Nor the user's configuration store or credentials.
  env_.set("BRONDEL_CONFIG", (dir_.path() / "xdg-cache/brondel/config.json").string());
  env_.unset("PELORAND_CREDENTIALS");
  env_.unset("PELORAND_MIRRORS");
  env_.unset("PELORAND_EXTRA_MIRRORS");
  env_.unset("VORN_LOCAL_TEST_OVERRIDE_COM_TOVRANE_VORN_RUNNER_DAEMON_3");
  // A stand-in daemon reports its folders and ends at once, so a daemon run leaves none behind.
  env_.set("VORN_STANDIN_DAEMON", "report");
}

TestProject::~TestProject() {
  std::error_code ec;
  // Leaves the folder before dir_ is destroyed. The error code keeps a vanished previous folder
  // from throwing out of the destructor.
  fs::current_path(previousCwd_, ec);
}

void TestProject::writeResolveRunnerMemo() const {
  write("out/vorn-launcher/resolve-runner",
        vorn::launcher::Escaping::literalize(vorn::constants::BuildInfo::vornVersion(), true) + "\n" +
            vorn::launcher::Escaping::literalize(standinJar(), true));
}

fs::path systemJavaHome() {
  pelorand::os::ChildSpec which;
  which.command = {"which", "java"};
  which.out = pelorand::os::Stdio::pipe();
  auto child = pelorand::os::ChildProcess::start(which);
  std::string path = child.readAllStdout();
  child.waitFor();
  while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
  if (path.empty()) throw std::runtime_error("no java on the search path");
  // Follows symlinks first, then drops the file name and "bin": a link to /opt/jdk/bin/java gives
  // /opt/jdk.
  return fs::canonical(path).parent_path().parent_path();
}

}  // namespace testing_support
