// Pieces of the resolver's conflict reports: `Print::compatibleVersions`, whether a selected
// version still satisfies what a dependency wanted, and `Print::Colors`, the terminal
// colour texts put around versions (red: conflicting, yellow: compatible).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/version/version.h"
#include "pelorand/version/version_constraint.h"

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

// With a bounded interval: whether it contains `selected`. With the unbounded one: whether
// the preferred version (if any) and `selected` agree on their leading parts as written.
bool compatibleVersions(const version::VersionConstraint& wanted, const version::Version& selected);

}  // namespace Print

}  // namespace pelorand::util

template <>
struct std::hash<pelorand::util::Print::Colors> {
  std::size_t operator()(const pelorand::util::Print::Colors& c) const noexcept {
    const std::hash<std::string> h;
    return (h(c.red()) * 31 + h(c.yellow())) * 31 + h(c.reset());
  }
};
