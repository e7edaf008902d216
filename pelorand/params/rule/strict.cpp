#include "pelorand/params/rule/strict.h"

#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/text_form.h"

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
  return std::make_shared<EvictedDependencies>(std::make_shared<Strict>(*this), std::move(kept));
}

std::expected<resolution::Resolution, Rule::ErrorPtr> Strict::tryResolve(const resolution::Resolution& resolution,
                                                                         const ConflictPtr& conflict) const {
  return std::unexpected(ErrorPtr(std::make_shared<UnsatisfiableRule>(resolution, clone(), conflict)));
}

std::string Strict::toString() const {
  return util::text::framed("Strict", {util::text::show(f_.include), util::text::show(f_.exclude),
                                       util::text::show(f_.includeByDefault),
                                       util::text::show(f_.ignoreIfForcedVersion), util::text::show(f_.semVer)});
}

bool Strict::equals(const Rule& other) const {
  const auto* s = dynamic_cast<const Strict*>(&other);
  return s && f_.include == s->f_.include && f_.exclude == s->f_.exclude &&
         f_.includeByDefault == s->f_.includeByDefault && f_.ignoreIfForcedVersion == s->f_.ignoreIfForcedVersion &&
         f_.semVer == s->f_.semVer;
}

std::int32_t Strict::hashCode() const {
  util::hashing::Record h("Strict");
  util::hashing::Unordered in, ex;
  for (const auto& m : f_.include) in.add(m.hashCode());
  for (const auto& m : f_.exclude) ex.add(m.hashCode());
  h.add(in.result()).add(ex.result()).addBool(f_.includeByDefault).addBool(f_.ignoreIfForcedVersion);
  h.addBool(f_.semVer);
  return h.result();
}

Strict::EvictedDependencies::EvictedDependencies(std::shared_ptr<const Strict> rule,
                                                 std::vector<graph::Conflict::Conflicted> evicted)
    : UnsatisfiedRule(std::move(rule), evictedDescription(evicted)), evicted_(std::move(evicted)) {}

Strict::UnsatisfiableRule::UnsatisfiableRule(resolution::Resolution resolution, std::shared_ptr<const Rule> rule,
                                             ConflictPtr conflict)
    : error::ResolutionError::UnsatisfiableRule(std::move(resolution), std::move(rule), conflict, conflict->message()) {
}

}  // namespace pelorand::params::rule
