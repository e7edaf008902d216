#include "pelorand/os/file_lock.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(granted.load());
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
