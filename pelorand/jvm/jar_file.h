// Reads a JAR (a zip archive) the way the index loader needs: opened once, its entry names
// first, then one chosen entry's bytes, up to a size limit.
//
//   auto jar = JarFile::open(path);
//   if (jar && has(jar->entryNames(), "index.json")) auto bytes = jar->read("index.json", limit);
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pelorand::jvm {

struct JarReadError {
  std::string message;
  bool tooLarge = false;  // the entry holds more than the limit
};

class JarFile {
 public:
  // Opens the file and reads the names of its entries; the error names the file. Every
  // later read goes through this one open file, whatever happens to the path meanwhile.
  [[nodiscard]] static std::expected<JarFile, std::string> open(const std::filesystem::path& jar);

  // The names of every entry, in archive order.
  const std::vector<std::string>& entryNames() const noexcept { return names_; }
  // The whole content of `entry`; an error when it is missing, unreadable or larger than
  // `limit` bytes (nothing beyond the limit is kept in memory).
  [[nodiscard]] std::expected<std::string, JarReadError> read(const std::string& entry, std::size_t limit) const;

 private:
  struct Descriptor;
  JarFile(std::filesystem::path path, std::shared_ptr<Descriptor> fd, std::vector<std::string> names)
      : path_(std::move(path)), fd_(std::move(fd)), names_(std::move(names)) {}

  std::filesystem::path path_;
  std::shared_ptr<Descriptor> fd_;
  std::vector<std::string> names_;
};

}  // namespace pelorand::jvm
