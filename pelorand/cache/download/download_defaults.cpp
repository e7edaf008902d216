/*
 * Turns system properties into the download engine's settings. Each getter keeps its value in its
 * own lazy cell and hands the property's text to a rule function, which falls back to a default
 * when the text is absent or unacceptable. The rules touch no shared state, so they can be called
 * with any text.
 */
#include "pelorand/cache/download/download_defaults.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "pelorand/cache/base/duration.h"
#include "pelorand/cache/download/thread_util.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/props/system_properties.h"
#include "pelorand/util/text/ascii.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::cache {
namespace {

std::optional<std::string> prop(const char* name) { return util::SystemProperties::get(name); }

}  // namespace

// Accepts an optional sign and ASCII digits only: "+7" gives 7, while "", "-", " 7" and "7x" give
// nothing.
std::optional<std::int32_t> DownloadDefaults::decimalInt(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view s = *value;
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  long long v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    // Checked at each digit, so a long text cannot overflow the accumulator. The bound is one
    // above the int32 maximum to let "-2147483648" through; the unsigned "2147483648" also passes
    // here and is refused by the range check below.
    if (v > 2147483648LL) return std::nullopt;
  }
  if (s[0] == '-') v = -v;
  if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::int32_t DownloadDefaults::concurrentDownloadCountFrom(const std::optional<std::string>& value) {
  // A pool needs one thread at least; a smaller count is not accepted.
  auto v = decimalInt(value);
  return v && *v >= 1 ? *v : 6;
}

std::int32_t DownloadDefaults::retryCountFrom(const std::optional<std::string>& value) {
  auto v = decimalInt(value);
  // Zero is a valid count here, unlike for the pool size; "-1" gives 5.
  return v && *v >= 0 ? *v : 5;
}

std::chrono::nanoseconds DownloadDefaults::retryBackoffInitialDelayFrom(const std::optional<std::string>& value) {
  if (value) {
    // Text that does not parse and an infinite duration both end in the default of 10 ms.
    if (auto d = cache::parseDuration(*value); d && d->isFinite()) return d->nanos();
  }
  return defaultRetryBackoffInitialDelay;
}

double DownloadDefaults::retryBackoffMultiplierFrom(const std::optional<std::string>& value) {
  if (!value) return 2.0;
  std::string_view s = util::ascii::trimSpaceAndControls(*value);
  std::string_view body = !s.empty() && (s[0] == '+' || s[0] == '-') ? s.substr(1) : s;
  double v;
  if (body == "Infinity") {
    // "-Infinity" is recognised, but the final check for a positive value turns it into 2.0.
    v = s[0] == '-' ? -INFINITY : INFINITY;
  } else if (body.empty() || body.find_first_not_of("0123456789.eE+-") != std::string_view::npos) {
    return 2.0;
  } else {
    const std::string text(s);
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    // The number must span the whole text: for "1.5e" strtod stops before the "e", so the result
    // is 2.0 and not 1.5.
    if (end != text.c_str() + text.size()) return 2.0;
  }
  return v > 0 ? v : 2.0;
}

std::int32_t DownloadDefaults::maxRedirectionsFrom(const std::optional<std::string>& own, const std::optional<std::string>& http) {
  // An own value that is malformed or negative counts as absent: own "-1" with http "5" gives 5.
  if (auto v = decimalInt(own); v && *v >= 0) return *v;
  if (auto v = decimalInt(http); v && *v >= 0) return *v;
  return defaultMaxRedirections;
}

std::int32_t DownloadDefaults::concurrentDownloadCount() {
  static const os::NeverDestroyed<util::Lazy<std::int32_t>> cell;
  return cell->get([] { return concurrentDownloadCountFrom(prop("pelorand.parallel-download-count")); });
}

std::shared_ptr<util::ThreadPool> DownloadDefaults::pool() {
  static const os::NeverDestroyed<util::Lazy<std::shared_ptr<util::ThreadPool>>> cell;
  return cell->get([] {
    // The rule for the count yields at least 1, so the cast never sees a negative number.
    return ThreadUtil::fixedThreadPool(static_cast<std::size_t>(concurrentDownloadCount()), "");
  });
}

std::int32_t DownloadDefaults::retryCount() {
  static const os::NeverDestroyed<util::Lazy<std::int32_t>> cell;
  return cell->get([] { return retryCountFrom(prop("pelorand.exception-retry")); });
}

std::chrono::nanoseconds DownloadDefaults::retryBackoffInitialDelay() {
  static const os::NeverDestroyed<util::Lazy<std::chrono::nanoseconds>> cell;
  return cell->get([] { return retryBackoffInitialDelayFrom(prop("pelorand.exception-retry-backoff-initial-delay")); });
}

double DownloadDefaults::retryBackoffMultiplier() {
  static const os::NeverDestroyed<util::Lazy<double>> cell;
  return cell->get([] { return retryBackoffMultiplierFrom(prop("pelorand.exception-retry-backoff-multiplier")); });
}

std::optional<std::int32_t> DownloadDefaults::maxRedirections() {
  static const os::NeverDestroyed<util::Lazy<std::optional<std::int32_t>>> cell;
  return cell->get([] {
    return std::optional<std::int32_t>(maxRedirectionsFrom(prop("pelorand.http.maxRedirects"), prop("http.maxRedirects")));
  });
}

}  // namespace pelorand::cache
