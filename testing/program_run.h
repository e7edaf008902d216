// Runs of a real program for tests: a child with the environment, working folder and input a
// test gives, its standard output and error collected in files of a temporary folder. The
// launcher's and the daemon client's tests run the `vorn` binary through it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pelorand/os/child_process.h"
#include "testing/temp_dir.h"

namespace testing_support {

struct ProgramOptions {
  std::vector<std::string> command;
  std::map<std::string, std::string> environment;  // the child's whole environment
  std::filesystem::path workingDir;
  std::string input;         // fed to its standard input, which is then closed
  bool mergeOutput = false;  // standard error into the standard output file, one file offset
};

struct ProgramResult {
  int exitCode = -1;
  std::string out, err;
};

// This process's environment with `changes` applied (an entry with no value unsets the
// variable), and sanitizer reports of the child turned into a failing exit code.
std::map<std::string, std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes,
                                                   std::map<std::string, std::string> base);
std::map<std::string, std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes);

// One running program; waited for on destruction at the latest.
class RunningProgram {
 public:
  explicit RunningProgram(ProgramOptions options);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ProgramResult wait();

 private:
  TempDir io_;
  std::optional<pelorand::os::ChildProcess> child_;
  std::string input_;
  std::optional<ProgramResult> result_;
};

ProgramResult runProgram(ProgramOptions options);

}  // namespace testing_support
