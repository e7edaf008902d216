/*
 * Reports the evicted dependencies that a Strict rule does not accept. check filters the conflicts
 * of a resolution and wraps what is left in EvictedDependencies; tryResolve attempts no repair and
 * returns that conflict as an UnsatisfiableRule error.
 */
#include "pelorand/params/rule/strict.h"

namespace pelorand::params::rule {

namespace {

std::string evictedDescription(const std::vector<graph::Conflict::Conflicted>& evicted) {
  std::string out = "Found evicted dependencies:\n";
  for (const auto& c : evicted) out += c.repr() + "\n";
  return out;
}

// The user forced the module to the very version that was retained.
bool forcedToRetained(const resolution::Resolution& resolution, const graph::Conflict& c) {
  auto forced = resolution.forceVersions0().find(c.module());
  if (forced == resolution.forceVersions0().end()) return false;
  return Strict::forcedTo(forced->second, c.version0());
}

}  // namespace

// The interval must contain the retained version, and a preferred version, if there is one, must
// equal it: a constraint preferring 1.2 does not cover a retained 1.3.
bool Strict::forcedTo(const version::VersionConstraint& forced, const version::Version& retained) {
  if (!forced.interval().contains(retained)) return false;
  return !forced.preferred() || *forced.preferred() == retained;
}

std::optional<Rule::ConflictPtr> Strict::check(const resolution::Resolution& resolution) const {
  std::vector<graph::Conflict::Conflicted> kept;
  for (auto& x : graph::Conflict::conflicted(resolution, false, f_.semVer)) {
    const graph::Conflict c = x.conflict();
    if (f_.ignoreIfForcedVersion && forcedToRetained(resolution, c)) continue;
    if (!appliesTo(c.module())) continue;
    kept.push_back(std::move(x));
  }
  if (kept.empty()) return std::nullopt;
  // The conflict gets its own copy of the rule, so it does not depend on how long this object
  // lives.
  return std::make_shared<EvictedDependencies>(std::make_shared<Strict>(*this), std::move(kept));
}

std::expected<resolution::Resolution, Rule::ErrorPtr> Strict::tryResolve(const resolution::Resolution& resolution,
                                                                         const ConflictPtr& conflict) const {
  return std::unexpected(ErrorPtr(std::make_shared<UnsatisfiableRule>(resolution, clone(), conflict)));
}

std::int32_t Strict::hashCode() const { return util::record::hash(*this); }

// The base is initialized first, so the description is built before evicted is moved into the
// member.
Strict::EvictedDependencies::EvictedDependencies(std::shared_ptr<const Strict> rule,
                                                 std::vector<graph::Conflict::Conflicted> evicted)
    : UnsatisfiedRule(std::move(rule), evictedDescription(evicted)), evicted_(std::move(evicted)) {}

// conflict is copied, not moved, because its message is read in the same argument list, whose
// evaluation order is not fixed.
Strict::UnsatisfiableRule::UnsatisfiableRule(resolution::Resolution resolution, std::shared_ptr<const Rule> rule,
                                             ConflictPtr conflict)
    : error::ResolutionError::UnsatisfiableRule(std::move(resolution), std::move(rule), conflict, conflict->message()) {
}

}  // namespace pelorand::params::rule
