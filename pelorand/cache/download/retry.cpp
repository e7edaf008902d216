#include "pelorand/cache/download/retry.h"

#include "pelorand/cache/base/duration.h"

#include "pelorand/util/record/hashing.h"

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
  // Never destroyed: work still running on pool threads may read it while the process exits.
  static const Sleeper& sleeper = *new Sleeper([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
  return sleeper;
}

std::int32_t Retry::hashCode() const {
  std::int64_t bits = 0;
  static_assert(sizeof bits == sizeof delayMultiplier_);
  std::memcpy(&bits, &delayMultiplier_, sizeof bits);
  util::hashing::Record h("Retry");
  h.add(count_);
  h.add(static_cast<std::int32_t>(initialDelay_.count() ^ (initialDelay_.count() >> 32)));
  h.add(static_cast<std::int32_t>(bits ^ (bits >> 32)));
  return h.result();
}

std::string Retry::toString() const {
  std::string multiplier = std::to_string(delayMultiplier_);
  // Shortest decimal that keeps one digit after the point: 2.0, 1.5.
  while (multiplier.size() > 1 && multiplier.back() == '0' && multiplier[multiplier.size() - 2] != '.') {
    multiplier.pop_back();
  }
  return "Retry(" + std::to_string(count_) + "," + Duration::finite(initialDelay_).toString() + "," + multiplier + ")";
}

}  // namespace pelorand::cache
