/*
 * Runs the whole-file reads and writes against real files in a temporary folder that is new for
 * each test or case. Results are checked through the file system itself: content, permission bits,
 * modification times and the list of names left in the folder, which shows up a forgotten
 * temporary file. Where the atomic write can take either a fresh temporary name or one given by
 * the caller, the tests go through both, because the two are opened by different code.
 */
#include "pelorand/os/file_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <functional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace pelorand::os {
namespace {

TEST(FileIo, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  testing_support::TempDir dir;
  auto target = dir.write("memo", "old content");
  ASSERT_TRUE(writeFileAtomically(target, "new"));
  EXPECT_EQ(readFile(target).value(), "new");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Only the target may remain; a leftover temporary file would make it 2.
  EXPECT_EQ(entries, 1u);
}

TEST(FileIo, FailuresAreReported) {
  testing_support::TempDir dir;
  EXPECT_EQ(readFile(dir / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(readFile(dir.path()).error(), std::errc::is_a_directory);
  EXPECT_FALSE(writeFile(dir / "no/such/folder/file", "x"));
  EXPECT_FALSE(writeFileAtomically(dir / "no/such/folder/file", "x"));
  ASSERT_TRUE(writeFile(dir / "f", "abc"));
  // The second write is shorter on purpose: without truncation the file would read "dbc".
  ASSERT_TRUE(writeFile(dir / "f", "d"));
  EXPECT_EQ(readFile(dir / "f").value(), "d");
}

// Only regular files are read, so a FIFO or a device named where a file is expected can
// neither block the reader nor feed it without end.
TEST(FileIo, ReadsOnlyRegularFilesAndStopsAtTheLimit) {
  testing_support::TempDir dir;
  const auto regular = dir.write("regular", "content");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // This device never reaches an end, so a reader that accepted it would stop only at its limit.
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::filesystem::create_symlink(regular, dir / "link");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "socket").string();
  // sun_path is a fixed array and the copy below includes the terminator, so the length must be
  // strictly smaller.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Binding creates the socket's entry in the folder; no listener is needed for the open to be
  // refused.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Extending an empty file gives it a size of 17 MiB, above the 16 MiB default, without writing
  // the data.
  ASSERT_EQ(::truncate(dir.write("sparse", "").c_str(), 17 << 20), 0);

  struct Case {
    const char* name;
    std::filesystem::path path;
    std::size_t limit;
    std::error_code error;  // none: read
  };
  // "content" has 7 octets, so limit 7 reads it and limit 6 refuses it by its reported size. The
  // socket's error comes from open itself, before the check for a regular file is reached.
  // /proc/self/status reports size 0, so its small limit can only be caught by the running total
  // in the read loop.
  const std::vector<Case> cases = {
      {"regular file", regular, maxReadBytes, {}},
      {"link to a regular file", dir / "link", maxReadBytes, {}},
      {"regular file at the limit", regular, 7, {}},
      {"regular file over the limit", regular, 6, FileError::tooLarge},
      {"file over 16 MiB", dir / "sparse", maxReadBytes, FileError::tooLarge},
      {"FIFO without a writer", dir / "fifo", maxReadBytes, FileError::notRegular},
      {"link to a device", dir / "zero", maxReadBytes, FileError::notRegular},
      {"socket", dir / "socket", maxReadBytes, std::make_error_code(std::errc::no_such_device_or_address)},
      {"folder", dir.path(), maxReadBytes, std::make_error_code(std::errc::is_a_directory)},
      {"proc file larger than the limit", "/proc/self/status", 16, FileError::tooLarge},
      {"proc file", "/proc/self/status", maxReadBytes, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = readFile(c.path, c.limit);
    // An error_code without a value marks a case that must be read.
    if (!c.error) {
      ASSERT_TRUE(content.has_value()) << content.error().message();
      EXPECT_FALSE(content->empty());
    } else {
      ASSERT_FALSE(content.has_value());
      EXPECT_EQ(content.error(), c.error) << content.error().message();
    }
  }
  EXPECT_EQ(std::error_code(FileError::notRegular).message(), "not a regular file");
  ::close(sock);
}

// The names in a folder, sorted.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order; sorting lets callers compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

mode_t permissionsOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Drops the file type bits and keeps the permissions with the set-id and sticky bits.
  return st.st_mode & 07777;
}

// Sets the process's umask for one scope.
struct ScopedUmask {
  // umask can only be read by setting it, so the constructor does both in one call. The mask
  // belongs to the whole process, hence the restore in the destructor, which also runs when an
  // ASSERT returns early.
  mode_t previous;
  explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous); }
};

