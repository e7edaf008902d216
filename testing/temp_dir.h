// A folder under the system temporary directory that lives as long as the object,
// for tests that need real files, locks and processes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  // Creates a fresh, empty folder whose name starts with `prefix`.
  explicit TempDir(std::string_view prefix = "vorn-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  // Writes `content` to `rel` (creating parent folders) and returns the full path.
  std::filesystem::path write(const std::filesystem::path& rel, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file; throws std::runtime_error naming the path when it cannot.
std::string readFile(const std::filesystem::path& path);

}  // namespace testing_support
