// Test helpers for the daemon client: a project whose daemon class path is the stand-in
// daemon, the options of `vorn` runs in it (testing/vorn_run.h), and the clean-up of the
// daemons they start.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/vorn_run.h"
#include "testing/temp_dir.h"
#include "pelorand/os/child_process.h"

namespace testing_support {

// A fresh project folder with the "resolve-runner" memo pointing at the stand-in daemon's
// jar. The destructor ends the stand-in daemons started for it, by the process ids they
// logged, after checking that each id still names such a daemon.
class DaemonProject {
 public:
  DaemonProject();
  ~DaemonProject();
  DaemonProject(const DaemonProject&) = delete;
  DaemonProject& operator=(const DaemonProject&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path daemonDir() const { return dir_.path() / "out" / "vorn-daemon"; }
  std::filesystem::path write(const std::filesystem::path& rel, std::string_view content) const {
    return dir_.write(rel, content);
  }
  // The lines of the stand-in's "standin.log" that start with `prefix`.
  std::vector<std::string> logLines(std::string_view prefix) const;
  int daemonStarts() const { return static_cast<int>(logLines("start ").size()); }
  // The environment for `vorn` runs: this process's, without the variables that would change
  // the launcher's choices, with the cache folder inside the project.
  std::map<std::string, std::string> baseEnvironment() const;
  // `options` for a `vorn` run in the project: on top of baseEnvironment().
  VornOptions options(VornOptions options = {}) const;

 private:
  TempDir dir_;
};

// Starts the stand-in daemon for `daemonDir` directly, without a launcher.
pelorand::os::ChildProcess startStandinDaemon(const std::filesystem::path& daemonDir,
                                           const std::map<std::string, std::string>& env = {});

// Waits (up to a minute) until `file` exists and is not empty; false when it never does.
bool waitForFile(const std::filesystem::path& file);

}  // namespace testing_support
