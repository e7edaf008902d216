/*
 * Relays octets from a descriptor to a socket in a loop that one thread runs while another may
 * stop it. Each turn asks, if so configured, how much is readable, waits when there is nothing,
 * and otherwise reads once and sends the whole block. The stop flag and the wake descriptor work
 * together: the flag ends the loop, the descriptor gets a sleeping pump to look at the flag.
 */
#include "vorn/constants/input_pumper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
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
constexpr int kPauseMillis = 1;

enum class InputKind { Pollable, NullDevice, RegularFile };

// A failed fstat counts as pollable; an unusable descriptor then shows up when the pump queries or
// reads it.
InputKind kindOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return InputKind::Pollable;
  if (S_ISREG(st.st_mode)) return InputKind::RegularFile;
  if (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) return InputKind::NullDevice;
  return InputKind::Pollable;
}

}  // namespace

InputPumper::InputPumper(Descriptor src0, Descriptor dest0, bool checkAvailable)
    : src0_(std::move(src0)),
      dest0_(std::move(dest0)),
      checkAvailable_(checkAvailable),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

InputPumper::~InputPumper() {
  if (wake_ >= 0) ::close(wake_);
}

void InputPumper::stop() {
  // The flag is set before the wake-up, so the pump that wakes finds it; nothing drains the
  // counter, so later waits return at once too.
  stopRequested_.store(true);
  if (wake_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }
}

// Waits until the input may hold octets or `wake` is signalled (see the header).
static void waitForInput(int wake, int src, InputKind kind, bool& readyButEmpty, std::atomic<bool>& byTheClock) {
  pollfd fds[2] = {{wake, POLLIN, 0}, {src, POLLIN, 0}};
  if (wake < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMillis));
  } else if (kind == InputKind::NullDevice) {
    // Only the first entry, the wake descriptor, is polled, because the null device would always
    // report readable.
    while (::poll(fds, 1, -1) < 0 && errno == EINTR) {
    }
  } else if (kind == InputKind::RegularFile || readyButEmpty) {
    // Poll calls a regular file readable even at its end, so waiting for that would return at once
    // and spin.
    byTheClock.store(true);
    while (::poll(fds, 1, kPauseMillis) < 0 && errno == EINTR) {
    }
  } else {
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    // Readable yet empty (a writer gone, a terminal's end of input): from now on look again
    // by the clock rather than turn round on it.
    if (fds[1].revents != 0) readyButEmpty = true;
  }
}

void InputPumper::run() {
  std::vector<char> buffer(kBuffer);
  const int src = src0_();
  const int dest = dest0_();
  const InputKind kind = kindOf(src);
  bool readyButEmpty = false;
  while (running_.load() && !stopRequested_.load()) {
    if (checkAvailable_) {
      auto available = bytesAvailable(src);
      if (!available) {
        try {
          // Thrown only to be caught: throw_with_nested wraps the exception being handled.
          throw std::system_error(available.error(), "Cannot ask the standard input how much it holds");
        } catch (...) {
          std::throw_with_nested(std::runtime_error("The input pump failed"));
        }
      }
      if (*available == 0) {
        waitForInput(wake_, src, kind, readyButEmpty, byTheClock_);
        continue;
      }
      // The wait sets this flag whenever the input turns readable; octets found here allow a
      // blocking wait again.
      readyButEmpty = false;
    }
    ssize_t n = ::read(src, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waitForInput(wake_, src, kind, readyButEmpty, byTheClock_);  // nothing there yet on a non-blocking input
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
