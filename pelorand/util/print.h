// Pieces of the resolver's conflict reports: `Print::compatibleVersions`, whether a selected
// version still satisfies what a dependency wanted, and `Print::Colors`, the terminal
// colour texts put around versions (red: conflicting, yellow: compatible).
//
// `compatibleVersions` is written against the version model's interface (a constraint with
// `interval()` and `preferred()`, an interval type with `unbounded()` and `contains`, a
// version with `repr()`), so it needs nothing of that library but its headers.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pelorand::util {

namespace Print {

class Colors {
 public:
  Colors(std::string red, std::string yellow, std::string reset);

  const std::string& red() const { return red_; }
  const std::string& yellow() const { return yellow_; }
  const std::string& reset() const { return reset_; }

  // ESC "[31m", ESC "[33m", ESC "[0m".
  static const Colors& ansi();
  // Three empty texts.
  static const Colors& plain();
  static const Colors& forColoredOutput(bool colored) { return colored ? ansi() : plain(); }

  // "Colors(" red ", " yellow ", " reset ")".
  std::string toString() const;

  friend bool operator==(const Colors&, const Colors&) = default;

 private:
  std::string red_;
  std::string yellow_;
  std::string reset_;
};

// At most the first two '.'-separated parts of a version text, trailing empty parts dropped
// first ("1.2." gives 1 and 2; "..." gives none; "" gives one empty part).
std::vector<std::string_view> leadingParts(std::string_view versionText);

template <class Constraint, class Version>
concept VersionConstraintLike = requires(const Constraint& c, const Version& v) {
  { c.interval().contains(v) } -> std::convertible_to<bool>;
  { c.interval() == std::remove_cvref_t<decltype(c.interval())>::unbounded() } ->
      std::convertible_to<bool>;
  { c.preferred().has_value() } -> std::convertible_to<bool>;
  { c.preferred()->repr() } -> std::convertible_to<std::string_view>;
  { v.repr() } -> std::convertible_to<std::string_view>;
};

// With a bounded interval: whether it contains `selected`. With the unbounded one: whether
// the preferred version (if any) and `selected` agree on their leading parts as written.
template <class Constraint, class Version>
  requires VersionConstraintLike<Constraint, Version>
bool compatibleVersions(const Constraint& wanted, const Version& selected) {
  const auto& interval = wanted.interval();
  using Interval = std::remove_cvref_t<decltype(interval)>;
  if (!(interval == Interval::unbounded())) return interval.contains(selected);
  const auto& preferred = wanted.preferred();
  if (!preferred.has_value()) return false;
  return leadingParts(preferred->repr()) == leadingParts(selected.repr());
}

}  // namespace Print

}  // namespace pelorand::util

template <>
struct std::hash<pelorand::util::Print::Colors> {
  std::size_t operator()(const pelorand::util::Print::Colors& c) const noexcept {
    const std::hash<std::string> h;
    return (h(c.red()) * 31 + h(c.yellow())) * 31 + h(c.reset());
  }
};
