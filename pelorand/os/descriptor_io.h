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

namespace pelorand::os {

// Owns one descriptor and closes it on every path out of a scope; moving hands the
// descriptor over and leaves -1 behind.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor, if any, and takes `fd`.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
  }
  // Closes now, reporting the failure that a deferred close would hide.
  [[nodiscard]] std::error_code close() {
    int fd = release();
    if (fd < 0) return {};
    return ::close(fd) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
  }

 private:
  int fd_ = -1;
};

// Writes all of `data`, retrying after interruptions, short writes and a full non-blocking
// descriptor.
[[nodiscard]] std::error_code writeFully(int fd, std::string_view data);

// The same for a socket, where a vanished peer gives EPIPE, never SIGPIPE.
[[nodiscard]] std::error_code sendFully(int fd, std::string_view data);

// How many octets `fd` can deliver without blocking: the kernel's count for pipes, sockets,
// terminals and regular files, and 0 for other kinds that cannot say. Fails only when the
// descriptor itself is unusable.
[[nodiscard]] std::expected<std::size_t, std::error_code> bytesAvailable(int fd);

// Returns a close-on-exec duplicate of `fd` numbered 3 or above and closes `fd`, when `fd`
// is one of 0, 1 and 2 (possible when the launcher was started with a standard stream
// closed); otherwise returns `fd`. A negative `fd`, or a failed duplicate, gives -1.
int aboveStandardStreams(int fd);

}  // namespace pelorand::os
