#include "pelorand/cache/download/retry.h"

#include "pelorand/cache/base/duration.h"
#include "pelorand/os/never_destroyed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

namespace pelorand::cache {

namespace {

// `llround` of a finite value inside the 64-bit range, computed here: the maths library
// would be loaded by every process start for this one call. Values of 2^52 and beyond are
// whole already; below that the truncation and the remaining fraction are exact.
std::int64_t roundedHalfAway(double x) {
  const auto truncated = static_cast<std::int64_t>(x);
  if (!(std::fabs(x) < 4503599627370496.0)) return truncated;
  const double fraction = x - static_cast<double>(truncated);
  if (fraction >= 0.5) return truncated + 1;
  if (fraction <= -0.5) return truncated - 1;
  return truncated;
}

}  // namespace

std::chrono::nanoseconds Retry::ceiling() const {
  return std::max<std::chrono::nanoseconds>(std::chrono::seconds(1), initialDelay_);
}

std::chrono::nanoseconds Retry::nextDelay(std::chrono::nanoseconds delay) const {
  double product = static_cast<double>(delay.count()) * delayMultiplier_;
  if (!std::isfinite(product)) return std::min(delay, ceiling());
  const double limit = static_cast<double>(ceiling().count());
  if (product >= limit) return ceiling();
  if (product <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
    return std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::min());
  }
  return std::chrono::nanoseconds(roundedHalfAway(product));
}

void Retry::pause(std::chrono::nanoseconds delay, const Sleeper& sleep) const {
  if (delay.count() < 0) throw std::invalid_argument("negative retry pause: " + std::to_string(delay.count()) + " ns");
  sleep(std::chrono::duration_cast<std::chrono::milliseconds>(std::min(delay, ceiling())));
}

const Retry::Sleeper& Retry::realSleep() {
  static const os::NeverDestroyed<Sleeper> sleeper(
      [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
  return *sleeper;
}

std::string Retry::delayText(std::chrono::nanoseconds delay) { return Duration::finite(delay).toString(); }

std::int32_t Retry::multiplierHash(double multiplier) {
  std::int64_t bits = 0;
  static_assert(sizeof bits == sizeof multiplier);
  std::memcpy(&bits, &multiplier, sizeof bits);
  return static_cast<std::int32_t>(bits ^ (bits >> 32));
}

std::string Retry::multiplierText(double multiplier) {
  std::string text = std::to_string(multiplier);
  // Shortest decimal that keeps one digit after the point: 2.0, 1.5.
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}

}  // namespace pelorand::cache