// Runs each way of creating a file under each pair of umask and mode. The atomic writes show that
// the target takes the mode of the temporary file renamed onto it.
TEST(FileIo, CreatedFilesGetTheModeLessTheUmask) {
  using Write = std::function<std::expected<void, WriteError>(const std::filesystem::path&, mode_t)>;
  const std::vector<std::pair<const char*, Write>> writers = {
      {"writeFile", [](const std::filesystem::path& p, mode_t mode) { return writeFile(p, "x", mode); }},
      {"atomic, fresh temporary",
       [](const std::filesystem::path& p, mode_t mode) { return writeFileAtomically(p, "x", {.mode = mode}); }},
      {"atomic, given temporary",
       [](const std::filesystem::path& p, mode_t mode) {
         auto temp = p;
         temp += ".part";
         return writeFileAtomically(p, "x", {.temporary = temp, .mode = mode});
       }},
  };
  struct Case {
    mode_t umask;
    mode_t mode;
    mode_t expected;
  };
  // The expected mode is the requested one with the umask's bits cleared: 0666 under 022 gives
  // 0644, and 0644 under 077 gives 0600. The zero umasks show that the mode itself arrives
  // unchanged.
  const std::vector<Case> cases = {{0, 0666, 0666}, {0, 0644, 0644}, {0, 0600, 0600},
                                   {022, 0666, 0644}, {022, 0644, 0644}, {077, 0644, 0600}};
  for (const auto& [name, write] : writers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " umask " + std::to_string(c.umask) + " mode " + std::to_string(c.mode));
      testing_support::TempDir dir;
      {
        // The folder is created before the mask applies, and the mask is lifted again before the
        // results are examined.
        ScopedUmask mask(c.umask);
        ASSERT_TRUE(write(dir / "f", c.mode));
      }
      EXPECT_EQ(permissionsOf(dir / "f"), c.expected);
      // The name "f" alone means that the temporary file, fresh or given, was renamed and not
      // copied.
      EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"f"});
    }
  }
  // Left out, the mode is 0666 less the umask; an existing file keeps its own.
  testing_support::TempDir dir;
  // Stays in force to the end of the test, so the default 0666 comes out as 0644 below.
  ScopedUmask mask(022);
  ASSERT_TRUE(writeFile(dir / "default", "x"));
  ASSERT_TRUE(writeFileAtomically(dir / "atomic", "x"));
  EXPECT_EQ(permissionsOf(dir / "default"), 0644u);
  EXPECT_EQ(permissionsOf(dir / "atomic"), 0644u);
  ASSERT_EQ(::chmod((dir / "default").c_str(), 0600), 0);
  // open uses its mode only when it creates the file, so the 0666 here leaves the 0600 set by
  // chmod in place.
  ASSERT_TRUE(writeFile(dir / "default", "y", 0666));
  EXPECT_EQ(permissionsOf(dir / "default"), 0600u);
}

