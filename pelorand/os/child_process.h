// Child processes started from an argument vector with posix_spawn: no shell is involved,
// nothing is split or quoted, and a bare program name is looked up on the search path.
// Every descriptor the launcher opens for a child is close-on-exec, so a child inherits
// only its three standard streams and the descriptors its spec names.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/os/descriptor_io.h"
#include "pelorand/os/environment.h"

namespace pelorand::os {

// Where one standard stream of a child goes.
struct Stdio {
  // IntoStdout, for standard error only: the child's standard error is a copy of its
  // standard output, so a pipe there reads both streams in the order they were written.
  enum class Kind { Inherit, Pipe, Null, File, IntoStdout };
  Kind kind = Kind::Inherit;
  std::filesystem::path file;  // for Kind::File: created or truncated

  static Stdio inherit() { return {}; }
  static Stdio pipe() { return {Kind::Pipe, {}}; }
  static Stdio null() { return {Kind::Null, {}}; }
  static Stdio toFile(std::filesystem::path path) { return {Kind::File, std::move(path)}; }
  static Stdio intoStdout() { return {Kind::IntoStdout, {}}; }
};

// The child starts with SIGPIPE, SIGINT and SIGQUIT at their default action and an empty
// signal mask, whatever the launcher does with them.
struct ChildSpec {
  std::vector<std::string> command;
  std::optional<EnvVars> environment;  // nothing: the launcher's own environment
  std::optional<std::filesystem::path> workingDir;
  Stdio in, out, err;
  // Sent to the child when the thread that started it ends (start it from the main thread,
  // so that means the launcher's end, a kill -9 included).
  std::optional<int> parentDeathSignal;
  // Descriptors the child keeps open under their numbers, such as a lock it shares.
  std::vector<int> inheritedFds;
};

// The file a bare program name runs, searched on the colon-separated `searchPath` as the
// spawn does (an empty entry is the current folder); a name holding '/' is returned as it
// stands. Nothing when no entry holds an executable regular file of that name.
std::optional<std::filesystem::path> findOnSearchPath(const std::string& name, std::string_view searchPath);

class ChildProcess {
 public:
  // Starts the child. Throws std::system_error whose message names the program when it
  // cannot be started (no such program, no permission, a redirect file that cannot be opened).
  static ChildProcess start(const ChildSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes the launcher's pipe ends; the child is neither killed nor waited for.
  ~ChildProcess() = default;

  pid_t pid() const { return pid_; }
  // The launcher's end of a piped stream, -1 when that stream is not a pipe.
  int stdinPipe() const { return in_.get(); }
  int stdoutPipe() const { return out_.get(); }
  int stderrPipe() const { return err_.get(); }

  // Closes the launcher's end of a piped standard input, so the child reads its end.
  void closeStdin();
  // Reads the child's piped standard output to its end.
  std::string readAllStdout();
  // True while the child has not ended.
  bool isAlive();
  // Waits for the end of the child: its exit status, or 128 + the signal that ended it.
  int waitFor();

 private:
  ChildProcess() = default;

  pid_t pid_ = -1;
  OwnedFd in_, out_, err_;
  std::optional<int> exitCode_;
};

}  // namespace pelorand::os
