#include "vorn/client/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "pelorand/os/descriptor_io.h"

namespace vorn::client {
namespace {

// A connect interrupted by a signal goes on in the background; wait for its outcome.
int finishInterruptedConnect(int fd) {
  // Calling connect again would fail with EALREADY, so this polls, without a time limit, until the
  // socket turns writable or fails.
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  // SO_ERROR holds the outcome of the connect: 0 for success, else an errno value such as
  // ECONNREFUSED.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

LoopbackSocket LoopbackSocket::connect(int port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  // Checked before the cast to 16 bits below, which would turn 65536 into port 0.
  if (port < 0 || port > 65535) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "Port out of range: " + address);
  }
  int fd = pelorand::os::aboveStandardStreams(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot create a socket for " + address);
  // Owns the descriptor from here on, so the throw below needs no close of its own.
  LoopbackSocket socket(fd, port);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    error = errno == EINTR ? finishInterruptedConnect(fd) : errno;
  }
  if (error != 0) throw std::system_error(error, std::generic_category(), "Cannot connect to " + address);
  return socket;
}

void LoopbackSocket::shutdown() {
  if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace vorn::client
