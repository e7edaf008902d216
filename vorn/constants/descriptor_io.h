// Low-level helpers on raw descriptors shared by the pumps, the daemon client and child
// processes: writing a whole buffer, asking how much can be read without blocking, and
// keeping new descriptors off the standard stream numbers.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <expected>
#include <string_view>
#include <system_error>

namespace vorn::constants {

// Owns one descriptor and closes it on every path out of a scope.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the failure that a deferred close would hide.
  std::error_code close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
  }

 private:
  int fd_;
};

// Writes all of `data`, retrying after interruptions, short writes and a full non-blocking
// descriptor.
std::error_code writeFully(int fd, std::string_view data);

// The same for a socket, where a vanished peer gives EPIPE, never SIGPIPE.
std::error_code sendFully(int fd, std::string_view data);

// How many octets `fd` can deliver without blocking: the kernel's count for pipes, sockets,
// terminals and regular files, and 0 for other kinds that cannot say. Fails only when the
// descriptor itself is unusable.
std::expected<std::size_t, std::error_code> bytesAvailable(int fd);

// Returns a close-on-exec duplicate of `fd` numbered 3 or above and closes `fd`, when `fd`
// is one of 0, 1 and 2 (possible when the launcher was started with a standard stream
// closed); otherwise returns `fd`. A negative `fd`, or a failed duplicate, gives -1.
int aboveStandardStreams(int fd);

}  // namespace vorn::constants
