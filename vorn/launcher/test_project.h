// Test helpers for the launcher: a project folder that is the working folder for the length
// of a test and environment changes that are undone. Runs of the real `vorn` binary and the
// stand-in jar are testing/vorn_run.h's.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace testing_support {

// Sets or unsets environment variables; the destructor restores the earlier values.
class EnvChanges {
 public:
  EnvChanges() = default;
  ~EnvChanges();
  EnvChanges(const EnvChanges&) = delete;
  EnvChanges& operator=(const EnvChanges&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh project folder, made the working folder; the per-user cache folder points into
// it too, so nothing outside the temporary folder is written.
class TestProject {
 public:
  TestProject();
  ~TestProject();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path write(const std::filesystem::path& rel, std::string_view content) const {
    return dir_.write(rel, content);
  }
  // Points the "resolve-runner" memo at the stand-in jar, as a resolver would have left it.
  void writeResolveRunnerMemo() const;
  EnvChanges& env() { return env_; }

 private:
  TempDir dir_;
  std::filesystem::path previousCwd_;
  EnvChanges env_;
};

// The home folder of the machine's `java`.
std::filesystem::path systemJavaHome();

}  // namespace testing_support
