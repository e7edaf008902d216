/*
 * One template drives both write loops: it repeats the system call it is handed until the buffer
 * is empty, starts over after a signal and sleeps in poll while a non-blocking descriptor is full.
 * Counting readable octets asks FIONREAD first and falls back to file size minus position. Errors
 * come from errno, so each is picked up before another call can overwrite it.
 */
#include "pelorand/os/descriptor_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pelorand::os {
namespace {

[[nodiscard]] std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// Waits until a non-blocking descriptor that answered EAGAIN takes data again.
void waitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  // The wait has no time limit. A hangup or an error ends it too, and the next write then reports
  // the cause.
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

template <class WriteSome>
[[nodiscard]] std::error_code writeAll(int fd, std::string_view data, WriteSome writeSome) {
  while (!data.empty()) {
    ssize_t n = writeSome(data);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitWritable(fd);
        continue;
      }
      return lastError();
    }
    // After a short write the rest goes round again: with 10 octets and n = 4, the last 6 remain.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

[[nodiscard]] std::error_code writeFully(int fd, std::string_view data) {
  return writeAll(fd, data, [fd](std::string_view d) { return ::write(fd, d.data(), d.size()); });
}

[[nodiscard]] std::error_code sendFully(int fd, std::string_view data) {
  return writeAll(fd, data, [fd](std::string_view d) { return ::send(fd, d.data(), d.size(), MSG_NOSIGNAL); });
}

[[nodiscard]] std::expected<std::size_t, std::error_code> bytesAvailable(int fd) {
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) == 0) return count > 0 ? static_cast<std::size_t>(count) : 0;
  // Kept now because fstat and lseek may overwrite errno, and the final return still needs this
  // one.
  const std::error_code ioctlError = lastError();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(lastError());
  if (S_ISREG(st.st_mode)) {
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0) return std::unexpected(lastError());
    // A position beyond the end gives 0; the bare subtraction would be negative and turn into a
    // huge size_t. Size 100 at position 30 gives 70.
    return st.st_size > pos ? static_cast<std::size_t>(st.st_size - pos) : 0;
  }
  // Devices such as /dev/null have no count to give.
  if (ioctlError == std::errc::inappropriate_io_control_operation || ioctlError == std::errc::invalid_argument) return 0;
  return std::unexpected(ioctlError);
}

int aboveStandardStreams(int fd) {
  if (fd < 0) return -1;
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // close may change errno, while the caller needs the reason the duplicate failed.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

}  // namespace pelorand::os
