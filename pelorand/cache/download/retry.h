// Retry: repeats a blocking step with a growing pause. The step yields a value, nothing yet
// (repeated without limit: the loop also serves to wait for another holder), or throws;
// the catch clause says which failures count as a failed attempt, absorbed until attempt
// `count`. Pauses grow by `delayMultiplier` up to at most a second, or the first pause when
// that is longer, so that a long wait never sleeps for minutes between looks.
//
//   Retry r(5, 10ms, 2.0);
//   auto v = r.retryOpt(isTlsFailure, [&]() -> std::optional<int> { return poll(); });
#pragma once

#include "pelorand/cache/download/throw_exceptions.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pelorand/util/record/record.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand::cache {

class Retry : public util::record::Derive<Retry> {
 public:
  // Defined for the failures worth another attempt (it may also report them).
  using CatchClause = std::function<bool(const std::exception_ptr&)>;
  // Blocks for a pause of whole milliseconds; the real one sleeps the calling thread.
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  Retry(std::int32_t count, std::chrono::nanoseconds initialDelay, double delayMultiplier)
      : count_(count), initialDelay_(initialDelay), delayMultiplier_(delayMultiplier) {}

  std::int32_t count() const noexcept { return count_; }
  std::chrono::nanoseconds initialDelay() const noexcept { return initialDelay_; }
  double delayMultiplier() const noexcept { return delayMultiplier_; }

  // The first present result of `body` (a callable giving std::optional<T>).
  template <class F>
  auto retryOpt(const CatchClause& rule, F&& body, const Sleeper& sleep = realSleep()) const ->
      typename std::decay_t<std::invoke_result_t<F&>>::value_type {
    using Opt = std::decay_t<std::invoke_result_t<F&>>;
    std::int32_t attempt = 1;
    std::chrono::nanoseconds delay = initialDelay_;
    for (;;) {
      Opt result;
      if (attempt >= count_ || throwExceptions()) {
        result = body();
      } else {
        try {
          result = body();
        } catch (...) {
          if (!rule || !rule(std::current_exception())) throw;
        }
      }
      if (result) return std::move(*result);
      pause(delay, sleep);
      delay = nextDelay(delay);
      if (attempt < INT32_MAX) ++attempt;
    }
  }

  // `retryOpt` over a body whose value is always present: only caught failures repeat it.
  template <class F>
  auto retry(const CatchClause& rule, F&& body, const Sleeper& sleep = realSleep()) const {
    using T = std::decay_t<std::invoke_result_t<F&>>;
    return retryOpt(rule, [&]() -> std::optional<T> { return std::optional<T>(body()); }, sleep);
  }

  // The delay after `delay`: multiplied, rounded to the nanosecond, saturating, kept when the
  // product is not finite, and never above the ceiling.
  std::chrono::nanoseconds nextDelay(std::chrono::nanoseconds delay) const;
  // The longest pause: one second, or the first pause when that is longer.
  std::chrono::nanoseconds ceiling() const;

  static const Sleeper& realSleep();

 private:
  friend util::record::Access;
  // "Retry(5,10 milliseconds,2.0)": the fields separated by "," alone, the pause as a
  // duration, the multiplier with at least one digit after the point.
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape(
               "Retry", field("count", &Retry::count_),
               field("initialDelay", &Retry::initialDelay_)
                   .hash([](std::chrono::nanoseconds d) {
                     return static_cast<std::int32_t>(d.count() ^ (d.count() >> 32));
                   })
                   .text([](std::chrono::nanoseconds d) { return delayText(d); }),
               field("delayMultiplier", &Retry::delayMultiplier_)
                   .hash([](double m) { return multiplierHash(m); })
                   .text([](double m) { return multiplierText(m); }))
        .withText([](const Retry&, const std::vector<std::string>& texts) {
          return util::text::framedTight("Retry", texts);
        });
  }
  static std::string delayText(std::chrono::nanoseconds delay);
  static std::int32_t multiplierHash(double multiplier);
  static std::string multiplierText(double multiplier);

  // Sleeps for the delay truncated to whole ms; a negative pause is an argument error.
  void pause(std::chrono::nanoseconds delay, const Sleeper& sleep) const;

  std::int32_t count_;
  std::chrono::nanoseconds initialDelay_;
  double delayMultiplier_;
};

}  // namespace pelorand::cache
