#include "pelorand/os/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "pelorand/os/descriptor_io.h"
#include "pelorand/os/file_io.h"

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
  std::vector<std::pair<int, int>> dups;  // (descriptor, standard stream it becomes)
};

int pidStatusToExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Signals a child always starts with at their default action: the launcher ignores SIGPIPE,
// and SIGINT and SIGQUIT while a no-daemon build runs, and an ignored signal would stay
// ignored across exec.
constexpr int kDefaultedSignals[] = {SIGPIPE, SIGINT, SIGQUIT};

pid_t spawn(const ChildSpec& spec, SpawnResources& res, std::vector<char*>& argv, char** env,
            const std::string& what) {
  if (int rc = posix_spawn_file_actions_init(&res.actions); rc != 0) throw std::system_error(rc, std::generic_category(), what);
  res.haveActions = true;
  if (int rc = posix_spawnattr_init(&res.attr); rc != 0) throw std::system_error(rc, std::generic_category(), what);
  res.haveAttr = true;
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  for (int sig : kDefaultedSignals) sigaddset(&defaults, sig);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&res.attr, &defaults);
  posix_spawnattr_setsigmask(&res.attr, &mask);
  posix_spawnattr_setflags(&res.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  for (const auto& [fd, target] : res.dups) posix_spawn_file_actions_adddup2(&res.actions, fd, target);
  if (spec.workingDir) posix_spawn_file_actions_addchdir_np(&res.actions, spec.workingDir->c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &res.actions, &res.attr, argv.data(), env);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), what);
  return pid;
}

std::optional<std::string> findIn(const std::string& name, std::string_view dirs, int& lastErrno) {
  if (name.find('/') != std::string::npos) return name;
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      lastErrno = EACCES;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// The program file as the search path finds it, looked up before the child starts: the
// child makes nothing but system calls.
std::string resolveProgram(const std::string& name, const std::string& what) {
  const char* path = std::getenv("PATH");
  int lastErrno = ENOENT;
  if (auto found = findIn(name, path != nullptr ? path : "/bin:/usr/bin", lastErrno)) return *found;
  throw std::system_error(lastErrno, std::generic_category(), what);
}

// What the child of startWithClone needs, all prepared by the parent: the child shares the
// parent's memory and may only make system calls.
struct CloneChildArgs {
  const char* program;
  char** argv;
  char** env;
  const char* workingDir;
  const std::vector<std::pair<int, int>>* dups;
  const std::vector<int>* inheritedFds;
  int deathSignal;  // 0: none
  pid_t parent;
  int failure;  // written by the child when it cannot exec
};

// The kernel's view of a signal action; only the handler (first in every layout) is read,
// and an all-zero action is the default one.
struct KernelSigaction {
  void* handler;
  unsigned long rest[8];
};

// A system call made by the child of startWithClone: the result, or minus the error number.
__attribute__((no_sanitize("address", "undefined"))) long childCall(long number, long a = 0, long b = 0, long c = 0,
                                                                     long d = 0) {
  const long rc = ::syscall(number, a, b, c, d);
  return rc < 0 ? -static_cast<long>(errno) : rc;
}

// The child's steps up to exec; the error number of the step that failed.
__attribute__((no_sanitize("address", "undefined"))) int childSteps(const CloneChildArgs& args) {
  if (args.deathSignal != 0) {
    // Set after the clone, then the parent checked again: it may have died in between.
    if (long rc = childCall(SYS_prctl, PR_SET_PDEATHSIG, args.deathSignal); rc < 0) return static_cast<int>(-rc);
    if (childCall(SYS_getppid) != args.parent) childCall(SYS_exit_group, 128 + args.deathSignal);
  }
  // A handler of the parent must never run here, in the parent's memory: every caught
  // signal, and the ones a child always starts with at their default, go back to default.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    KernelSigaction old{};
    if (childCall(SYS_rt_sigaction, sig, 0, reinterpret_cast<long>(&old), NSIG / 8) < 0) continue;
    bool reset = old.handler != reinterpret_cast<void*>(SIG_DFL) && old.handler != reinterpret_cast<void*>(SIG_IGN);
    for (int defaulted : kDefaultedSignals) reset = reset || sig == defaulted;
    if (!reset) continue;
    KernelSigaction dfl{};
    childCall(SYS_rt_sigaction, sig, reinterpret_cast<long>(&dfl), 0, NSIG / 8);
  }
  const std::uint64_t none = 0;
  if (long rc = childCall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, NSIG / 8); rc < 0) {
    return static_cast<int>(-rc);
  }
  for (const auto& [fd, target] : *args.dups) {
    if (long rc = childCall(SYS_dup3, fd, target, 0); rc < 0) return static_cast<int>(-rc);
  }
  for (int fd : *args.inheritedFds) {
    if (long rc = childCall(SYS_fcntl, fd, F_SETFD, 0); rc < 0) return static_cast<int>(-rc);
  }
  if (args.workingDir != nullptr) {
    if (long rc = childCall(SYS_chdir, reinterpret_cast<long>(args.workingDir)); rc < 0) return static_cast<int>(-rc);
  }
  const long rc = childCall(SYS_execve, reinterpret_cast<long>(args.program), reinterpret_cast<long>(args.argv),
                            reinterpret_cast<long>(args.env));
  return static_cast<int>(-rc);
}

