// `VersionConstraint`: which versions of a module a dependency accepts, kept as its text
// together with an interval, an optional preferred version and an optional latest kind.
// The eager form holds all parts; the lazy form holds only the text and parses it on
// first use. Equality and hash go by the text alone, so both forms mix freely as keys.
#pragma once

#include <compare>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "pelorand/version/latest.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_interval.h"

namespace pelorand::version {

class VersionConstraint {
 public:
  // The shared empty constraint `empty0`.
  VersionConstraint();
  // A lazy constraint of `text`; no check, no trimming (the same as `apply`).
  explicit VersionConstraint(std::string text);

  // A lazy constraint of `text`.
  static VersionConstraint apply(std::string text);
  // An eager constraint from its four fields, taken as given.
  static VersionConstraint eager(std::string asString, VersionInterval interval,
                                 std::optional<Version> preferred, std::optional<Latest> latest);

  // Text "", interval `VersionInterval::belowEmpty()`, no preferred version, no latest kind.
  static const VersionConstraint& empty0();

  // `empty0` for the empty version; else text = repr, unbounded, preferred = version.
  static VersionConstraint fromVersion(const Version& version);
  // `empty0` for an empty text; else the text with the unbounded interval and `version`.
  static VersionConstraint fromPreferred(std::string text, Version version);
  static VersionConstraint fromInterval(std::string text, VersionInterval interval);
  static VersionConstraint fromLatest(std::string text, Latest latest);
  // An eager constraint whose text is `generateString` of the three parts.
  static VersionConstraint from(VersionInterval interval, std::optional<Version> preferred,
                                std::optional<Latest> latest);

  // The canonical text of three parts: "" for `belowEmpty` alone, the interval's repr
  // alone, or the preferred version and latest kind joined by ';', preceded by the
  // interval's repr and '&' unless the interval is `unbounded`.
  static std::string generateString(const VersionInterval& interval,
                                    const std::optional<Version>& preferred,
                                    const std::optional<Latest>& latest);

  // One constraint that all of `constraints` accept, or none (a version conflict).
  // No constraints give `empty0`; a single one is returned itself when valid.
  [[nodiscard]] static std::optional<VersionConstraint> merge(std::span<const VersionConstraint> constraints);
  [[nodiscard]] static std::optional<VersionConstraint> merge(std::initializer_list<VersionConstraint> constraints);

  // The text as written, or the canonical text of a constraint built from parts.
  const std::string& asString() const;

  // The parts; a lazy constraint parses on the first call of any of them.
  const VersionInterval& interval() const;
  const std::optional<Version>& preferred() const;
  const std::optional<Latest>& latest() const;

  bool isLazy() const;
  // A lazy constraint whose text has not been parsed yet gives false.
  bool isParsed() const;
  // The eager record: the parse of a lazy constraint (parsing on first use), or this one.
  VersionConstraint parsed() const;

  // The interval is valid and the preferred version, if any, is not above its upper bound.
  bool isValid() const;
  // `generateString` of this constraint's own parts.
  std::string generateString() const;

  // Orders by the sort key: the preferred version, else the interval's lower bound, else
  // the empty version (computed once per record).
  int compare(const VersionConstraint& other) const;
  int compareTo(const VersionConstraint& other) const { return compare(other); }

  // "VersionConstraint.Eager(text, interval, preferred, latest)" or
  // "VersionConstraint.Lazy(text, [unparsed])"; never parses.
  std::string toString() const;

  // Both handles share one record (the same object, not only the same text).
  bool sameRecord(const VersionConstraint& other) const { return rep_ == other.rep_; }

  friend bool operator==(const VersionConstraint& a, const VersionConstraint& b);
  // The constraint order, coarser than equality.
  friend std::weak_ordering operator<=>(const VersionConstraint& a, const VersionConstraint& b) {
    int c = a.compare(b);
    return c < 0 ? std::weak_ordering::less
                 : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
  }

  // Hash of the text alone, the same for both forms; never parses.
  std::size_t hash() const;

  // The field view: "Eager" with text, interval, preferred version and latest kind, or
  // "Lazy" with the text alone; never parses.
  int productArity() const;
  std::string productPrefix() const;
  util::record::Element productElement(int i) const;

 private:
  struct Rep;
  explicit VersionConstraint(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  const Rep& eagerRep() const;
  const Version& compareKey() const;

  std::shared_ptr<const Rep> rep_;
};

// A constraint inside another record's hash: its own hash of the text, cut to 32 bits.
inline std::int32_t fieldHash(const VersionConstraint& c) { return static_cast<std::int32_t>(c.hash()); }

}  // namespace pelorand::version

template <>
struct std::hash<pelorand::version::VersionConstraint> {
  std::size_t operator()(const pelorand::version::VersionConstraint& c) const noexcept {
    return c.hash();
  }
};
