// The date and time of a repository time stamp (year down to second), as read from the
// 14-digit "yyyyMMddHHmmss" texts of metadata files. No field range is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pelorand::util {

class DateTime {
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

  // "DateTime(year,month,day,hour,minute,second)".
  std::string toString() const {
    return "DateTime(" + std::to_string(year_) + "," + std::to_string(month_) + "," +
           std::to_string(day_) + "," + std::to_string(hour_) + "," + std::to_string(minute_) +
           "," + std::to_string(second_) + ")";
  }

  friend constexpr bool operator==(const DateTime&, const DateTime&) = default;

 private:
  std::int32_t year_;
  std::int32_t month_;
  std::int32_t day_;
  std::int32_t hour_;
  std::int32_t minute_;
  std::int32_t second_;
};

}  // namespace pelorand::util

template <>
struct std::hash<pelorand::util::DateTime> {
  std::size_t operator()(const pelorand::util::DateTime& d) const noexcept {
    std::size_t h = 17;
    for (std::int32_t f : {d.year(), d.month(), d.day(), d.hour(), d.minute(), d.second()}) {
      h = h * 31 + std::hash<std::int32_t>{}(f);
    }
    return h;
  }
};
