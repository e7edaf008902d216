// `VersionInterval`: a range of versions with optional lower and upper bounds, each
// included or excluded. Bounds are compared with the version order; equality of
// intervals is field-wise with exact version texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "pelorand/version/version.h"

namespace pelorand::version {

class VersionInterval {
 public:
  // Every combination is accepted; `isValid` judges it.
  VersionInterval(std::optional<Version> from, std::optional<Version> to, bool fromIncluded,
                  bool toIncluded);

  // No bounds, both flags false: contains every version.
  static const VersionInterval& unbounded();
  // No lower bound, the empty version as excluded upper bound: the interval of the empty
  // constraint. Prints like `unbounded` ("(,)") but is not equal to it.
  static const VersionInterval& belowEmpty();

  const std::optional<Version>& from() const { return from_; }
  const std::optional<Version>& to() const { return to_; }
  bool fromIncluded() const { return fromIncluded_; }
  bool toIncluded() const { return toIncluded_; }

  bool contains(const Version& version) const;
  // Well formed and not empty; a missing bound must not be flagged as included.
  bool isValid() const;
  // Intersection with `other`, or none when it is not valid. Where two bounds order equal
  // the receiver's bound (and text) is kept.
  [[nodiscard]] std::optional<VersionInterval> merge(const VersionInterval& other) const;

  // "[1.0,2.0)", "(,1.0]", "(,)".
  std::string repr() const;
  // "VersionInterval(Some(Version(1.0)), None, true, false)".
  std::string toString() const;

  friend bool operator==(const VersionInterval& a, const VersionInterval& b) = default;

  std::size_t hash() const;

 private:
  std::optional<Version> from_;
  std::optional<Version> to_;
  bool fromIncluded_;
  bool toIncluded_;
};

}  // namespace pelorand::version

template <>
struct std::hash<pelorand::version::VersionInterval> {
  std::size_t operator()(const pelorand::version::VersionInterval& i) const noexcept {
    return i.hash();
  }
};
