// The daemon client in this process, against the stand-in daemon started by the test's own
// initServer.
#include "vorn/client/server_launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vorn/client/daemon_test_support.h"
#include "pelorand/os/file_lock.h"
#include "pelorand/os/descriptor_io.h"
#include "pelorand/os/file_io.h"

namespace vorn::client {
namespace {

namespace fs = std::filesystem;

class StandinLauncher final : public ServerLauncher {
 public:
  StandinLauncher(int in, int out, int err, std::vector<std::string> args, std::int32_t forceFailureMillis = -1)
      : ServerLauncher(in, out, err, {{"ONLY", "this"}}, std::move(args),
                       {.forceFailureForTestingMillis = forceFailureMillis}) {}
  int initCalls = 0, prepareCalls = 0;
  bool failInit = false;
  std::map<std::string, std::string> daemonEnv;

 protected:
  std::optional<pelorand::os::ChildProcess> initServer(const fs::path& daemonDir, Locks&) override {
    ++initCalls;
    if (failInit) throw std::runtime_error("no java here");
    return testing_support::startStandinDaemon(daemonDir, daemonEnv);
  }
  void preparedaemonDir(const fs::path& daemonDir) override {
    ++prepareCalls;
    EXPECT_TRUE(fs::is_directory(daemonDir));
  }
};

// Standard streams of one client: a pipe for input, files for the outputs.
class ClientRun : public ::testing::Test {
 protected:
  ClientRun() : io_("server-launcher-io") {
    EXPECT_EQ(::pipe2(input_, O_CLOEXEC), 0);
    out_ = ::open((io_ / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    err_ = ::open((io_ / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  }
  ~ClientRun() override {
    for (int fd : {input_[0], input_[1], out_, err_}) ::close(fd);
  }
  std::string out() const { return pelorand::os::readFile(io_ / "out").value_or("?"); }
  std::string err() const { return pelorand::os::readFile(io_ / "err").value_or("?"); }

  testing_support::DaemonProject project;
  testing_support::TempDir io_;
  int input_[2]{-1, -1};
  int out_ = -1, err_ = -1;
};

TEST_F(ClientRun, StartsADaemonOnceAndRelaysTheRun) {
  ASSERT_FALSE(pelorand::os::writeFully(input_[1], "hello"));
  StandinLauncher echo(input_[0], out_, err_, {"echo", "5"});
  ServerLauncher::Result r = echo.run(project.daemonDir(), "/opt/jdk");
  EXPECT_EQ(r.daemonDir, project.daemonDir());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(out(), "hello");
  EXPECT_EQ(echo.initCalls, 1);
  EXPECT_EQ(echo.prepareCalls, 1);

  // The daemon is alive now: the next client only connects.
  StandinLauncher exit6(input_[0], out_, err_, {"exit", "6"});
  EXPECT_EQ(exit6.run(project.daemonDir(), std::nullopt).exitCode, 6);
  EXPECT_EQ(exit6.initCalls, 0);
  EXPECT_EQ(project.daemonStarts(), 1);
}

TEST_F(ClientRun, AnAliveDaemonIsUsedAsItIs) {
  pelorand::os::ChildProcess daemon = testing_support::startStandinDaemon(project.daemonDir());
  ASSERT_TRUE(testing_support::waitForFile(project.daemonDir() / "socketPort"));
  StandinLauncher client(input_[0], out_, err_, {"handshake"});
  EXPECT_EQ(client.run(project.daemonDir(), "/opt/jé").exitCode, 0);
  EXPECT_EQ(client.initCalls, 0);

  // The Java home and the environment of the client object, as given.
  const std::string handshake = testing_support::readFile(project.daemonDir() / "handshake.bin");
  const std::string javaHome = std::string("\0\0\0\x08/opt/j\xC3\xA9", 12);
  const std::string env = std::string("\0\0\0\x01\0\0\0\x04ONLY\0\0\0\x04this", 20);
  EXPECT_NE(handshake.find(javaHome), std::string::npos);
  EXPECT_NE(handshake.find(env), std::string::npos);
}

TEST_F(ClientRun, AFailureInjectionClosesTheConnectionAndPropagates) {
  StandinLauncher client(input_[0], out_, err_, {"echo", "5"}, 20);
  try {
    client.run(project.daemonDir(), std::nullopt);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Force failure for testing: " + project.daemonDir().string());
  }
  // The daemon, still waiting for five octets of input, sees the connection end.
  for (int i = 0; i < 6000 && project.logLines("io-failure").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(project.logLines("io-failure"), ::testing::SizeIs(1));
}

TEST_F(ClientRun, AFailingStartReleasesTheLauncherLock) {
  StandinLauncher client(input_[0], out_, err_, {"exit", "0"});
  client.failInit = true;
  EXPECT_THROW(client.run(project.daemonDir(), std::nullopt), std::runtime_error);
  pelorand::os::FileLock launcherLock((project.daemonDir() / "launcherLock").string());
  EXPECT_TRUE(launcherLock.probe());
}

// A daemon that dies before it is ready is a failure the caller sees, not the end of the
// process: the report is written, the launcher lock given up.
TEST_F(ClientRun, ADeadDaemonIsReportedAndThrown) {
  StandinLauncher client(input_[0], out_, err_, {"exit", "0"});
  client.daemonEnv = {{"VORN_STANDIN_DAEMON", "die"}, {"VORN_STANDIN_STDERR", "boom\n"}};
  EXPECT_THROW(client.run(project.daemonDir(), std::nullopt), DaemonExitedError);
  EXPECT_EQ(err(), "Vorn daemon exited unexpectedly!\nNo daemon stdout\n\nDaemon stderr:\n\nboom\n");
  pelorand::os::FileLock launcherLock((project.daemonDir() / "launcherLock").string());
  EXPECT_TRUE(launcherLock.probe());
}

}  // namespace
}  // namespace vorn::client
