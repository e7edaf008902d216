// Clock: the current time for time-to-live decisions, in milliseconds since the epoch. The
// system clock serves everywhere; tests pass a fixed or stepping one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::cache {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t millis() const = 0;
  virtual std::string toString() const = 0;

  // The shared system clock.
  static std::shared_ptr<const Clock> system();
};

class SystemClock final : public Clock {
 public:
  std::int64_t millis() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::string toString() const override { return "SystemClock[UTC]"; }
};

inline std::shared_ptr<const Clock> Clock::system() {
  static const os::NeverDestroyed<std::shared_ptr<const Clock>> clock(std::make_shared<SystemClock>());
  return *clock;
}

}  // namespace pelorand::cache
