// The date and time of a repository time stamp (year down to second), as read from the
// 14-digit "yyyyMMddHHmmss" texts of metadata files. No field range is checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/record.h"

namespace pelorand::util {

class DateTime : public record::Derive<DateTime> {
 public:
  constexpr DateTime(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                     std::int32_t minute, std::int32_t second)
      : year_(year), month_(month), day_(day), hour_(hour), minute_(minute), second_(second) {}

  constexpr std::int32_t year() const { return year_; }
  constexpr std::int32_t month() const { return month_; }
  constexpr std::int32_t day() const { return day_; }
  constexpr std::int32_t hour() const { return hour_; }
  constexpr std::int32_t minute() const { return minute_; }
  constexpr std::int32_t second() const { return second_; }

  // toString: "DateTime(2024, 1, 2, 3, 4, 5)"; the hash is the 17/37 chain over the fields.

  // -1, 0 or 1, field by field from the year down.
  constexpr int compare(const DateTime& other) const noexcept;
  constexpr int compareTo(const DateTime& other) const noexcept { return compare(other); }

 private:
  friend record::Access;
  static constexpr auto recordShape() {
    return record::shape("DateTime", record::field("year", &DateTime::year_), record::field("month", &DateTime::month_),
                         record::field("day", &DateTime::day_), record::field("hour", &DateTime::hour_),
                         record::field("minute", &DateTime::minute_), record::field("second", &DateTime::second_));
  }

  std::int32_t year_;
  std::int32_t month_;
  std::int32_t day_;
  std::int32_t hour_;
  std::int32_t minute_;
  std::int32_t second_;
};

constexpr int DateTime::compare(const DateTime& other) const noexcept {
  const std::weak_ordering c = record::compareFields(recordShape(), *this, other);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace pelorand::util

template <>
struct std::hash<pelorand::util::DateTime> {
  std::size_t operator()(const pelorand::util::DateTime& d) const noexcept {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(d.hashCode()));
  }
};