// Runs in the child between clone and exec, on its own stack but in the parent's memory,
// with every signal blocked: direct system calls only (no allocation, no locks, no
// sanitizer hooks), and nothing written that the parent reads but `failure`.
__attribute__((no_sanitize("address", "undefined"))) int cloneChildMain(void* raw) {
  auto* args = static_cast<CloneChildArgs*>(raw);
  args->failure = childSteps(*args);
  childCall(SYS_exit_group, 127);
  return 127;
}

// Starts the child for what posix_spawn cannot do: a parent-death signal and descriptors kept
// across exec. The child shares the parent's memory until it execs (as posix_spawn's does), so
// nothing of the launcher is copied; the parent thread waits meanwhile and reads an exec
// failure from the shared record.
pid_t startWithClone(const ChildSpec& spec, SpawnResources& res, std::vector<char*>& argv, char** env,
                     const std::string& what) {
  const std::string program = resolveProgram(spec.command.front(), what);
  CloneChildArgs args{program.c_str(), argv.data(), env, spec.workingDir ? spec.workingDir->c_str() : nullptr,
                      &res.dups, &spec.inheritedFds, spec.parentDeathSignal.value_or(0), ::getpid(), 0};
  constexpr std::size_t kStackSize = 64 * 1024;
  void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) throw std::system_error(lastError(), what);
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::clone(cloneChildMain, static_cast<char*>(stack) + kStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD,
                            &args);
  const int cloneErrno = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::munmap(stack, kStackSize);
  if (pid < 0) throw std::system_error(std::error_code(cloneErrno, std::generic_category()), what);
  if (args.failure != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throw std::system_error(args.failure, std::generic_category(), what);
  }
  return pid;
}

}  // namespace

std::optional<std::filesystem::path> findOnSearchPath(const std::string& name, std::string_view searchPath) {
  int ignored = 0;
  if (auto found = findIn(name, searchPath, ignored)) return std::filesystem::path(*found);
  return std::nullopt;
}

ChildProcess ChildProcess::start(const ChildSpec& spec) {
  if (spec.command.empty()) throw std::invalid_argument("empty command");
  const std::string what = "Cannot run program \"" + spec.command.front() + "\"";
  SpawnResources res;

  ChildProcess child;
  const Stdio* streams[3] = {&spec.in, &spec.out, &spec.err};
  OwnedFd* ours[3] = {&child.in_, &child.out_, &child.err_};
  for (int target = 0; target < 3; ++target) {
    const Stdio& s = *streams[target];
    switch (s.kind) {
      case Stdio::Kind::Inherit:
        break;
      case Stdio::Kind::IntoStdout:
        if (target != 2) throw std::invalid_argument("only standard error can go into standard output");
        // Standard output is set up first, so this copies whatever it became.
        res.dups.emplace_back(1, 2);
        break;
      case Stdio::Kind::Null:
      case Stdio::Kind::File: {
        const bool null = s.kind == Stdio::Kind::Null;
        const char* path = null ? "/dev/null" : s.file.c_str();
        // Without blocking, so a FIFO at the path cannot stall the launcher; only a regular
        // file is used.
        int flags = O_CLOEXEC | (target == 0 ? O_RDONLY : O_WRONLY);
        if (!null) flags |= O_CREAT | O_TRUNC | O_NONBLOCK;
        int fd = aboveStandardStreams(::open(path, flags, 0666));
        if (fd < 0) throw std::system_error(lastError(), what + ": cannot open " + path);
        res.keep(fd);
        if (!null) {
          if (std::error_code ec = checkRegularFile(fd)) throw std::system_error(ec, what + ": cannot open " + path);
        }
        res.dups.emplace_back(fd, target);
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
        res.dups.emplace_back(res.keep(childEnd.release()), target);
        break;
      }
    }
  }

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
  char** env = spec.environment ? envp.data() : environ;
  child.pid_ = spec.parentDeathSignal || !spec.inheritedFds.empty() ? startWithClone(spec, res, argv, env, what)
                                                                     : spawn(spec, res, argv, env, what);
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
