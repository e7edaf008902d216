// `VersionInterval`: a range of versions with optional lower and upper bounds, each
// included or excluded. Bounds are compared with the version order; equality of
// intervals is field-wise with exact version texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "pelorand/version/version.h"

namespace pelorand::version {

class VersionInterval : public util::record::Derive<VersionInterval> {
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
  // toString: "VersionInterval(Some(Version(1.0)), None, true, false)".

  std::size_t hash() const;

 private:
  friend util::record::Access;
  static std::size_t ownHash(const VersionInterval& i);
  // Field-wise; the hash mixes the bounds' own hashes.
  static constexpr auto recordShape() {
    return util::record::shape("VersionInterval", util::record::field("from", &VersionInterval::from_),
                               util::record::field("to", &VersionInterval::to_),
                               util::record::field("fromIncluded", &VersionInterval::fromIncluded_),
                               util::record::field("toIncluded", &VersionInterval::toIncluded_))
        .withHash([](const VersionInterval& i) { return ownHash(i); });
  }

  std::optional<Version> from_;
  std::optional<Version> to_;
  bool fromIncluded_;
  bool toIncluded_;
};

// An interval inside another record's hash: its own hash, cut to 32 bits.
inline std::int32_t fieldHash(const VersionInterval& i) { return static_cast<std::int32_t>(i.hash()); }

}  // namespace pelorand::version

template <>
struct std::hash<pelorand::version::VersionInterval> {
  std::size_t operator()(const pelorand::version::VersionInterval& i) const noexcept {
    return i.hash();
  }
};
