// A TCP connection to a port of the loopback address 127.0.0.1. The descriptor is
// close-on-exec, so daemon children never inherit it.
#pragma once

#include <cstdint>

#include "pelorand/os/descriptor_io.h"

namespace vorn::client {

class LoopbackSocket {
 public:
  // Connects to 127.0.0.1:`port`, waiting for the connect to finish. Throws
  // std::system_error naming the address when it fails (for example when nobody listens).
  static LoopbackSocket connect(int port);

  LoopbackSocket(LoopbackSocket&& other) noexcept = default;
  LoopbackSocket& operator=(LoopbackSocket&& other) noexcept = default;

  int fd() const { return fd_.get(); }
  int port() const { return port_; }
  // Ends both directions at once: a reader sees the end of the stream and a writer fails,
  // while the descriptor stays valid for whoever still holds it.
  void shutdown();

 private:
  LoopbackSocket(int fd, int port) : fd_(fd), port_(port) {}
  pelorand::os::OwnedFd fd_;
  int port_ = 0;
};

}  // namespace vorn::client
