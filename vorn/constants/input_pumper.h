// The input pump: copies the launcher's standard input to the daemon connection, unframed,
// for as long as the run lasts. It never closes or half-closes the connection.
#pragma once

#include <atomic>
#include <functional>

#include "vorn/constants/runnable.h"

namespace vorn::constants {

class InputPumper : public Runnable {
 public:
  using Descriptor = std::function<int()>;

  // `src0` and `dest0` yield the descriptor to read and the connection (a socket) to write;
  // each is called once, when the pump starts, and is kept as long as the pump lives, so a
  // callback may hold what keeps its descriptor open. With `checkAvailable` the pump reads
  // only when the input reports octets readable without blocking. Until it does, the pump
  // waits: for a pipe, terminal or socket to turn readable, for ever on the null device (it
  // never holds octets), and a millisecond at a time on an input that has reached its end or
  // is a regular file (either may yet get more); a stop ends every wait at once.
  InputPumper(Descriptor src0, Descriptor dest0, bool checkAvailable);
  ~InputPumper() override;
  InputPumper(const InputPumper&) = delete;
  InputPumper& operator=(const InputPumper&) = delete;

  // Runs until the end of the input, a failed write or stop(). Throws std::runtime_error
  // (wrapping the cause) when the input cannot be queried.
  void run() override;

  bool running() const { return running_.load(); }
  // Whether the pump has come to look at its input by the clock (a regular file, or an input
  // found readable yet empty) rather than read what it cannot report; for tests.
  bool looksByTheClock() const { return byTheClock_.load(); }
  // Asks the pump to end before its next read: the run it served is over, and input read
  // from now on belongs to the next one. A waiting pump wakes at once.
  void stop();

 private:
  std::atomic<bool> running_{true};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> byTheClock_{false};
  Descriptor src0_, dest0_;
  bool checkAvailable_;
  int wake_ = -1;  // an event descriptor that stop() signals
};

}  // namespace vorn::constants
