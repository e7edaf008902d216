/*
 * Reads go through one gate: the descriptor is opened without blocking, its kind and size are
 * checked with fstat, and only then is it read in chunks under a limit. Atomic writes fill and
 * close a temporary file, run the caller's hook, then rename it over the target, with a scope
 * guard that unlinks it unless the rename succeeded. The name pattern of fresh temporary files is
 * shared with the clean-up of leftovers, so the two must change together.
 */
#include "pelorand/os/file_io.h"

#include "pelorand/os/descriptor_io.h"
#include "pelorand/os/never_destroyed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>

namespace pelorand::os {
namespace {

[[nodiscard]] std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// Handles signals and short writes but not EAGAIN, since the files written here are opened without
// O_NONBLOCK.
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
  // An error_code points at its category and categories compare by address, so one lasting
  // instance must serve all callers.
  static const os::NeverDestroyed<Category> category;
  return *category;
}

std::expected<std::uintmax_t, std::error_code> regularFileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(lastError());
  // Tested before the general check, which would also match a folder and report it as notRegular.
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(FileError::notRegular));
  const int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK was needed only to get through open. The flag belongs to the open file description,
  // so duplicates of this descriptor lose it as well.
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return static_cast<std::uintmax_t>(st.st_size);
}

// Keeps only the error of regularFileSize, and so clears O_NONBLOCK like it.
std::error_code checkRegularFile(int fd) {
  const auto size = regularFileSize(fd);
  return size ? std::error_code() : size.error();
}

std::expected<std::string, std::error_code> readRegularFile(int fd, std::size_t limit) {
  const auto size = regularFileSize(fd);
  if (!size) return std::unexpected(size.error());
  // Refuses a file that is too large before reading any of it.
  if (*size > limit) return std::unexpected(make_error_code(FileError::tooLarge));
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(lastError());
    }
    if (n == 0) break;
    // The size check above is not enough: a /proc file reports 0 and a file may grow while being
    // read. Testing before the append keeps content within the limit; with 8192 held and a limit
    // of 10000, a chunk of 1809 is refused.
    if (content.size() + static_cast<std::size_t>(n) > limit) return std::unexpected(make_error_code(FileError::tooLarge));
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

std::expected<std::string, std::error_code> readFile(const std::filesystem::path& path, std::size_t limit) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its kind could
  // be checked.
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(lastError());
  return readRegularFile(fd.get(), limit);
}

namespace {

[[nodiscard]] std::unexpected<WriteError> failed(WriteError::Step step, std::error_code code) {
  return std::unexpected(WriteError{step, code});
}

// Writes and closes; a close interrupted by a signal has closed the file all the same.
[[nodiscard]] std::expected<void, WriteError> writeAndClose(OwnedFd& fd, std::string_view content) {
  // After a failed write the descriptor stays in fd, whose destructor closes it.
  if (auto ec = writeAll(fd.get(), content)) return failed(WriteError::Step::write, ec);
  if (auto ec = fd.close(); ec && ec != std::errc::interrupted) return failed(WriteError::Step::close, ec);
  return {};
}

struct Temporary {
  OwnedFd fd;
  std::filesystem::path path;
};

// A new temporary file beside `path` under a name nobody has, or the caller's own.
[[nodiscard]] std::expected<Temporary, WriteError> openTemporary(const std::filesystem::path& path,
                                                                 const AtomicWriteOptions& options) {
  if (!options.temporary.empty()) {
    // O_TRUNC without O_EXCL takes over a leftover file of this name and drops its old content.
    OwnedFd fd(::open(options.temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.mode));
    if (fd.get() < 0) return failed(WriteError::Step::open, lastError());
    return Temporary{std::move(fd), options.temporary};
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    // The result is 1 + 8 + 4 = 13 characters plus the terminator, so 16 are enough. Lower-case,
    // zero-padded digits are what isTemporaryName looks for.
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", randomU32());
    // The suffix goes on the full path, so "memo" becomes "memo.0012ab34.tmp" in the same folder;
    // rename cannot cross file systems.
    std::filesystem::path temp = path;
    temp += suffix;
    OwnedFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode));
    if (fd.get() >= 0) return Temporary{std::move(fd), std::move(temp)};
    // O_EXCL makes a taken name fail with EEXIST, which is worth another number. Other errors,
    // such as a missing folder, would only repeat.
    if (errno != EEXIST) return failed(WriteError::Step::open, lastError());
  }
  return failed(WriteError::Step::open, std::make_error_code(std::errc::file_exists));
}

}  // namespace

std::expected<void, WriteError> writeFile(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return failed(WriteError::Step::open, lastError());
  return writeAndClose(fd, content);
}

std::expected<void, WriteError> writeFileAtomically(const std::filesystem::path& path, std::string_view content,
                                                    const AtomicWriteOptions& options) {
  auto temp = openTemporary(path, options);
  if (!temp) return std::unexpected(temp.error());
  // Removed on every way out but the rename, a throwing hook included.
  struct RemoveUnlessRenamed {
    // Refers to the path inside temp, which is declared earlier and therefore outlives this guard.
    // The path must not be moved from before the guard has run.
    const std::filesystem::path& temp;
    bool renamed = false;
    ~RemoveUnlessRenamed() {
      if (!renamed) ::unlink(temp.c_str());
    }
  } cleanup{temp->path};
  // Closing comes before the hook, so no later write can alter the modification time the hook
  // sets.
  if (auto written = writeAndClose(temp->fd, content); !written) return written;
  if (options.beforeRename) options.beforeRename(temp->path);
  // The error is read from errno before the guard's unlink runs and can change it.
  if (::rename(temp->path.c_str(), path.c_str()) != 0) return failed(WriteError::Step::rename, lastError());
  cleanup.renamed = true;
  return {};
}

namespace {

// "<name>.<8 hex digits>.tmp", the names writeFileAtomically gives its temporary files.
bool isTemporaryName(std::string_view name) {
  constexpr std::string_view suffix = ".tmp";
  // The shortest match has 14 characters, such as "a.0123abcd.tmp", where the digits start at
  // index 2 and the dot is at 1. This check keeps both index calculations below from going under
  // zero.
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
    // is_regular_file follows links, so a link to a regular file has to be ruled out separately.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const auto modified = fs::last_write_time(entry.path(), ec);
    // A file that vanished since it was listed sets ec and is passed over. The comparison is
    // strict: a file exactly `age` old stays.
    if (!ec && now - modified > age) fs::remove(entry.path(), ec);
  }
}

unsigned randomU32() {
  // One engine per thread needs no lock and asks the entropy source only on the thread's first
  // call.
  static thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<unsigned>(engine());
}

}  // namespace pelorand::os
