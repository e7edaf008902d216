#include "pelorand/os/file_io.h"

#include "pelorand/os/descriptor_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

[[nodiscard]] std::expected<std::string, std::error_code> readFile(const std::filesystem::path& path) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(lastError());
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(lastError());
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

[[nodiscard]] std::expected<void, std::error_code> writeFile(const std::filesystem::path& path, std::string_view content) {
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

unsigned randomU32() {
  static thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<unsigned>(engine());
}

}  // namespace pelorand::os
