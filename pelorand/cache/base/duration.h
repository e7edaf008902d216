// Duration: a length of time that is finite (signed nanoseconds), positive or negative
// infinite, or undefined, with the text syntax of the cache settings ("24h", "1.5 hours",
// "Inf", "0"). The time-to-live and the retry pauses are durations.
//
//   auto ttl = parseDuration("1.5h");  // 90 minutes
//   if (ttl && ttl->isFinite()) use(ttl->nanos());
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "pelorand/util/record/record.h"

namespace pelorand::cache {

class Duration : public util::record::Derive<Duration> {
 public:
  enum class Kind { Finite, PositiveInfinite, NegativeInfinite, Undefined };

  static Duration finite(std::chrono::nanoseconds n) { return Duration(Kind::Finite, n); }
  static Duration inf() { return Duration(Kind::PositiveInfinite, {}); }
  static Duration minusInf() { return Duration(Kind::NegativeInfinite, {}); }
  static Duration undefined() { return Duration(Kind::Undefined, {}); }

  Kind kind() const noexcept { return kind_; }
  bool isFinite() const noexcept { return kind_ == Kind::Finite; }
  // The length of a finite duration; zero for the others.
  std::chrono::nanoseconds nanos() const noexcept { return nanos_; }

 private:
  friend util::record::Access;
  // Shown in the largest unit that divides it: "90 minutes", "1 day", "0 days",
  // "Duration.Inf", "Duration.MinusInf", "Duration.Undefined".
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape("Duration", field("kind", &Duration::kind_).text([](Kind k) { return kindName(k); }),
                               field("nanos", &Duration::nanos_)
                                   .hash([](std::chrono::nanoseconds n) {
                                     return static_cast<std::int32_t>(n.count() ^ (n.count() >> 32));
                                   })
                                   .text([](std::chrono::nanoseconds n) { return std::to_string(n.count()); }))
        .withText([](const Duration& d) { return d.unitText(); });
  }
  std::string unitText() const;
  static std::string kindName(Kind kind);

  Duration(Kind kind, std::chrono::nanoseconds n) : kind_(kind), nanos_(n) {}
  Kind kind_;
  std::chrono::nanoseconds nanos_;
};

// The error of a text that is no duration; the message names the text.
struct DurationError {
  std::string text;
  const std::string& message() const { return text; }
  friend bool operator==(const DurationError&, const DurationError&) = default;
};

// A non-empty text of only "0" is zero; otherwise whitespace is removed everywhere, then
// "Inf"-like words, or a number and a unit ("d", "h", "m", "s", "ms", "µs", "ns" and their
// long names). Never throws.
[[nodiscard]] std::expected<Duration, DurationError> parseDuration(std::string_view text);

}  // namespace pelorand::cache
