#include "pelorand/os/file_io.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelorand::os
