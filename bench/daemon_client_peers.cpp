// Peers of the launcher's daemon round trip, for bench/daemon_client.sh:
//   daemon_client_peers handshake <daemonDir> [args...]  a minimal client: reads "socketPort",
//       connects, sends the handshake (no console, the launcher's version, no Java home, the
//       arguments, this environment, no properties), relays the answer, exits with its code
//   daemon_client_peers connect <daemonDir>   a bare TCP connect to the daemon's port
//   daemon_client_peers roundtrip <runs> <vorn> <projectDir> [args...]   runs `vorn args`, the
//       minimal client and the bare connect as processes, interleaved, and prints the medians
//       and the ratios
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/arguments.h"
#include "vorn/client/build_info.h"

// POSIX leaves this declaration to the program. The handshake sends these variables, and runOnce
// passes them on to its children.
extern char** environ;

namespace {

// Gives a connected descriptor that the caller owns, or -1 when the port file is missing, does not
// start with a number, or the connection is refused.
int connectToDaemon(const std::string& daemonDir) {
  std::ifstream in(daemonDir + "/socketPort");
  int port = 0;
  if (!(in >> port)) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

// Most significant byte first, whatever the host's byte order: 258 becomes 00 00 01 02.
void putInt(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}
// The length counts bytes and no terminator follows, so "ab" becomes 00 00 00 02 61 62.
void putString(std::string& out, const std::string& s) {
  putInt(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

// Builds the whole message in memory and sends it at once, then relays framed output until the
// exit code arrives. The fields carry no tags, so their order is what gives them meaning.
int handshake(const std::string& daemonDir, const std::vector<std::string>& args) {
  int fd = connectToDaemon(daemonDir);
  if (fd < 0) return 1;
  std::string h(1, '\0');
  putString(h, vorn::client::BuildInfo::vornVersion());
  // All bits set where a string's length would stand marks the Java home as absent, which differs
  // from an empty string's length of 0.
  putInt(h, 0xFFFFFFFFu);
  putInt(h, static_cast<std::uint32_t>(args.size()));
  for (const std::string& a : args) putString(h, a);
  std::vector<std::string> env(environ, environ + [] { int n = 0; while (environ[n]) ++n; return n; }());
  putInt(h, static_cast<std::uint32_t>(env.size()));
  for (const std::string& e : env) {
    // Splits at the first '=' only, so A=b=c gives the name A and the value b=c. An entry without
    // '=' is sent as a name with an empty value.
    const auto eq = e.find('=');
    putString(h, e.substr(0, eq));
    putString(h, eq == std::string::npos ? "" : e.substr(eq + 1));
  }
  putInt(h, 0);
  // MSG_NOSIGNAL turns a closed connection into an error return instead of a fatal SIGPIPE. A
  // partial send also counts as failure.
  if (::send(fd, h.data(), h.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(h.size())) return 1;
  // The answer, read octet by octet: a minimal client, not a fast one.
  unsigned char header = 0, buf[256];
  // Each header byte selects what follows: 0 is followed by the exit code, 127 carries nothing, 1
  // to 126 is that many bytes for stdout, and 128 to 255 is 256 minus the header for stderr. A
  // header of 200 thus means 56 stderr bytes. The largest chunk is 128 bytes, which fits buf.
  while (::read(fd, &header, 1) == 1) {
    if (header == 0) return ::read(fd, &header, 1) == 1 ? header : 255;
    if (header == 127) continue;
    const std::size_t n = header < 128 ? header : 256 - header;
    std::size_t got = 0;
    // A stream read may return less than asked, so the chunk is collected in full before the next
    // byte is taken as a header.
    while (got < n) {
      ssize_t r = ::read(fd, buf + got, n - got);
      if (r <= 0) return 255;
      got += static_cast<std::size_t>(r);
    }
    (void)::write(header < 128 ? 1 : 2, buf, n);
  }
  // The connection ended before an exit code came; the caller cannot tell this from a real code of
  // 255.
  return 255;
}

// Measures from just before the spawn until the child has been reaped, so process start and exit
// are included. A child that fails ends the whole benchmark, keeping failed runs out of the
// medians.
double runOnce(const std::vector<std::string>& command, const std::string& cwd) {
  std::vector<char*> argv;
  // The pointers borrow from command, which must stay unchanged until the spawn.
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The change of directory happens before the program is executed, so a relative argv[0] is
  // resolved from cwd. posix_spawn does not search PATH.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed with status %d\n", argv[0], status);
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Sorts its own copy, leaving the caller's samples in order. The list must not be empty; an even
// count averages the middle two, so 1, 2, 4, 9 gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int roundtrip(int runs, const std::string& vorn, const std::string& project, const std::vector<std::string>& args) {
  const std::string self = "/proc/self/exe";
  char path[4096];
  // readlink adds no terminator, hence the string built from the returned length. The resolved
  // path is absolute and still works after the children change directory.
  ssize_t n = ::readlink(self.c_str(), path, sizeof path - 1);
  if (n <= 0) return 1;
  const std::string me(path, static_cast<std::size_t>(n));
  const std::string daemonDir = project + "/out/vorn-daemon";

  std::vector<std::string> launcher{vorn}, minimal{me, "handshake", daemonDir}, bare{me, "connect", daemonDir};
  launcher.insert(launcher.end(), args.begin(), args.end());
  minimal.insert(minimal.end(), args.begin(), args.end());
  std::vector<double> a, b, c;
  for (int i = 0; i < runs + 3; ++i) {  // interleaved, so that load changes hit all three alike
    double x = runOnce(launcher, project), y = runOnce(minimal, project), z = runOnce(bare, project);
    // The first three rounds only warm things up: with runs = 10, 13 rounds are made and 10 are
    // kept.
    if (i < 3) continue;
    a.push_back(x);
    b.push_back(y);
    c.push_back(z);
  }
  const double ma = median(a), mb = median(b), mc = median(c);
  std::printf("round trips:          %d each, medians, as processes\n", runs);
  std::printf("vorn %-16s %8.3f ms\n", (args.empty() ? "" : args[0] + " " + (args.size() > 1 ? args[1] : "")).c_str(), ma);
  std::printf("minimal client:       %8.3f ms\n", mb);
  std::printf("bare TCP connect:     %8.3f ms\n", mc);
  std::printf("vorn / minimal:       %8.3f\n", ma / mb);
  std::printf("vorn / bare connect:  %8.3f\n", ma / mc);
  std::printf("minimal / connect:    %8.3f\n", mb / mc);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "handshake") return handshake(args[1], {args.begin() + 2, args.end()});
  if (args.size() == 2 && args[0] == "connect") {
    int fd = connectToDaemon(args[1]);
    if (fd < 0) return 1;
    ::close(fd);
    return 0;
  }
  if (args.size() >= 4 && args[0] == "roundtrip") {
    // A count that positiveCount rejects falls through to the usage message and exit code 2.
    if (const auto runs = bench::positiveCount(args[1].c_str())) return roundtrip(*runs, args[2], args[3], {args.begin() + 4, args.end()});
  }
  std::fprintf(stderr, "usage: daemon_client_peers handshake|connect|roundtrip ...\n");
  return 2;
}
