#include "pelorand/cache/download/cache_locks.h"

#include "pelorand/cache/download/cache_test_support.h"

#include "pelorand/os/child_process.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace pelorand::cache {
namespace {

using test::spec;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const Retry kRetry(5, 10ms, 2.0);

TEST(CacheLocks, OneThreadPerUrlAndTheEntryGoesWhateverHappens) {
  std::atomic<int> inside{0};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    CacheLocks::withUrlLock("http://h/A", [&] {
      inside = 1;
      while (!release) std::this_thread::sleep_for(1ms);
      return 0;
    });
  });
  while (inside == 0) std::this_thread::sleep_for(1ms);
  bool ran = false;
  EXPECT_EQ(CacheLocks::withUrlLock("http://h/A", [&] { ran = true; return 1; }), std::nullopt);
  EXPECT_FALSE(ran);
  // Letter case makes another entry.
  EXPECT_EQ(CacheLocks::withUrlLock("http://h/a", [] { return 2; }), 2);
  release = true;
  holder.join();
  EXPECT_FALSE(CacheLocks::urlHeld("http://h/A"));
  EXPECT_THROW(CacheLocks::withUrlLock("http://h/A", []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_FALSE(CacheLocks::urlHeld("http://h/A"));
  EXPECT_EQ(CacheLocks::withUrlLock("http://h/A", [] { return 3; }), 3);
}

TEST(CacheLocks, TheLockFileIsCreatedUsedAndRemoved) {
  testing_support::TempDir dir;
  fs::path file = dir / "deep/er/a.jar";
  int r = CacheLocks::withLockOr<int>(dir.path(), file, kRetry, [&] {
    EXPECT_TRUE(fs::exists(dir / "deep/er/a.jar.lock"));
    return 7;
  }, []() -> std::optional<int> { ADD_FAILURE() << "nobody else holds it"; return 0; });
  EXPECT_EQ(r, 7);
  EXPECT_FALSE(fs::exists(dir / "deep/er/a.jar.lock"));
  EXPECT_THROW(CacheLocks::withLockOr<int>(dir.path(), file, kRetry, []() -> int { throw std::runtime_error("body"); },
                                           []() -> std::optional<int> { return 0; }),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(dir / "deep/er/a.jar.lock"));
}

TEST(CacheLocks, AnotherHolderMakesUsWaitAndItsAnswerEndsTheWait) {
  testing_support::TempDir dir;
  fs::path file = dir / "a.jar";
  LockFileHandle other(paths::CachePath::lockFile(file));  // another handle counts as another holder
  ASSERT_EQ(other.tryLock(), LockFileHandle::Outcome::Locked);
  int polls = 0;
  bool ran = false;
  int r = CacheLocks::withLockOr<int>(dir.path(), file, kRetry, [&] { ran = true; return 1; },
                                      [&]() -> std::optional<int> {
                                        if (++polls < 3) return std::nullopt;
                                        return 42;
                                      });
  EXPECT_EQ(r, 42);
  EXPECT_EQ(polls, 3);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(fs::exists(paths::CachePath::lockFile(file)));  // a waiter leaves it in place
}

TEST(CacheLocks, ALockOnAFileTheHolderDeletedIsNotTrusted) {
  testing_support::TempDir dir;
  fs::path file = dir / "a.jar";
  fs::path lockPath = paths::CachePath::lockFile(file);
  auto holder = std::make_unique<LockFileHandle>(lockPath);
  ASSERT_EQ(holder->tryLock(), LockFileHandle::Outcome::Locked);
  int bodies = 0;
  int r = CacheLocks::withLockOr<int>(dir.path(), file, kRetry, [&] {
    ++bodies;
    EXPECT_TRUE(fs::exists(lockPath));
    return 5;
  }, [&]() -> std::optional<int> {
    // The holder finishes as it does: unlock, close, delete. Our handle names the old file.
    if (holder) {
      holder->unlock();
      holder.reset();
      fs::remove(lockPath);
    }
    return std::nullopt;
  });
  EXPECT_EQ(r, 5);
  EXPECT_EQ(bodies, 1);
  EXPECT_FALSE(fs::exists(lockPath));
}

std::string javaPeer() { return std::string(VORN_TESTDATA) + "/LockPeer.java"; }

TEST(CacheLocks, LocksOfAJavaPeerAndOursExcludeEachOther) {
  if (::access("/usr/bin/java", X_OK) != 0) GTEST_SKIP() << "no java";
  testing_support::TempDir dir;
  fs::path file = dir / "a.jar";
  fs::path lockPath = paths::CachePath::lockFile(file);
  {
    // Ours held: the JVM finds the file busy.
    LockFileHandle ours(lockPath);
    ASSERT_EQ(ours.tryLock(), LockFileHandle::Outcome::Locked);
    auto peer = os::ChildProcess::start(spec({"java", javaPeer(), "try", lockPath.string()}));
    EXPECT_EQ(peer.readAllStdout(), "busy\n");
    peer.waitFor();
  }
  // The JVM's held: we wait until it lets go.
  auto peer = os::ChildProcess::start(spec({"java", javaPeer(), "hold", lockPath.string()}, true));
  std::string line;
  for (char c = 0; c != '\n';) {
    ASSERT_EQ(::read(peer.stdoutPipe(), &c, 1), 1) << "the peer ended before locking";
    line += c;
  }
  ASSERT_EQ(line, "locked\n");
  int polls = 0;
  int r = CacheLocks::withLockOr<int>(dir.path(), file, kRetry, [&] { return 9; }, [&]() -> std::optional<int> {
    if (++polls == 2) peer.closeStdin();
    std::this_thread::sleep_for(5ms);
    return std::nullopt;
  });
  EXPECT_EQ(r, 9);
  EXPECT_GE(polls, 2);
  EXPECT_EQ(peer.waitFor(), 0);
}

}  // namespace
}  // namespace pelorand::cache
