#include "vorn/constants/input_pumper.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "pelorand/os/descriptor_io.h"

namespace vorn::constants {

using pelorand::os::bytesAvailable;
using pelorand::os::sendFully;
namespace {

constexpr std::size_t kBuffer = 1024;

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

InputPumper::InputPumper(Descriptor src0, Descriptor dest0, bool checkAvailable)
    : src0_(std::move(src0)), dest0_(std::move(dest0)), checkAvailable_(checkAvailable) {}

void InputPumper::run() {
  std::vector<char> buffer(kBuffer);
  const int src = src0_();
  const int dest = dest0_();
  while (running_.load() && !stopRequested_.load()) {
    if (checkAvailable_) {
      auto available = bytesAvailable(src);
      if (!available) {
        try {
          throw std::system_error(available.error(), "Cannot ask the standard input how much it holds");
        } catch (...) {
          std::throw_with_nested(std::runtime_error("The input pump failed"));
        }
      }
      if (*available == 0) {
        pause();
        continue;
      }
    }
    ssize_t n = ::read(src, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pause();  // nothing there yet on a non-blocking input
      continue;
    }
    // The end of the input, or a read failure counted as one.
    if (n <= 0) {
      running_.store(false);
    } else if (sendFully(dest, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      running_.store(false);
    }
  }
}

}  // namespace vorn::constants
