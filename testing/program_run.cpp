/*
 * Starts a child process with its output going to files in a temporary folder, then feeds its
 * input and collects the result in wait(). Input is written only once wait() is called, so a child
 * that reads until end of input cannot finish before that. The result is kept, so later calls and
 * the destructor do not wait twice.
 */
#include "testing/program_run.h"

#include <unistd.h>

#include <csignal>
#include <string_view>
#include <thread>

#include "pelorand/os/environment.h"
#include "pelorand/os/file_io.h"

namespace testing_support {

std::map<std::string, std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes,
                                                   std::map<std::string, std::string> base) {
  for (const auto& [name, value] : changes) {
    if (value) {
      base.insert_or_assign(name, *value);
    } else {
      base.erase(name);
    }
  }
  // Sanitizer reports of the child must not hide behind a clean exit code.
  base.insert_or_assign("ASAN_OPTIONS", "detect_leaks=0:exitcode=86");
  return base;
}

std::map<std::string, std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> base;
  for (const auto& [k, v] : pelorand::os::processEnvironment()) base.emplace(k, v);
  return environmentWith(changes, std::move(base));
}

RunningProgram::RunningProgram(ProgramOptions options) : io_("program-run-io"), input_(std::move(options.input)) {
  // A child that stops reading its input must fail the feeding write, not end the test.
  static const bool sigpipeIgnored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)sigpipeIgnored;
  pelorand::os::ChildSpec spec;
  if (options.mergeOutput) {
    // The shell takes the first word of the command as $0 and the rest as "$@", so arguments pass
    // through unsplit. exec replaces the shell, so the exit code is the program's own.
    spec.command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
  }
  spec.command.insert(spec.command.end(), options.command.begin(), options.command.end());
  spec.environment = pelorand::os::EnvVars(options.environment.begin(), options.environment.end());
  spec.workingDir = options.workingDir;
  spec.in = pelorand::os::Stdio::pipe();
  spec.out = pelorand::os::Stdio::toFile(io_ / "out");
  spec.err = options.mergeOutput ? pelorand::os::Stdio::null() : pelorand::os::Stdio::toFile(io_ / "err");
  child_ = pelorand::os::ChildProcess::start(spec);
}

RunningProgram::~RunningProgram() {
  if (!result_) wait();
}

ProgramResult RunningProgram::wait() {
  if (result_) return *result_;
  // Writes on its own thread while this one waits for the child. A write may take only part of the
  // input, hence the loop; closing the pipe afterwards gives the child its end of input.
  std::thread feeder([this] {
    std::string_view rest = input_;
    while (!rest.empty()) {
      ssize_t n = ::write(child_->stdinPipe(), rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    child_->closeStdin();
  });
  ProgramResult r;
  r.exitCode = child_->waitFor();
  feeder.join();
  r.out = pelorand::os::readFile(io_ / "out").value_or("");
  // With merged output no "err" file is created, and the error text is empty.
  r.err = pelorand::os::readFile(io_ / "err").value_or("");
  result_ = r;
  return r;
}

ProgramResult runProgram(ProgramOptions options) { return RunningProgram(std::move(options)).wait(); }

}  // namespace testing_support
