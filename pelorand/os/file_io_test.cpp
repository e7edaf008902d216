#include "pelorand/os/file_io.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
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
  EXPECT_EQ(entries, 1u);
}

TEST(FileIo, FailuresAreReported) {
  testing_support::TempDir dir;
  EXPECT_EQ(readFile(dir / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(readFile(dir.path()).error(), std::errc::is_a_directory);
  EXPECT_FALSE(writeFile(dir / "no/such/folder/file", "x"));
  EXPECT_FALSE(writeFileAtomically(dir / "no/such/folder/file", "x"));
  ASSERT_TRUE(writeFile(dir / "f", "abc"));
  ASSERT_TRUE(writeFile(dir / "f", "d"));
  EXPECT_EQ(readFile(dir / "f").value(), "d");
}

// Only regular files are read, so a FIFO or a device named where a file is expected can
// neither block the reader nor feed it without end.
TEST(FileIo, ReadsOnlyRegularFilesAndStopsAtTheLimit) {
  testing_support::TempDir dir;
  const auto regular = dir.write("regular", "content");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::filesystem::create_symlink(regular, dir / "link");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::truncate(dir.write("sparse", "").c_str(), 17 << 20), 0);

  struct Case {
    const char* name;
    std::filesystem::path path;
    std::size_t limit;
    std::error_code error;  // none: read
  };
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

}  // namespace
}  // namespace pelorand::os
