// The real `vorn` binary in daemon mode against the stand-in daemon (a real JVM).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <set>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vorn/client/build_info.h"
#include "vorn/client/daemon_test_support.h"
#include "vorn/client/server_launcher.h"
#include "pelorand/os/descriptor_io.h"
#include "pelorand/util/async/error_text.h"
#include "pelorand/os/file_lock.h"
#include "pelorand/os/environment.h"
#include "pelorand/os/file_io.h"
#include "testing/task_support.h"

namespace vorn::client {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::SizeIs;
using testing_support::DaemonProject;
using testing_support::runVorn;
using testing_support::VornProcess;
using testing_support::VornRun;

std::string chunk(char base, int size) { return std::string(static_cast<std::size_t>(size), static_cast<char>(base + size % 26)); }

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(DaemonClient, RelaysEveryChunkInTheDaemonsOrder) {
  DaemonProject project;
  std::string expectedMerged, out, err;
  for (int size = 1; size <= 128; ++size) {
    if (size <= 126) {
      expectedMerged += chunk('a', size);
      out += chunk('a', size);
    }
    expectedMerged += chunk('A', size);
    err += chunk('A', size);
  }
  // One file offset for both streams shows the order in which the chunks were written.
  VornRun together = runVorn({"chunks"}, project.path(), project.options({.mergeOutput = true}));
  ASSERT_EQ(together.exitCode, 0) << together.out;
  EXPECT_EQ(together.out, expectedMerged);

  VornRun apart = runVorn({"chunks"}, project.path(), project.options());
  ASSERT_EQ(apart.exitCode, 0) << apart.err;
  EXPECT_EQ(apart.out, out);
  EXPECT_EQ(apart.err, err);

  // The second run found the daemon alive and only connected; the daemon inherited no lock.
  EXPECT_THAT(project.logLines("start "), ElementsAre(::testing::EndsWith(" inherited=0")));
  EXPECT_THAT(project.logLines("run "), ElementsAre("run chunks", "run chunks"));
}

TEST(DaemonClient, PassesStandardInputThrough) {
  DaemonProject project;
  std::string input;
  for (int i = 0; i < 5000; ++i) input += static_cast<char>((i * 7919) % 256);
  VornRun r = runVorn({"echo", std::to_string(input.size())}, project.path(), project.options({.input = input}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.size(), input.size());
  EXPECT_TRUE(r.out == input);
}

// The shared libraries a process has mapped, by file name.
std::set<std::string> mappedLibraries(pid_t pid) {
  std::set<std::string> names;
  auto maps = pelorand::os::readFile("/proc/" + std::to_string(pid) + "/maps");
  if (!maps) return names;
  std::size_t pos = 0;
  while (pos < maps->size()) {
    std::size_t end = maps->find('\n', pos);
    if (end == std::string::npos) end = maps->size();
    const std::string_view line(maps->data() + pos, end - pos);
    if (const auto slash = line.find('/'); slash != std::string_view::npos && line.find(".so", slash) != std::string_view::npos) {
      names.insert(fs::path(line.substr(slash)).filename().string());
    }
    pos = end + 1;
  }
  return names;
}

// A run against a running daemon maps the C and C++ runtimes and nothing else (the
// sanitizers' runtimes aside): every other library opens at its first use, which such a run,
// reading its memos and relaying, never reaches.
TEST(DaemonClient, AWarmRunMapsOnlyTheRuntimeLibraries) {
  DaemonProject project;
  ASSERT_EQ(runVorn({"exit", "0"}, project.path(), project.options()).exitCode, 0);  // the daemon is up
  const auto options = project.options();
  pelorand::os::ChildSpec spec;
  spec.command = {testing_support::vornBinary(), "echo", "4"};
  spec.environment = pelorand::os::EnvVars(options.baseEnvironment->begin(), options.baseEnvironment->end());
  spec.workingDir = project.path();
  spec.in = pelorand::os::Stdio::pipe();
  spec.out = pelorand::os::Stdio::pipe();
  auto vorn = pelorand::os::ChildProcess::start(spec);
  // The daemon has the run: the launcher is relaying, waiting for the input to echo.
  ASSERT_TRUE(testing_support::eventually([&] { return project.logLines("run echo").size() == 1; }));
  const std::set<std::string> mapped = mappedLibraries(vorn.pid());
  ASSERT_EQ(::write(vorn.stdinPipe(), "ping", 4), 4);
  vorn.closeStdin();
  EXPECT_EQ(vorn.readAllStdout(), "ping");
  EXPECT_EQ(vorn.waitFor(), 0);

  ASSERT_FALSE(mapped.empty());
  for (const auto& name : mapped) {
    const bool runtime = name.starts_with("libc.so") || name.starts_with("libm.so") || name.starts_with("libstdc++.so") ||
                         name.starts_with("libgcc_s.so") || name.starts_with("ld-linux") || name.starts_with("libasan.so") ||
                         name.starts_with("libubsan.so") || name.starts_with("libtsan.so");
    EXPECT_TRUE(runtime) << name << " is mapped by a warm run";
  }
}

const std::string kNoExitCode =
    "The vorn daemon of out/vorn-daemon closed the connection before sending the run's exit code; exit status 255\n";

TEST(DaemonClient, FramesAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
  };
  const std::string out126(126, 'o'), err128(128, 'e');
  const std::vector<Case> cases = {
      {{"exit", "0"}, 0, "", ""},
      {{"exit", "3"}, 3, "", ""},
      {{"exit", "255"}, 255, "", ""},
      {{"heartbeats", "1000"}, 0, "after heartbeats\n", ""},
      // Header 126 carries 126 octets of standard output, 128 carries 128 of standard error,
      // 255 one octet of standard error; 127 is a heartbeat.
      {{"frames", "7E" + hex(out126) + "7F" + "80" + hex(err128) + "FF41" + "0007"}, 7, out126, err128 + "A"},
      // A run that ends without an exit code says so: a chunk cut short by the end of the
      // stream writes nothing of it.
      {{"frames", "026869" "05616263"}, 255, "hi", kNoExitCode},
      // Heartbeats only, then the end of the stream.
      {{"frames", "7F7F7F"}, 255, "", kNoExitCode},
      // The end header and then the end of the stream: -1, which exits as 255.
      {{"frames", "00"}, 255, "", kNoExitCode},
      // What a daemon that was exiting as it accepted the connection does.
      {{"close"}, 255, "", kNoExitCode},
  };
  DaemonProject project;
  for (const Case& c : cases) {
    VornRun r = runVorn(c.args, project.path(), project.options());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.front() << " " << c.args.back() << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
  EXPECT_EQ(project.daemonStarts(), 1);
}

TEST(DaemonClient, ADaemonThatCrashesMidRunIsReplacedOnTheNextRun) {
  DaemonProject project;
  VornRun crashed = runVorn({"crash"}, project.path(), project.options());
  EXPECT_EQ(crashed.exitCode, 255) << crashed.err;
  EXPECT_EQ(crashed.err, kNoExitCode);
  VornRun next = runVorn({"exit", "4"}, project.path(), project.options());
  EXPECT_EQ(next.exitCode, 4) << next.err;
  EXPECT_EQ(project.daemonStarts(), 2);
}

// Reads the wire primitives of a stored handshake.
class WireReader {
 public:
  explicit WireReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string take(std::size_t n) {
    if (pos_ + n > bytes_.size()) throw std::runtime_error("handshake too short");
    std::string s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  std::int32_t readInt() {
    std::string b = take(4);
    std::uint32_t v = 0;
    for (unsigned char c : b) v = (v << 8) | c;
    return static_cast<std::int32_t>(v);
  }
  std::map<std::string, std::string> readMap() {
    std::map<std::string, std::string> m;
    for (std::int32_t n = readInt(); n > 0; --n) {
      std::string k = take(static_cast<std::size_t>(readInt()));
      m[k] = take(static_cast<std::size_t>(readInt()));
    }
    return m;
  }
  bool atEnd() const { return pos_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

TEST(DaemonClient, HandshakeOctets) {
  DaemonProject project;
  VornRun r = runVorn({"-Dfoo.bar=baz", "-Djava.vendor=v", "-Dusername=u", "handshake", "é", ""}, project.path(),
                      project.options({.env = {{"HANDSHAKE_VAR", "x=y é"}}}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WireReader wire(testing_support::readFile(project.daemonDir() / "handshake.bin"));

  EXPECT_EQ(hex(wire.take(1)), "00");  // no console: standard input is a pipe
  const std::string& version = BuildInfo::vornVersion();
  EXPECT_EQ(hex(wire.take(4 + version.size())), hex(std::string{0, 0, 0, static_cast<char>(version.size())}) + hex(version));
  EXPECT_EQ(hex(wire.take(4)), "FFFFFFFF");  // no Java home: java comes from the search path
  EXPECT_EQ(hex(wire.take(4 + 4 + 9 + 4 + 2 + 4)),
            "00000003" "00000009" + hex("handshake") + "00000002" "C3A9" "00000000");

  std::map<std::string, std::string> env = project.baseEnvironment();
  env["HANDSHAKE_VAR"] = "x=y é";
  EXPECT_EQ(wire.readMap(), env);

  std::map<std::string, std::string> props = wire.readMap();
  EXPECT_EQ(props["foo.bar"], "baz");
  EXPECT_EQ(props["username"], "u");
  EXPECT_FALSE(props.contains("java.vendor"));
  EXPECT_TRUE(wire.atEnd());
}

// The handshake carries every text whole, NUL bytes included; only command lines cannot.
TEST(DaemonClient, HandshakeCarriesNulBytesWhole) {
  DaemonProject project;
  project.write(".vorn-opts", std::string("--before\0after\n", 16));
  VornRun r = runVorn({"handshake"}, project.path(), project.options());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WireReader wire(testing_support::readFile(project.daemonDir() / "handshake.bin"));
  wire.take(1 + 4 + 15 + 4);  // console flag, client version, no Java home
  ASSERT_EQ(wire.readInt(), 2);
  ASSERT_EQ(wire.readInt(), 14);
  EXPECT_EQ(wire.take(14), std::string("--before\0after", 14));
}

TEST(DaemonClient, FourLaunchersAtOnceStartOneDaemon) {
  DaemonProject project;
  std::vector<std::unique_ptr<VornProcess>> runs;
  for (int i = 0; i < 4; ++i) {
    runs.push_back(std::make_unique<VornProcess>(std::vector<std::string>{"exit", std::to_string(10 + i)}, project.path(),
                                                 project.options()));
  }
  for (int i = 0; i < 4; ++i) {
    VornRun r = runs[static_cast<std::size_t>(i)]->wait();
    EXPECT_EQ(r.exitCode, 10 + i) << r.err;
  }
  EXPECT_EQ(project.daemonStarts(), 1);
  EXPECT_THAT(project.logLines("run "), SizeIs(4));
}

TEST(DaemonClient, ADaemonThatDiesBeforeItIsReady) {
  struct Case {
    std::string out, err, report;
  };
  const std::vector<Case> cases = {
      {"", "", "Vorn daemon exited unexpectedly!\nNo daemon stdout\nNo daemon stderr\n"},
      {"partial out", "boom\n",
       "Vorn daemon exited unexpectedly!\nDaemon stdout:\n\npartial out\nDaemon stderr:\n\nboom\n"},
      {"out line\n", "", "Vorn daemon exited unexpectedly!\nDaemon stdout:\n\nout line\nNo daemon stderr\n"},
  };
  for (const Case& c : cases) {
    DaemonProject project;
    VornRun r = runVorn(
        {"exit", "0"}, project.path(),
        project.options({.env = {{"VORN_STANDIN_DAEMON", "die"}, {"VORN_STANDIN_STDOUT", c.out}, {"VORN_STANDIN_STDERR", c.err}}}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(r.out, "");
  }
}

TEST(DaemonClient, AVersionMismatchGetsExactlyOneMoreRun) {
  DaemonProject project;
  VornRun once = runVorn({"mismatch-once"}, project.path(), project.options());
  EXPECT_EQ(once.exitCode, 0) << once.err;
  EXPECT_EQ(once.out, "second run\n");
  EXPECT_THAT(project.logLines("run "), SizeIs(2));

  VornRun always = runVorn({"exit", "101"}, project.path(), project.options());
  EXPECT_EQ(always.exitCode, 101) << always.err;
  EXPECT_THAT(project.logLines("run "), SizeIs(4));
}

TEST(DaemonClient, APortFileWrittenLateIsUsedWithinTheWindow) {
  DaemonProject project;
  VornRun r =
      runVorn({"exit", "5"}, project.path(), project.options({.env = {{"VORN_STANDIN_DAEMON", "port-late=3000"}}}));
  EXPECT_EQ(r.exitCode, 5) << r.err;
}

// A FIFO in place of a daemon folder file would block the client in open for ever; it is an
// error naming the file instead, and a FIFO option file counts as an empty one.
TEST(DaemonClient, FifosInTheDaemonFolderAreErrorsNamingTheFile) {
  struct Case {
    const char* file;
    const char* startup;  // the stand-in's start-up behaviour
    std::string message;
  };
  const std::vector<Case> cases = {
      {"socketPort", "port-late=3000", "Cannot use the daemon port file "},
      {"stdout", "", "cannot open "},
      {"stderr", "", "cannot open "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DaemonProject project;
    std::filesystem::create_directories(project.daemonDir());
    ::chmod(project.daemonDir().c_str(), 0755);
    const std::filesystem::path fifo = project.daemonDir() / c.file;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    VornRun r = runVorn({"exit", "5"}, project.path(), project.options({.env = {{"VORN_STANDIN_DAEMON", c.startup}}}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message + "out/vorn-daemon/" + c.file));
  }

  DaemonProject project;
  ASSERT_EQ(::mkfifo((project.path() / ".vorn-opts").c_str(), 0600), 0);
  VornRun r = runVorn({"exit", "5"}, project.path(), project.options());
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_THAT(project.logLines("run "), ElementsAre("run exit 5"));
}

// A daemon folder that a test controls: it holds "daemonLock" as a live daemon would, so the
// launcher starts nothing and goes straight to "socketPort".
class FakeDaemon {
 public:
  explicit FakeDaemon(const DaemonProject& project) : dir_(project.daemonDir()) {
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms(0755));
    lock_ = std::make_unique<pelorand::os::FileLock>((dir_ / "daemonLock").string());
    held_ = lock_->lock();
  }
  void writePort(int port, fs::perms mode = fs::perms(0644)) { writePortFile(std::to_string(port), mode); }
  void writePortFile(const std::string& text, fs::perms mode = fs::perms(0644)) {
    const fs::path file = dir_ / "socketPort";
    ASSERT_TRUE(pelorand::os::writeFile(file, text));
    fs::permissions(file, mode);
  }

 private:
  fs::path dir_;
  std::unique_ptr<pelorand::os::FileLock> lock_;
  std::unique_ptr<pelorand::os::Locked> held_;
};

// A listening socket on an ephemeral loopback port.
int listenOnLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) return -1;
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// The daemon client in this process, for a folder whose "daemonLock" the test holds: it only
// connects, so it never starts a daemon.
class ConnectingClient final : public ServerLauncher {
 public:
  explicit ConnectingClient(Options options = {}) : ServerLauncher(-1, -1, -1, {}, {}, options) {}

 protected:
  std::optional<pelorand::os::ChildProcess> initServer(const fs::path&, Locks&) override {
    throw std::logic_error("the test holds the daemon lock: nothing to start");
  }
  void preparedaemonDir(const fs::path&) override {}
};

// A port file that never parses ends the connection attempts once the window has passed, the
// last failure as the cause; with no window, after the one first try. The report is the one
// the launcher prints after "Vorn client failed with unknown exception".
TEST(DaemonClient, APortFileThatNeverParsesEndsAfterTheWindow) {
  DaemonProject project;
  FakeDaemon daemon(project);
  daemon.writePortFile("4000\n");
  ConnectingClient client({.connectWindow = std::chrono::milliseconds(0)});
  try {
    (void)client.launchConnectToServer(project.daemonDir());
    ADD_FAILURE() << "connected";
  } catch (...) {
    EXPECT_THAT(pelorand::util::describeFailure(std::current_exception()),
                AllOf(HasSubstr("std::runtime_error: Failed to connect to server\n"),
                      HasSubstr("Caused by: std::invalid_argument: The daemon port file "),
                      HasSubstr("holds no port number: \"4000\\n\"")));
  }
}

// Within the window a port file that does not parse is read again until it does: mended once
// the client has read it, it gives the connection, in the window of a real run.
TEST(DaemonClient, APortFileThatDoesNotParseYetIsReadAgainWithinTheWindow) {
  EXPECT_EQ(ServerLauncher::Options{}.connectWindow, std::chrono::seconds(10));
  DaemonProject project;
  FakeDaemon daemon(project);
  int port = 0;
  const int listener = listenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  daemon.writePortFile(std::to_string(port) + "\n");
  pelorand::os::OwnedFd reads(::inotify_init1(IN_CLOEXEC));
  ASSERT_GE(::inotify_add_watch(reads.get(), (project.daemonDir() / "socketPort").c_str(), IN_CLOSE_NOWRITE), 0);
  ConnectingClient client;
  auto connecting = std::async(std::launch::async, [&] { return client.launchConnectToServer(project.daemonDir()); });
  // The client has opened and closed the file it cannot parse; a minute only bounds a hang.
  pollfd read{reads.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&read, 1, 60'000), 1);
  daemon.writePort(port);
  try {
    EXPECT_EQ(connecting.get()->port(), port);
  } catch (...) {
    ADD_FAILURE() << pelorand::util::describeFailure(std::current_exception());
  }
  ::close(listener);
}

TEST(DaemonClient, RefusesAPortFileOrFolderOthersMayWrite) {
  DaemonProject project;
  FakeDaemon daemon(project);
  int port = 0;
  const int listener = listenOnLoopback(&port);
  ASSERT_GE(listener, 0);

  daemon.writePort(port, fs::perms(0646));
  VornRun r = runVorn({"exit", "0"}, project.path(), project.options());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("vorn::client::PeerCheckError: Refusing to use the daemon port file "
                               "out/vorn-daemon/socketPort: it is writable by others (mode 0646)\n"));

  daemon.writePort(port, fs::perms(0644));
  fs::permissions(project.daemonDir(), fs::perms(0757));
  r = runVorn({"exit", "0"}, project.path(), project.options());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Refusing to use the daemon folder "));
  EXPECT_THAT(r.err, HasSubstr("writable by others (mode 0757)"));
  ::close(listener);
}

// Where each user has a private group, umask 002 is the default and the daemon's
// "socketPort" is group-writable: the launcher still trusts it.
TEST(DaemonClient, WorksUnderUmask002) {
  DaemonProject project;
  const mode_t previous = ::umask(002);
  const VornRun first = runVorn({"exit", "0"}, project.path(), project.options());
  const VornRun second = runVorn({"exit", "3"}, project.path(), project.options());
  ::umask(previous);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(second.exitCode, 3) << second.err;
  EXPECT_THAT(first.err + second.err, Not(HasSubstr("Refusing")));
  const fs::perms mode = fs::status(project.daemonDir() / "socketPort").permissions();
  EXPECT_NE(mode & fs::perms::group_write, fs::perms::none) << "the daemon did not write under umask 002";
  EXPECT_EQ(project.daemonStarts(), 1);
}

TEST(DaemonClient, RefusesAPortHeldByAnotherUsersSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding a socket as another user needs root";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;

  int portPipe[2], holdPipe[2];
  ASSERT_EQ(::pipe2(portPipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(holdPipe, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on: the forked copy of a threaded process.
    ::close(holdPipe[1]);
    ::close(portPipe[0]);
    if (::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(2);
    int port = 0;
    if (listenOnLoopback(&port) < 0) ::_exit(3);
    if (::write(portPipe[1], &port, sizeof port) != sizeof port) ::_exit(4);
    char c;
    (void)::read(holdPipe[0], &c, 1);  // until the test closes its end
    ::_exit(0);
  }
  ::close(portPipe[1]);
  ::close(holdPipe[0]);
  int port = 0;
  ASSERT_EQ(::read(portPipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));

  DaemonProject project;
  FakeDaemon daemon(project);
  daemon.writePort(port);
  VornRun r = runVorn({"exit", "0"}, project.path(), project.options());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Refusing to connect to the daemon on 127.0.0.1:" + std::to_string(port) +
                               ": the socket listening there belongs to uid " + std::to_string(uid) +
                               ", not to the current user (uid 0)\n"));

  ::close(holdPipe[1]);
  ::close(portPipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vorn::client
