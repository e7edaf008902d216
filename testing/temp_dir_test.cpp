/*
 * Checks that nested files can be written and read back, that the folder vanishes with its object,
 * and that a failed read names the path.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace testing_support {
namespace {

TEST(TempDir, WritesNestedFilesAndRemovesEverythingOnDestruction) {
  // Declared outside the block because the path is checked after `dir` is destroyed.
  std::filesystem::path kept;
  {
    TempDir dir("vorn-tempdir");
    kept = dir.path();
    auto file = dir.write("a/b/c.txt", "hello");
    EXPECT_EQ(readFile(file), "hello");
    EXPECT_TRUE(std::filesystem::is_directory(kept));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDir, ReadingAMissingFileNamesThePath) {
  TempDir dir;
  try {
    readFile(dir / "nope");
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("nope"), std::string::npos);
  }
}

}  // namespace
}  // namespace testing_support