// The hook sees the whole content in the temporary file while the target still holds the
// old one, and what it does to the temporary file is what lands in place.
TEST(FileIo, AtomicWriteRunsItsHookOnTheTemporaryFileBeforeTheRename) {
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "given temporary" : "fresh temporary");
    testing_support::TempDir dir;
    const auto target = dir.write("side", "old");
    const auto givenTemp = dir / ".side.part";
    // The old text is longer than the new, so a missing truncation would leave its tail behind
    // "new content".
    if (given) dir.write(".side.part", "left behind by a killed writer, longer than the content");
    std::vector<std::filesystem::path> seen;
    // A whole number of seconds, so a file system that stores no fractions still returns the same
    // time.
    const auto date = std::filesystem::file_time_type(std::chrono::seconds(1'500'000'000));
    auto written = writeFileAtomically(target, "new content",
                                       {.temporary = given ? givenTemp : std::filesystem::path(),
                                        .beforeRename = [&](const std::filesystem::path& temp) {
                                          // Recording the path shows afterwards that the hook ran
                                          // exactly once and on which file.
                                          seen.push_back(temp);
                                          EXPECT_EQ(readFile(temp).value(), "new content");
                                          EXPECT_EQ(readFile(target).value(), "old");
                                          std::filesystem::last_write_time(temp, date);
                                        }});
    ASSERT_TRUE(written);
    ASSERT_EQ(seen.size(), 1u);
    // The temporary file has to lie beside the target for the rename to work.
    EXPECT_EQ(seen[0].parent_path(), dir.path());
    if (given) {
      EXPECT_EQ(seen[0], givenTemp);
    }
    EXPECT_EQ(readFile(target).value(), "new content");
    // The rename moves the file itself, so the time set by the hook arrives with it.
    EXPECT_EQ(std::filesystem::last_write_time(target), date);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"side"});
  }
}

// Makes the write fail at three points, in the hook, at the rename and at the open, and checks
// what is left in the folder after the first two.
TEST(FileIo, AtomicWriteFailuresLeaveNoTemporaryFile) {
  // A type of its own, so that no other exception can satisfy the EXPECT_THROW below.
  struct Boom : std::runtime_error {
    Boom() : std::runtime_error("hook failed") {}
  };
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "given temporary" : "fresh temporary");
    testing_support::TempDir dir;
    const auto temp = given ? dir / ".side.part" : std::filesystem::path();

    // A throwing hook: its exception passes through, and neither file is there.
    EXPECT_THROW((void)writeFileAtomically(dir / "side", "content",
                                           {.temporary = temp, .beforeRename = [](const std::filesystem::path&) {
                                              throw Boom();
                                            }}),
                 Boom);
    // The hook runs before the rename, so the target was never created, and unwinding removed the
    // temporary file.
    EXPECT_TRUE(entriesOf(dir.path()).empty());

    // A rename that fails (onto a folder that is not empty) names its step.
    dir.write("folder/inside", "");
    // An empty `temp` asks for a fresh name; otherwise the given file is named after this target.
    // Writing and closing succeed, so the rename is the first step that can fail.
    auto onFolder = writeFileAtomically(dir / "folder", "content", {.temporary = given ? dir / ".folder.part" : temp});
    ASSERT_FALSE(onFolder);
    EXPECT_EQ(onFolder.error().step, WriteError::Step::rename);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"folder"});

    // So does an open in a missing folder.
    auto missing = writeFileAtomically(dir / "no/such/file", "content", {.temporary = given ? dir / "no/such/.file.part" : temp});
    ASSERT_FALSE(missing);
    // Compares step and error code together. With a fresh name the missing folder also ends the
    // search at once, since only a taken name leads to another attempt.
    EXPECT_EQ(missing.error(), (WriteError{WriteError::Step::open, std::make_error_code(std::errc::no_such_file_or_directory)}));
  }
  testing_support::TempDir dir;
  // The plain write reports the same step and code as the atomic one.
  auto plain = writeFile(dir / "no/such/file", "x");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), (WriteError{WriteError::Step::open, std::make_error_code(std::errc::no_such_file_or_directory)}));
}

}  // namespace
}  // namespace pelorand::os
