#include "pelorand/os/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "pelorand/os/descriptor_io.h"

extern char** environ;

namespace pelorand::os {
namespace {

[[nodiscard]] std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// Owns the child's ends of its streams for one spawn; the launcher's ends belong to the child
// record from the start.
struct SpawnResources {
  std::vector<OwnedFd> fds;
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool haveActions = false, haveAttr = false;

  ~SpawnResources() {
    if (haveActions) posix_spawn_file_actions_destroy(&actions);
    if (haveAttr) posix_spawnattr_destroy(&attr);
  }
  int keep(int fd) {
    fds.emplace_back(fd);
    return fd;
  }
};

int pidStatusToExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

ChildProcess ChildProcess::start(const ChildSpec& spec) {
  if (spec.command.empty()) throw std::invalid_argument("empty command");
  const std::string what = "Cannot run program \"" + spec.command.front() + "\"";
  SpawnResources res;
  if (int rc = posix_spawn_file_actions_init(&res.actions); rc != 0) throw std::system_error(rc, std::generic_category(), what);
  res.haveActions = true;
  if (int rc = posix_spawnattr_init(&res.attr); rc != 0) throw std::system_error(rc, std::generic_category(), what);
  res.haveAttr = true;

  // The launcher ignores SIGPIPE; its children get the default back and an empty mask.
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&res.attr, &defaults);
  posix_spawnattr_setsigmask(&res.attr, &mask);
  posix_spawnattr_setflags(&res.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  ChildProcess child;
  const Stdio* streams[3] = {&spec.in, &spec.out, &spec.err};
  OwnedFd* ours[3] = {&child.in_, &child.out_, &child.err_};
  for (int target = 0; target < 3; ++target) {
    const Stdio& s = *streams[target];
    switch (s.kind) {
      case Stdio::Kind::Inherit:
        break;
      case Stdio::Kind::Null:
      case Stdio::Kind::File: {
        const bool null = s.kind == Stdio::Kind::Null;
        const char* path = null ? "/dev/null" : s.file.c_str();
        int flags = O_CLOEXEC | (target == 0 ? O_RDONLY : O_WRONLY);
        if (!null) flags |= O_CREAT | O_TRUNC;
        int fd = aboveStandardStreams(::open(path, flags, 0666));
        if (fd < 0) throw std::system_error(lastError(), what + ": cannot open " + path);
        posix_spawn_file_actions_adddup2(&res.actions, res.keep(fd), target);
        break;
      }
      case Stdio::Kind::Pipe: {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) throw std::system_error(lastError(), what);
        OwnedFd readEnd(aboveStandardStreams(p[0]));
        OwnedFd writeEnd(aboveStandardStreams(p[1]));
        if (!readEnd.valid() || !writeEnd.valid()) throw std::system_error(lastError(), what);
        OwnedFd& childEnd = target == 0 ? readEnd : writeEnd;
        *ours[target] = std::move(target == 0 ? writeEnd : readEnd);
        posix_spawn_file_actions_adddup2(&res.actions, res.keep(childEnd.release()), target);
        break;
      }
    }
  }
  if (spec.workingDir) posix_spawn_file_actions_addchdir_np(&res.actions, spec.workingDir->c_str());

  std::vector<char*> argv;
  for (const std::string& a : spec.command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  std::vector<char*> envp;
  if (spec.environment) {
    for (const auto& [k, v] : *spec.environment) envStore.push_back(k + "=" + v);
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &res.actions, &res.attr, argv.data(), spec.environment ? envp.data() : environ);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), what);
  child.pid_ = pid;
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      exitCode_(other.exitCode_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    pid_ = std::exchange(other.pid_, -1);
    in_ = std::move(other.in_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    exitCode_ = other.exitCode_;
  }
  return *this;
}

void ChildProcess::closeStdin() { in_.reset(); }

std::string ChildProcess::readAllStdout() {
  std::string content;
  if (!out_.valid()) return content;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out_.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

bool ChildProcess::isAlive() {
  if (exitCode_ || pid_ < 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) exitCode_ = pidStatusToExitCode(status);
  return false;
}

int ChildProcess::waitFor() {
  if (exitCode_) return *exitCode_;
  if (pid_ < 0) return 1;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, 0);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) throw std::system_error(lastError(), "waiting for process " + std::to_string(pid_));
  }
  exitCode_ = pidStatusToExitCode(status);
  return *exitCode_;
}

}  // namespace pelorand::os
