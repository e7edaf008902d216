// The date and time of a repository time stamp (year down to second), as read from the
// 14-digit "yyyyMMddHHmmss" texts of metadata files. No field range is checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pelorand/util/hashing.h"

namespace pelorand::util {

// A plain value of six numbers. Equality, order and hash all cover the same six, so values that
// compare as 0 are equal and hash alike.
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

  // "DateTime(2024, 1, 2, 3, 4, 5)".
  std::string toString() const {
    std::string out = "DateTime(";
    for (std::int32_t f : fields()) {
      // Only before the first field does the text end in '('; after that it ends in a digit, so a
      // separator is due.
      if (out.back() != '(') out += ", ";
      out += std::to_string(f);
    }
    out += ')';
    return out;
  }

  // -1, 0 or 1, field by field from the year down.
  constexpr int compare(const DateTime& other) const noexcept {
    // The first differing field decides: for 2024-01-31 against 2024-02-01 the years match, then
    // month 1 < 2 gives -1 and the days are never looked at.
    auto a = fields();
    auto b = other.fields();
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }
  constexpr int compareTo(const DateTime& other) const noexcept { return compare(other); }

  constexpr std::int32_t hashCode() const noexcept {
    hashing::Record h("DateTime");
    for (std::int32_t f : fields()) h.add(f);
    return h.result();
  }

  friend constexpr bool operator==(const DateTime&, const DateTime&) = default;

 private:
  // Most significant field first: compare() is chronological only in this order, and toString()
  // prints in it too.
  constexpr std::array<std::int32_t, 6> fields() const noexcept {
    return {year_, month_, day_, hour_, minute_, second_};
  }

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
    // Going through uint32_t keeps a negative hash from being sign-extended: with a 64-bit size_t,
    // -1 becomes 0xFFFFFFFF.
    return static_cast<std::size_t>(static_cast<std::uint32_t>(d.hashCode()));
  }
};
