// Merging the constraints that several dependencies put on one module.
#include <vector>

#include "pelorand/version/version_constraint.h"

namespace pelorand::version {

std::optional<VersionConstraint> VersionConstraint::merge(
    std::span<const VersionConstraint> constraints) {
  if (constraints.empty()) return empty0();
  if (constraints.size() == 1) {
    if (!constraints.front().isValid()) return std::nullopt;
    return constraints.front();
  }

  // Starting from the interval that admits everything lets each merge only narrow the result. An
  // empty or malformed intersection ends the whole merge at once.
  VersionInterval interval = VersionInterval::unbounded();
  for (const VersionConstraint& c : constraints) {
    std::optional<VersionInterval> merged = interval.merge(c.interval());
    if (!merged) return std::nullopt;
    interval = std::move(*merged);
  }

  // The highest preferred version not below the merged lower bound; on ties the first.
  const Version* preferred = nullptr;
  // This needs the final lower bound, so it runs as a second pass. A preferred version that falls
  // below the bound is dropped and is no conflict: "1.0" with "[2.0,3.0)" gives "[2.0,3.0)". The
  // pointer refers into the caller's constraints and is copied before they can go away.
  for (const VersionConstraint& c : constraints) {
    const std::optional<Version>& v = c.preferred();
    if (!v) continue;
    if (interval.from()) {
      int low = interval.from()->compare(*v);
      if (low > 0 || (low == 0 && !interval.fromIncluded())) continue;
    }
    if (!preferred || v->compare(*preferred) > 0) preferred = &*v;
  }

  std::optional<Latest> latest;
  for (const VersionConstraint& c : constraints) {
    const std::optional<Latest>& l = c.latest();
    if (l && (!latest || l->compare(*latest) > 0)) latest = l;
  }

  std::optional<Version> chosen;
  if (preferred) chosen = *preferred;
  VersionConstraint result = from(std::move(interval), std::move(chosen), latest);
  // The upper bound is first checked here: "[2.0,3.0)" with "4.0" keeps 4.0 as preferred, which
  // makes the result invalid and so a conflict.
  if (!result.isValid()) return std::nullopt;
  return result;
}

std::optional<VersionConstraint> VersionConstraint::merge(
    std::initializer_list<VersionConstraint> constraints) {
  return merge(std::span<const VersionConstraint>(constraints.begin(), constraints.size()));
}

}  // namespace pelorand::version
