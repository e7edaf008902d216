// Reads a JAR (a zip archive) the way the index loader needs: the entry names first, then
// one chosen entry's bytes, up to a size limit.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace pelorand::jvm {

struct JarReadError {
  std::string message;
  bool tooLarge = false;  // the entry holds more than the limit
};

class JarFile {
 public:
  // The names of every entry, in archive order; the error names the file.
  [[nodiscard]] static std::expected<std::vector<std::string>, std::string> entryNames(
      const std::filesystem::path& jar);
  // The whole content of `entry`; an error when it is missing, unreadable or larger than
  // `limit` bytes (nothing beyond the limit is kept in memory).
  [[nodiscard]] static std::expected<std::string, JarReadError> read(const std::filesystem::path& jar,
                                                                   const std::string& entry, std::size_t limit);
};

}  // namespace pelorand::jvm
