// The terminal size kept for the progress bars: measured on first use and again after each
// window-size change, so a frame normally costs no system call. The WINCH handler only bumps
// a counter (a signal handler may take no lock); a lookup that sees the counter moved since
// its measurement measures again.
//
//   int columns = ConsoleDim::get().width();
#pragma once

#include "pelorand/cache/loggers/terminal/terminal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pelorand::cache::internal {

struct SigWinch {
  // Installs, once per process, the WINCH handler that bumps `count()` (with SA_RESTART; a
  // handler found in place is still called after ours). False when the platform refuses it.
  static bool install();
  // How many window-size changes arrived since the handler was installed.
  static std::uint64_t count();
};

class ConsoleDim {
 public:
  using Measure = std::function<Dims()>;
  using Setup = std::function<bool()>;

  // The process-wide instance: measures with Terminal::consoleDims.
  static ConsoleDim& get();

  explicit ConsoleDim(Measure measure, Setup setup = &SigWinch::install)
      : measure_(std::move(measure)), setup_(std::move(setup)) {}

  std::int32_t width() { return dims().width; }
  Dims dims();

 private:
  static std::uint64_t pack(Dims d) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(d.width)) << 32) |
           static_cast<std::uint32_t>(d.height);
  }
  static Dims unpack(std::uint64_t v) {
    return Dims{static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 32)),
                static_cast<std::int32_t>(static_cast<std::uint32_t>(v))};
  }

  Measure measure_;
  Setup setup_;
  std::mutex lock_;
  bool initialized_ = false;
  std::atomic<std::uint64_t> dims_{0};
  // The signal count at the measurement plus one; 0 while nothing is cached.
  std::atomic<std::uint64_t> measuredAt_{0};
};

}  // namespace pelorand::cache::internal
