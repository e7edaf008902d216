// The least a no-daemon run of the launcher does around its JVM, in plain system calls: the
// `which java` probe, the run folder with its lock, "sandbox" and "terminfo", the JVM started
// in the sandbox and waited for, then the folder deleted. bench/launcher_no_daemon.sh times it
// beside the launcher and the bare JVM, so the launcher's own cost is seen apart from what
// every such run must pay (two processes more, and a folder made and deleted).
//
//   launcher_floor <java command…>   (an argument "{run-folder}" becomes the run folder's path)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <java command...>\n", argv[0]);
    return 2;
  }
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  char which[] = "which", java[] = "java";
  char* probeArgv[] = {which, java, nullptr};
  pid_t probe = -1;
  if (posix_spawnp(&probe, "which", &quiet, nullptr, probeArgv, environ) != 0) return 1;

  char name[9];
  std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(std::random_device()()));
  ::mkdir("out", 0777);
  ::mkdir("out/vorn-no-daemon", 0777);
  const std::string folder = std::string("out/vorn-no-daemon/") + name;
  if (::mkdir(folder.c_str(), 0777) != 0) return 1;
  const int lock = ::open((folder + "/runLock").c_str(), O_RDWR | O_CREAT, 0666);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  if (lock < 0 || ::fcntl(lock, F_OFD_SETLK, &whole) != 0) return 1;
  ::mkdir((folder + "/sandbox").c_str(), 0777);
  const int terminfo = ::open((folder + "/terminfo").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (terminfo < 0 || ::write(terminfo, "0 0", 3) != 3) return 1;
  ::close(terminfo);

  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 1;
  const std::string root = std::string("VORN_WORKSPACE_ROOT=") + cwd;
  const std::string absolute = std::string(cwd) + "/" + folder;
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "VORN_WORKSPACE_ROOT=", 20) != 0) env.push_back(*e);
  }
  env.push_back(const_cast<char*>(root.c_str()));
  env.push_back(nullptr);
  std::vector<std::string> command(argv + 1, argv + argc);
  for (std::string& a : command) {
    if (a == "{run-folder}") a = absolute;
  }
  std::vector<char*> javaArgv;
  for (std::string& a : command) javaArgv.push_back(a.data());
  javaArgv.push_back(nullptr);

  if (waitFor(probe) != 0) return 1;  // the floor covers a system Java only
  posix_spawn_file_actions_t inSandbox;
  posix_spawn_file_actions_init(&inSandbox);
  posix_spawn_file_actions_addchdir_np(&inSandbox, (absolute + "/sandbox").c_str());
  pid_t jvm = -1;
  if (posix_spawnp(&jvm, javaArgv[0], &inSandbox, nullptr, javaArgv.data(), env.data()) != 0) return 1;
  const int status = waitFor(jvm);

  ::unlink((folder + "/terminfo").c_str());
  ::rmdir((folder + "/sandbox").c_str());
  ::unlink((folder + "/runLock").c_str());
  ::rmdir(folder.c_str());
  ::close(lock);
  return status;
}
