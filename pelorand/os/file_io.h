// Whole-file reads and writes for the launcher's small files. Every descriptor is opened
// close-on-exec, so JVM children never inherit one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace pelorand::os {

// Failures of reading a file by name beyond those the system reports.
enum class FileError {
  notRegular = 1,  // a FIFO, a device or a socket: opening or reading it could block for ever
  tooLarge,        // more than the reader's limit
};
const std::error_category& fileErrorCategory();
inline std::error_code make_error_code(FileError e) { return {static_cast<int>(e), fileErrorCategory()}; }

// The most a whole-file read takes in.
inline constexpr std::size_t maxReadBytes = std::size_t{16} << 20;

// The whole content of a regular file (a symbolic link to one is followed). The file is opened
// without blocking and checked on its descriptor, so nothing can swap it in between: a folder
// gives std::errc::is_a_directory, any other kind FileError::notRegular, and a file holding
// more than `limit` bytes FileError::tooLarge (also for /proc files, which report no size).
[[nodiscard]] std::expected<std::string, std::error_code> readFile(const std::filesystem::path& path,
                                                                   std::size_t limit = maxReadBytes);

// The same checks and read on a descriptor opened with O_NONBLOCK; clears O_NONBLOCK.
[[nodiscard]] std::error_code checkRegularFile(int fd);
// The same checks, giving the size the file reports from the same look at it (0 for the
// kernel's own files, which report none), for a reader that sizes its read by it.
[[nodiscard]] std::expected<std::uintmax_t, std::error_code> regularFileSize(int fd);
[[nodiscard]] std::expected<std::string, std::error_code> readRegularFile(int fd, std::size_t limit = maxReadBytes);

// A failed write: the step that failed, for messages that name it, and the system's error.
struct WriteError {
  enum class Step { open, write, close, rename };
  Step step;
  std::error_code code;
  friend bool operator==(const WriteError&, const WriteError&) = default;
};

// Creates or truncates `path` and writes `content`. A file it creates gets `mode` less the
// process's umask; an existing one keeps its mode.
[[nodiscard]] std::expected<void, WriteError> writeFile(const std::filesystem::path& path, std::string_view content,
                                                        mode_t mode = 0666);

// How writeFileAtomically writes.
struct AtomicWriteOptions {
  // The temporary file, created or truncated: for a caller that alone writes this name (under
  // a lock of its own), so one that a killed writer left behind is reused. Empty: a fresh
  // "<name>.<8 hex digits>.tmp" beside the target, never an existing file.
  std::filesystem::path temporary = {};
  // The mode of the temporary file (and so of the target), less the umask.
  mode_t mode = 0666;
  // Runs on the written and closed temporary file just before the rename (to set its
  // modification time, say). What it throws passes through, the temporary file removed.
  std::function<void(const std::filesystem::path& temporary)> beforeRename = {};
};

// Writes `content` to a temporary file beside `path` and renames it into place, so a
// concurrent reader sees either the old or the new content, never a part. The temporary
// file is removed when anything fails.
[[nodiscard]] std::expected<void, WriteError> writeFileAtomically(const std::filesystem::path& path,
                                                                  std::string_view content,
                                                                  const AtomicWriteOptions& options = {});

// Removes what writeFileAtomically leaves behind when its writer is killed between write and
// rename: regular files of `folder` named "<name>.<8 hex digits>.tmp" and last modified more
// than `age` ago (a younger one may belong to a write under way). Failures are ignored.
void removeLeftoverTemporaryFiles(const std::filesystem::path& folder, std::chrono::seconds age);

// A random 32-bit number for unique temporary names: a per-thread generator seeded once from
// the system's entropy source. Unpredictable enough to avoid collisions, not for secrets.
unsigned randomU32();

}  // namespace pelorand::os

template <>
struct std::is_error_code_enum<pelorand::os::FileError> : std::true_type {};
