/*
 * Starts the binary under test and turns its result into a value that tests can query. Arguments,
 * folder and options become program options while the process member is built; waiting then copies
 * the exit code and both outputs.
 */
#include "testing/vorn_run.h"

#include <utility>

namespace testing_support {

std::vector<std::string> VornRun::values(std::string_view key) const {
  std::vector<std::string> found;
  // With "=" in the prefix, key "a" does not match "ab=1", and "a=b=c" gives "b=c".
  const std::string prefix = std::string(key) + "=";
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    // A last line without a newline still counts.
    if (end == std::string::npos) end = out.size();
    std::string_view line(out.data() + pos, end - pos);
    if (line.starts_with(prefix)) found.emplace_back(line.substr(prefix.size()));
    pos = end + 1;
  }
  return found;
}

std::string VornRun::value(std::string_view key) const {
  auto all = values(key);
  return all.empty() ? std::string("<no " + std::string(key) + ">") : all.front();
}

VornProcess::VornProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd, VornOptions options)
    : program_([&] {
        ProgramOptions run;
        run.command = {VORN_BINARY};
        run.command.insert(run.command.end(), args.begin(), args.end());
        // `options` is this constructor's own copy, so moving out of it leaves the caller's
        // untouched.
        run.environment = options.baseEnvironment ? environmentWith(options.env, std::move(*options.baseEnvironment))
                                                  : environmentWith(options.env);
        run.workingDir = cwd;
        run.input = std::move(options.input);
        run.mergeOutput = options.mergeOutput;
        return run;
      }()) {}

VornRun VornProcess::wait() {
  const ProgramResult r = program_.wait();
  return VornRun{r.exitCode, r.out, r.err};
}

VornRun runVorn(const std::vector<std::string>& args, const std::filesystem::path& cwd, VornOptions options) {
  // The temporary process object lives until the full expression ends, so wait() returns first.
  return VornProcess(args, cwd, std::move(options)).wait();
}

std::string standinJar() { return VORN_STANDIN_JAR; }

std::string vornBinary() { return VORN_BINARY; }

}  // namespace testing_support
