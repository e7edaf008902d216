#include "pelorand/os/file_lock.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pelorand/os/child_process.h"
#include "testing/temp_dir.h"

namespace pelorand::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FileLock, TwoHandlesOfOneFileConflictEvenInOneProcess) {
  testing_support::TempDir dir("file-lock");
  const std::string path = (dir / "lock").string();
  FileLock a(path), b(path);
  EXPECT_TRUE(fs::exists(path));

  EXPECT_TRUE(b.probe());
  EXPECT_TRUE(a.probe());  // the probe gave its lock up at once
  std::unique_ptr<Locked> held = a.lock();
  EXPECT_FALSE(b.probe());
  held->close();
  EXPECT_TRUE(b.probe());

  {
    std::unique_ptr<Locked> scoped = a.lock();
    EXPECT_FALSE(b.probe());
  }
  EXPECT_TRUE(b.probe());  // destruction released it

  held = a.lock();
  a.close();  // closing the file gives the lock up as well
  EXPECT_TRUE(b.probe());
  held->release();  // and a later release is harmless
}

// A lock shared with a child through an inherited descriptor stays held until the child is
// gone too, though this side closed its own file.
TEST(FileLock, TryLockAndALockSharedWithAChild) {
  testing_support::TempDir dir("file-lock");
  const std::string path = (dir / "lock").string();
  FileLock a(path), b(path);
  std::unique_ptr<Locked> held = a.tryLock();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(b.tryLock(), nullptr);
  ChildSpec spec;
  spec.command = {"cat"};
  spec.in = Stdio::pipe();
  spec.inheritedFds = {a.descriptor()};
  ChildProcess child = ChildProcess::start(spec);
  held.reset();  // gives up the lock of the shared open file: only the holder's own close counts
  EXPECT_NE(b.tryLock(), nullptr);

  held = a.tryLock();
  ChildProcess sharing = ChildProcess::start(spec);
  a.close();
  EXPECT_EQ(b.tryLock(), nullptr) << "the child still holds the shared lock";
  sharing.closeStdin();
  EXPECT_EQ(sharing.waitFor(), 0);
  child.closeStdin();
  EXPECT_EQ(child.waitFor(), 0);
  EXPECT_NE(b.tryLock(), nullptr);
}

// Whether the kernel holds a lock request on `path` waiting for another's lock to go: it lists
// such a request in /proc/locks, marked "->", under the file's device and inode.
bool aRequestWaitsOn(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    bool waits = false, here = false;
    for (std::string field; fields >> field;) {
      waits = waits || field == "->";
      here = here || field == file;
    }
    if (waits && here) return true;
  }
  return false;
}

TEST(FileLock, LockWaitsForTheHolder) {
  testing_support::TempDir dir("file-lock");
  const std::string path = (dir / "lock").string();
  FileLock a(path), b(path);
  std::unique_ptr<Locked> held = a.lock();
  std::atomic<bool> granted{false};
  std::thread waiter([&] {
    auto mine = b.lock();
    granted = true;
  });
  // Either the waiter's request shows as waiting in the kernel, or a lock() that does not
  // wait returns first; a minute only bounds a hang.
  bool decided = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; !decided && std::chrono::steady_clock::now() < end;) {
    decided = granted.load() || aRequestWaitsOn(path);
    if (!decided) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(decided);
  EXPECT_FALSE(granted.load()) << "granted while the holder held it";
  held->release();
  waiter.join();
  EXPECT_TRUE(granted.load());
}

TEST(FileLock, OpeningFailureNamesThePath) {
  testing_support::TempDir dir("file-lock");
  const std::string path = (dir / "missing" / "lock").string();
  try {
    FileLock lock(path);
    FAIL() << "opened";
  } catch (const std::system_error& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("Cannot open the lock file " + path));
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
}

}  // namespace
}  // namespace pelorand::os
