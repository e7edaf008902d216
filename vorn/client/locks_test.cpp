#include "vorn/client/locks.h"

#include <signal.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "pelorand/os/file_lock.h"
#include "testing/temp_dir.h"
#include "vorn/client/daemon_test_support.h"

namespace vorn::client {
namespace {

namespace fs = std::filesystem;
using pelorand::os::FileLock;

TEST(Locks, OpensBothFilesAndClosingLeavesThemOnDisk) {
  testing_support::TempDir dir("locks");
  {
    Locks locks = Locks::files(dir.path().string());
    auto held = locks.launcherLock().lock();
    EXPECT_TRUE(locks.daemonLock().probe());
    pelorand::os::FileLock other((dir / "launcherLock").string());
    // The second lock object sees the file as taken although both belong to this process.
    EXPECT_FALSE(other.probe());
    held->release();
    locks.close();
    EXPECT_TRUE(other.probe());
  }
  EXPECT_TRUE(fs::exists(dir / "launcherLock"));
  EXPECT_TRUE(fs::exists(dir / "daemonLock"));
  EXPECT_EQ(fs::file_size(dir / "daemonLock"), 0u);
}

// The daemon takes its lock with a JVM FileChannel lock, a record lock of the fcntl kind.
TEST(FileLock, SeesTheLockOfAJvm) {
  testing_support::DaemonProject project;
  pelorand::os::ChildProcess daemon = testing_support::startStandinDaemon(project.daemonDir());
  ASSERT_TRUE(testing_support::waitForFile(project.daemonDir() / "socketPort"));  // written after the lock is taken
  pelorand::os::FileLock lock((project.daemonDir() / "daemonLock").string());
  EXPECT_FALSE(lock.probe());
  ::kill(daemon.pid(), SIGKILL);
  // The kernel drops a process's record locks when it exits, so the probe has to wait for that.
  daemon.waitFor();
  EXPECT_TRUE(lock.probe());
}

}  // namespace
}  // namespace vorn::client
