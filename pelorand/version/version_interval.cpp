/*
 * Implements version ranges: membership, validity, intersection, text and hash. Bounds are
 * compared with the version order, so "1" and "1.0" act as the same bound while keeping their own
 * texts. Construction checks nothing, and a range may therefore be malformed until `isValid` is
 * asked; `merge` asks it before giving out a result.
 */
#include "pelorand/version/version_interval.h"

#include "pelorand/os/never_destroyed.h"

namespace pelorand::version {
namespace {

// The running seed is shifted into the mix, so the result depends on the order in which the parts
// are added.
std::size_t combine(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

VersionInterval::VersionInterval(std::optional<Version> from, std::optional<Version> to,
                                 bool fromIncluded, bool toIncluded)
    : from_(std::move(from)), to_(std::move(to)), fromIncluded_(fromIncluded),
      toIncluded_(toIncluded) {}

const VersionInterval& VersionInterval::unbounded() {
  static const os::NeverDestroyed<VersionInterval> instance(std::nullopt, std::nullopt, false, false);
  return *instance;
}

const VersionInterval& VersionInterval::belowEmpty() {
  static const os::NeverDestroyed<VersionInterval> instance(std::nullopt, Version(), false, false);
  return *instance;
}

// A missing bound is skipped together with its flag, so "[,]" contains every version even though
// `isValid` refuses it.
bool VersionInterval::contains(const Version& version) const {
  if (from_) {
    int c = from_->compare(version);
    if (c > 0 || (c == 0 && !fromIncluded_)) return false;
  }
  if (to_) {
    int c = version.compare(*to_);
    if (c > 0 || (c == 0 && !toIncluded_)) return false;
  }
  return true;
}

bool VersionInterval::isValid() const {
  if (from_ && to_) {
    int c = from_->compare(*to_);
    // Bounds that compare equal leave a single point, which both ends must include: "[1.0,1.0]" is
    // valid, "[1.0,1.0)" is empty.
    if (c > 0 || (c == 0 && !(fromIncluded_ && toIncluded_))) return false;
  }
  if (!from_ && fromIncluded_) return false;
  if (!to_ && toIncluded_) return false;
  return true;
}

std::optional<VersionInterval> VersionInterval::merge(const VersionInterval& other) const {
  std::optional<Version> from;
  bool fromIncluded = false;
  // The higher lower bound wins and brings its own flag. On a tie one exclusion is enough to
  // exclude: "(1.0,2.0)" with "[1,3)" starts with "(1.0".
  if (from_ && other.from_) {
    int c = from_->compare(*other.from_);
    if (c < 0) {
      from = other.from_;
      fromIncluded = other.fromIncluded_;
    } else if (c > 0) {
      from = from_;
      fromIncluded = fromIncluded_;
    } else {
      from = from_;
      fromIncluded = fromIncluded_ && other.fromIncluded_;
    }
  } else if (from_ || other.from_) {
    // With one bound present, its flag comes from the same side. With none, the flag stays false,
    // so "[,]" merged with "(,]" becomes "(,)".
    const VersionInterval& side = from_ ? *this : other;
    from = side.from_;
    fromIncluded = side.fromIncluded_;
  }

  std::optional<Version> to;
  bool toIncluded = false;
  // Mirror image of the lower bound: here the lower version wins, and "[1,3]" with "[1.0,3.0)"
  // ends in "3)".
  if (to_ && other.to_) {
    int c = to_->compare(*other.to_);
    if (c < 0) {
      to = to_;
      toIncluded = toIncluded_;
    } else if (c > 0) {
      to = other.to_;
      toIncluded = other.toIncluded_;
    } else {
      to = to_;
      toIncluded = toIncluded_ && other.toIncluded_;
    }
  } else if (to_ || other.to_) {
    const VersionInterval& side = to_ ? *this : other;
    to = side.to_;
    toIncluded = side.toIncluded_;
  }

  VersionInterval result(std::move(from), std::move(to), fromIncluded, toIncluded);
  // Catches ranges that do not overlap as well as a malformed input, such as "[2.0,1.0]" merged
  // with `unbounded`.
  if (!result.isValid()) return std::nullopt;
  return result;
}

std::string VersionInterval::repr() const {
  std::string out = fromIncluded_ ? "[" : "(";
  if (from_) out += from_->repr();
  out += ",";
  if (to_) out += to_->repr();
  out += toIncluded_ ? "]" : ")";
  return out;
}

std::size_t VersionInterval::ownHash(const VersionInterval& i) {
  std::size_t h = 0x51ed27;
  // A missing bound adds a fixed filler in place of a version hash, a different one for each end.
  // The two flags are packed into separate bits so that their four combinations stay distinct.
  h = combine(h, i.from_ ? i.from_->hashCode() : 0x1f);
  h = combine(h, i.to_ ? i.to_->hashCode() : 0x2f);
  h = combine(h, (i.fromIncluded_ ? 1u : 0u) | (i.toIncluded_ ? 2u : 0u));
  return h;
}

std::size_t VersionInterval::hash() const { return hashCode(); }

}  // namespace pelorand::version
