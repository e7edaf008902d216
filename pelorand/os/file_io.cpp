#include "pelorand/os/file_io.h"

#include "pelorand/os/descriptor_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

namespace pelorand::os {
namespace {

[[nodiscard]] std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

[[nodiscard]] std::error_code writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

const std::error_category& fileErrorCategory() {
  struct Category : std::error_category {
    const char* name() const noexcept override { return "pelorand.file"; }
    std::string message(int value) const override {
      switch (static_cast<FileError>(value)) {
        case FileError::notRegular: return "not a regular file";
        case FileError::tooLarge: return "larger than 16 MiB, not read";
      }
      return "unknown file error";
    }
  };
  // Never destroyed: work still running on pool threads may read it while the process exits.
  static const Category& category = *new Category();
  return category;
}

std::error_code checkRegularFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return lastError();
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(st.st_mode)) return FileError::notRegular;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {};
}

std::expected<std::string, std::error_code> readRegularFile(int fd, std::size_t limit) {
  if (auto ec = checkRegularFile(fd)) return std::unexpected(ec);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > limit) {
    return std::unexpected(make_error_code(FileError::tooLarge));
  }
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(lastError());
    }
    if (n == 0) break;
    if (content.size() + static_cast<std::size_t>(n) > limit) return std::unexpected(make_error_code(FileError::tooLarge));
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

std::expected<std::string, std::error_code> readFile(const std::filesystem::path& path, std::size_t limit) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(lastError());
  return readRegularFile(fd.get(), limit);
}

std::expected<void, std::error_code> writeFile(const std::filesystem::path& path, std::string_view content) {
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(lastError());
  if (auto ec = writeAll(fd.get(), content)) return std::unexpected(ec);
  if (auto ec = fd.close()) return std::unexpected(ec);
  return {};
}

[[nodiscard]] std::expected<void, std::error_code> writeFileAtomically(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", randomU32());
    temp = path;
    temp += suffix;
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return std::unexpected(lastError());
  }
  if (raw < 0) return std::unexpected(std::make_error_code(std::errc::file_exists));
  OwnedFd fd(raw);
  std::error_code ec = writeAll(fd.get(), content);
  if (!ec) ec = fd.close();
  if (!ec && ::rename(temp.c_str(), path.c_str()) != 0) ec = lastError();
  if (ec) {
    ::unlink(temp.c_str());
    return std::unexpected(ec);
  }
  return {};
}

namespace {

// "<name>.<8 hex digits>.tmp", the names writeFileAtomically gives its temporary files.
bool isTemporaryName(std::string_view name) {
  constexpr std::string_view suffix = ".tmp";
  if (name.size() < 1 + 1 + 8 + suffix.size() || !name.ends_with(suffix)) return false;
  const std::string_view hex = name.substr(name.size() - suffix.size() - 8, 8);
  const bool allHex = std::all_of(hex.begin(), hex.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  return allHex && name[name.size() - suffix.size() - 9] == '.';
}

}  // namespace

void removeLeftoverTemporaryFiles(const std::filesystem::path& folder, std::chrono::seconds age) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (!isTemporaryName(entry.path().filename().string())) continue;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const auto modified = fs::last_write_time(entry.path(), ec);
    if (!ec && now - modified > age) fs::remove(entry.path(), ec);
  }
}

unsigned randomU32() {
  static thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<unsigned>(engine());
}

}  // namespace pelorand::os
