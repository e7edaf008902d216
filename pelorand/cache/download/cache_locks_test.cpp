/*
 * Checks the URL table, the per-file lock loop and the line for the structure lock with real
 * threads, real files and a Java process. A second LockFileHandle plays the other process, since
 * an open-file-description lock belongs to the open file and conflicts even within one process.
 * Bodies and callbacks leave traces in flags and counters, which the tests compare once the
 * threads are joined or the call has returned.
 */
#include "pelorand/cache/download/cache_locks.h"

#include "pelorand/cache/download/cache_test_support.h"

#include "pelorand/os/child_process.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelorand::cache {
namespace {

using testing_support::spec;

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
  // The explicit int is needed: a lambda that just throws returns void, and an optional of void
  // does not compile.
  EXPECT_THROW(CacheLocks::withUrlLock("http://h/A", []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_FALSE(CacheLocks::urlHeld("http://h/A"));
  EXPECT_EQ(CacheLocks::withUrlLock("http://h/A", [] { return 3; }), 3);
}

TEST(CacheLocks, TheLockFileIsCreatedUsedAndRemoved) {
  testing_support::TempDir dir;
  fs::path file = dir / "deep/er/a.jar";
  // The folders deep/er do not exist yet; lockLoop makes them along with the lock file.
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

// Whether the cache's structure lock file is there and write-locked by somebody.
bool structureLockHeld(const fs::path& root) {
  const int fd = ::open((root / ".structure.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  // A read lock conflicts with a write lock alone. When nothing conflicts the kernel sets l_type
  // to F_UNLCK, otherwise it describes the lock in the way, so F_WRLCK means somebody holds it,
  // this process included.
  const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_WRLCK;
  ::close(fd);
  return held;
}

// Threads that want turns at once line up: every body runs alone under the lock, in its
// caller's order, and each caller gets its own result or exception, whoever took the turn.
TEST(CacheLocks, StructureTurnsOfManyThreadsRunOneAtATimeEachWithItsOwnOutcome) {
  testing_support::TempDir dir;
  constexpr int threads = 8, turns = 40;
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0}, unlocked{0};
  std::mutex logMutex;
  std::vector<std::pair<int, int>> log;
  std::vector<int> wrong(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < turns; ++i) {
        auto body = [&]() -> int {
          if (inside.exchange(true)) ++overlaps;
          if (!structureLockHeld(dir.path())) ++unlocked;
          {
            std::lock_guard lock(logMutex);
            log.emplace_back(t, i);
          }
          // Cleared before the throw; otherwise the next turn would count as an overlap.
          inside = false;
          // Turns 3, 10, 17, 24, 31 and 38 fail, after they are logged, so the log still holds 8 *
          // 40 = 320 entries.
          if (i % 7 == 3) throw std::runtime_error("turn " + std::to_string(t) + "/" + std::to_string(i));
          return t * 1000 + i;
        };
        try {
          // A normal return is wrong too when the turn should have thrown. Turn 5 of thread 2 must
          // give 2005; no two turns share a number, so a result handed to the wrong caller shows.
          if (CacheLocks::withStructureLock(dir.path(), body) != t * 1000 + i || i % 7 == 3) ++wrong[t];
        } catch (const std::runtime_error& e) {
          if (i % 7 != 3 || e.what() != "turn " + std::to_string(t) + "/" + std::to_string(i)) ++wrong[t];
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(unlocked, 0);
  EXPECT_EQ(wrong, std::vector<int>(threads, 0));
  ASSERT_EQ(log.size(), static_cast<std::size_t>(threads * turns));
  // Threads may interleave freely, but each asks for its next turn after the last one ended, so
  // its own numbers must come as 0, 1, 2 and so on.
  std::vector<int> next(threads, 0);
  for (const auto& [t, i] : log) EXPECT_EQ(i, next[t]++) << "thread " << t;
  EXPECT_FALSE(fs::exists(dir / ".structure.lock"));
}

TEST(CacheLocks, AStructureLockThatCannotBeTakenIsAnIoFailure) {
  testing_support::TempDir dir;
  // A path below a regular file: no folder or lock file can be made there, whatever rights the
  // user has.
  const fs::path root = dir.write("file", "") / "root";
  bool ran = false;
  try {
    CacheLocks::withStructureLock(root, [&] { ran = true; });
    ADD_FAILURE() << "no failure";
  } catch (const IoFailure& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot take the structure lock of " + root.string() + ": ")) << e.what();
  }
  EXPECT_FALSE(ran);
}

// Many threads after a lock that cannot be taken: whoever serves the line, each caller gets
// the failure for its own turn, and no body runs.
TEST(CacheLocks, AStructureLockThatCannotBeTakenFailsEveryTurnOfEveryThread) {
  testing_support::TempDir dir;
  const fs::path root = dir.write("file", "") / "root";
  constexpr int threads = 6, turns = 10;
  std::atomic<int> ran{0}, failed{0}, other{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < turns; ++i) {
        try {
          // A failed lock fails the turn at the head of the line and no other, so the 60 turns
          // take 60 attempts.
          CacheLocks::withStructureLock(root, [&] { ++ran; });
          ++other;
        } catch (const IoFailure& e) {
          (std::string(e.what()).starts_with("Cannot take the structure lock of " + root.string() + ": ") ? failed : other)++;
        } catch (...) {
          ++other;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(failed, threads * turns);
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
                                        // Two empty answers keep the loop going and the third ends
                                        // it, so the body is not reached.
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
  // The loop's first try finds the lock held and runs the callback, which deletes the file. The
  // second try then locks the old, nameless file, stillNamed() says no, and the loop opens a new
  // one and runs the body there, once.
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

// On Linux a JVM's file locks are fcntl record locks owned by the process; the kernel checks them
// against open-file-description locks, so the two kinds exclude each other.
TEST(CacheLocks, LocksOfAJavaPeerAndOursExcludeEachOther) {
  if (::access("/usr/bin/java", X_OK) != 0) GTEST_SKIP() << "no java";
  testing_support::TempDir dir;
  fs::path file = dir / "a.jar";
  fs::path lockPath = paths::CachePath::lockFile(file);
  {
    // Ours held: the JVM finds the file busy.
    LockFileHandle ours(lockPath);
    // The end of this block closes the handle; were it still open, the second peer could not take
    // the lock.
    ASSERT_EQ(ours.tryLock(), LockFileHandle::Outcome::Locked);
    auto peer = os::ChildProcess::start(spec({"java", javaPeer(), "try", lockPath.string()}));
    EXPECT_EQ(peer.readAllStdout(), "busy\n");
    peer.waitFor();
  }
  // The JVM's held: we wait until it lets go.
  auto peer = os::ChildProcess::start(spec({"java", javaPeer(), "hold", lockPath.string()}, true));
  std::string line;
  // Reads byte by byte up to the newline, so that polling starts when the peer has the lock. A
  // read of 0 means it ended.
  for (char c = 0; c != '\n';) {
    ASSERT_EQ(::read(peer.stdoutPipe(), &c, 1), 1) << "the peer ended before locking";
    line += c;
  }
  ASSERT_EQ(line, "locked\n");
  int polls = 0;
  int r = CacheLocks::withLockOr<int>(dir.path(), file, kRetry, [&] { return 9; }, [&]() -> std::optional<int> {
    // Closing the peer's input lets it release the lock. That takes time, so the number of polls
    // afterwards is open and the check below is a lower bound.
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
