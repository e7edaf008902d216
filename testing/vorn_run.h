// Runs of the real `vorn` binary for the launcher's and the daemon client's tests, and the
// stand-in jar both put on its daemon class path: the build tool's no-daemon entry class and
// a scripted daemon (testing/standin), the jar the example repository publishes too.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/program_run.h"

namespace testing_support {

// Every member has an initializer, so designated initializers may leave any out.
struct VornOptions {
  // The environment the changes apply to; this process's when not given.
  std::optional<std::map<std::string, std::string>> baseEnvironment{};
  std::map<std::string, std::optional<std::string>> env{};  // no value: unset
  std::string input{};       // fed to its standard input, which is then closed
  bool mergeOutput = false;  // standard error into the standard output file, one file offset
};

struct VornRun {
  int exitCode = -1;
  std::string out, err;
  // The values of the "key=value" lines of standard output (the stand-ins' reports), in order.
  std::vector<std::string> values(std::string_view key) const;
  std::string value(std::string_view key) const;
};

// One running `vorn` process in `cwd`; waited for on destruction at the latest.
class VornProcess {
 public:
  VornProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd, VornOptions options = {});
  VornRun wait();

 private:
  RunningProgram program_;
};

VornRun runVorn(const std::vector<std::string>& args, const std::filesystem::path& cwd, VornOptions options = {});

// The stand-in jar.
std::string standinJar();
// The `vorn` binary, for tests that drive a run themselves.
std::string vornBinary();

}  // namespace testing_support
