// The structure lock against real files, threads and child processes.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "pelorand/paths/cache_path.h"
#include "testing/temp_dir.h"

namespace pelorand::paths {
namespace {
namespace fs = std::filesystem;

// The 1 ms first delay keeps the tests that use up their attempts short.
StructureLockSettings quick(int count, bool throwing = false) {
  StructureLockSettings s;
  s.maxAttemptCount = count;
  s.initialRetryDelayMs = 1;
  s.throwExceptions = throwing;
  return s;
}

// The root and its parent do not exist beforehand, so taking the lock has to create them. The file
// must be there while the task runs and gone afterwards, and the task's 42 comes back as the
// value.
TEST(StructureLock, RunsTaskAndRemovesLockFile) {
  testing_support::TempDir tmp("structure-lock");
  const fs::path root = tmp / "new/root";
  auto got = CachePath::withStructureLock(root, [&] {
    EXPECT_TRUE(fs::exists(root / ".structure.lock"));
    return 42;
  });
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 42);
  EXPECT_FALSE(fs::exists(root / ".structure.lock"));
}

// The task's exception leaves the call as its own type instead of becoming an error value. A
// single run shows that it is not taken for a failure to get the lock.
TEST(StructureLock, TaskFailurePassesUnchangedWithoutRetry) {
  testing_support::TempDir tmp("structure-lock");
  int runs = 0;
  EXPECT_THROW(
      {
        auto r = CachePath::withStructureLock(tmp.path(), [&]() -> int {
          ++runs;
          throw std::invalid_argument("boom");
        });
        (void)r;
      },
      std::invalid_argument);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(fs::exists(tmp / ".structure.lock"));
}

TEST(StructureLock, UnopenableLockFile) {
  testing_support::TempDir tmp("structure-lock");
  // A folder under the lock's name makes opening it as a file fail on every attempt.
  fs::create_directory(tmp / ".structure.lock");
  int runs = 0;
  auto retried = CachePath::withStructureLock(tmp.path(), [&] { ++runs; }, quick(5));
  ASSERT_FALSE(retried.has_value());
  EXPECT_TRUE(retried.error().retryable);
  EXPECT_EQ(retried.error().code, std::errc::is_a_directory);
  EXPECT_NE(retried.error().message().find(".structure.lock"), std::string::npos);
  // With `throwExceptions` set the failure still comes back as an error value, but no longer
  // marked retryable. `runs` stays 0 over both calls, as the task must not run without the lock.
  auto thrown = CachePath::withStructureLock(tmp.path(), [&] { ++runs; }, quick(5, true));
  ASSERT_FALSE(thrown.has_value());
  EXPECT_FALSE(thrown.error().retryable);
  EXPECT_EQ(runs, 0);
}

TEST(StructureLock, SymlinkIsNotFollowed) {
  testing_support::TempDir tmp("structure-lock");
  tmp.write("target", "keep");
  fs::create_symlink(tmp / "target", tmp / ".structure.lock");
  auto got = CachePath::withStructureLock(tmp.path(), [] {}, quick(2));
  ASSERT_FALSE(got.has_value());
  // Unchanged text shows that the lock file was not opened for writing through the link.
  EXPECT_EQ(testing_support::readFile(tmp / "target"), "keep");
}

TEST(StructureLock, RootThatCannotBeMadeIsNotRetried) {
  testing_support::TempDir tmp("structure-lock");
  tmp.write("file", "");
  // The parent of this root is a plain file.
  auto got = CachePath::withStructureLock(tmp / "file/root", [] {}, quick(5));
  ASSERT_FALSE(got.has_value());
  EXPECT_FALSE(got.error().retryable);
}

TEST(StructureLock, SecondNameOfHeldLockFailsAtOnce) {
  testing_support::TempDir tmp("structure-lock");
  std::optional<bool> innerRetryable;
  auto outer = CachePath::withStructureLock(tmp.path(), [&] {
    // The outer task holds the lock until `join` returns, so the inner call cannot succeed by
    // waiting; `quick(1)` gives it one attempt. The added "." spells the same folder differently,
    // which must still count as the same lock.
    std::thread other([&] {
      auto inner = CachePath::withStructureLock(tmp.path() / ".", [] {}, quick(1));
      // Stays empty if the inner call wrongly gets the lock, and the assertion below then fails.
      innerRetryable = inner ? std::nullopt : std::optional<bool>(inner.error().retryable);
    });
    other.join();
  });
  ASSERT_TRUE(outer.has_value());
  ASSERT_TRUE(innerRetryable.has_value());
  EXPECT_TRUE(*innerRetryable);
}

// A missing or unreadable file reads as 0.
int readCounter(const fs::path& file) {
  std::ifstream in(file);
  int v = 0;
  in >> v;
  return v;
}

TEST(StructureLock, ExcludesThreadsAndProcesses) {
  testing_support::TempDir tmp("structure-lock");
  const fs::path root = tmp / "root";
  const fs::path counter = tmp / "counter";
  { std::ofstream(counter) << 0; }
  auto bump = [&] {
    auto r = CachePath::withStructureLock(root, [&] {
      // Reading and writing back are separate steps, so only the lock prevents lost counts: two
      // holders that both read 7 would both write 8.
      const int v = readCounter(counter);
      std::ofstream(counter, std::ios::trunc) << v + 1;
    });
    return r.has_value();
  };
  constexpr int processes = 8, rounds = 300;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit status and leaves by `_exit`, so it neither runs the rest
    // of the test nor destroys `tmp`, which the parent still uses.
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < rounds; ++i) failures += bump() ? 0 : 1;
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 8 processes of 300 rounds give 2400; the 4 threads of 50 rounds below bring it to 2600.
  EXPECT_EQ(readCounter(counter), processes * rounds);
  EXPECT_FALSE(fs::exists(root / ".structure.lock"));

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(bump());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(readCounter(counter), processes * rounds + 200);
}

}  // namespace
}  // namespace pelorand::paths
