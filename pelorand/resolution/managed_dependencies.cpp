/*
 * Applies dependency management to declared dependencies in three steps: properties are
 * substituted, `managementSets` prepares the project's, the inherited and the passed-down sets,
 * and these are then applied to each entry. The application exists twice, as whole dependencies in
 * `withManagement` and as separate fields in `managedFields`, so a change of precedence has to be
 * made in both. What passes down is the inherited set completed by a stripped form of the
 * project's own. The strip can be prepared without the inherited set and reused while that set
 * holds none of the emptied keys.
 */
#include "pelorand/resolution/managed_dependencies.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "pelorand/core/validation.h"
#include <unordered_map>
#include <unordered_set>

namespace pelorand::resolution {

using core::Dependency;
using core::DependencyManagement;
using core::Overrides;
using core::Variant;

namespace {

// An empty constraint text stands for "no version": it never replaces a declared version, and as a
// declaration it overrides nothing.
bool hasVersion(const version::VersionConstraint& c) { return !c.asString().empty(); }

// For each key the project's own kept declarations give explicit versions for, and that the
// inherited overrides do not hold: those version texts, each key's in the order of its
// declarations.
// Views into the entries, which outlive it; a key is found by its hash. Keys and texts are
// not copied: this runs for every derivation of a project that declares dependencies.
class VersionTexts {
 public:
  struct Group {
    const DependencyManagement::Key* key;
    std::vector<std::string_view> texts;
  };

  // Collects the kept entries, sorts them by key hash and turns each run of equal hashes into one
  // group per distinct key. Groups are appended in ascending hash order, which the binary search
  // in `find` relies on.
  VersionTexts(const Entries& substituted, const Overrides& inherited, const KeepVariant& keep) {
    std::vector<std::pair<const DependencyManagement::Key*, const Dependency*>> kept;
    kept.reserve(substituted.size());
    for (const auto& [v, d] : substituted) {
      // An entry without a configuration is kept without asking the predicate.
      if (!v.isEmpty() && !keep(v)) continue;
      kept.emplace_back(&d.depManagementKey(), &d);
    }
    // Equal keys end up side by side, each group in declaration order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first->hashCode() < b.first->hashCode(); });
    // Different keys may share a hash and lie interleaved. For A, B, A with one hash, the first
    // pass takes both A entries, the second takes B, and the flag makes the loop skip the last A.
    std::vector<bool> grouped(kept.size(), false);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (grouped[i]) continue;
      const DependencyManagement::Key& k = *kept[i].first;
      Group group{&k, {}};
      for (std::size_t j = i; j < kept.size() && kept[j].first->hashCode() == k.hashCode(); ++j) {
        if (grouped[j] || !(*kept[j].first == k)) continue;
        grouped[j] = true;
        const version::VersionConstraint& c = kept[j].second->versionConstraint();
        if (hasVersion(c)) group.texts.emplace_back(c.asString());
      }
      // A key the inherited set holds gets no group, so the project's version for it is not
      // emptied by a declaration. A key declared only without versions has nothing to compare.
      if (group.texts.empty() || inherited.contains(k)) continue;
      groups_.push_back(std::move(group));
    }
  }

  // Jumps to the first group with this hash, then compares keys along the run of equal hashes. The
  // result points into `groups_` and is null when the key has no group.
  const Group* find(const DependencyManagement::Key& k) const {
    auto it = std::lower_bound(groups_.begin(), groups_.end(), k.hashCode(),
                               [](const Group& g, std::int32_t h) { return g.key->hashCode() < h; });
    for (; it != groups_.end() && it->key->hashCode() == k.hashCode(); ++it)
      if (*it->key == k) return &*it;
    return nullptr;
  }
  const std::vector<Group>& groups() const noexcept { return groups_; }

 private:
  // By key hash.
  std::vector<Group> groups_;
};

// Lets callers skip building `VersionTexts` when no declaration takes part in the request.
bool anyKept(const Entries& entries, const KeepVariant& keep) {
  for (const auto& [v, d] : entries)
    if (v.isEmpty() || keep(v)) return true;
  return false;
}

// The project's management as it passes below its dependencies: without scope, optional
// flag or a version that the project itself overrides with a different explicit one. The
// entries kept (empty configuration, or one the request includes) and rewritten in one
// pass: the project's set itself when nothing is dropped or changes. With `emptied`, the
// keys whose version a declared version empties are added to it.
Overrides strippedProjectManagement(const Overrides& projectSub, const Entries& substituted,
                                    const Overrides& inherited, bool forceDepMgmtVersions, const KeepVariant& keep,
                                    std::vector<DependencyManagement::Key>* emptied = nullptr) {
  if (projectSub.isEmpty()) return projectSub;
  std::optional<VersionTexts> versions;
  // With forced management versions no texts are gathered, so the managed versions pass down even
  // where a declaration differs.
  if (!forceDepMgmtVersions && anyKept(substituted, keep)) versions.emplace(substituted, inherited, keep);
  // Gives the rewritten values, or nothing when the entry can pass down unchanged. That
  // distinction is what lets the loop below notice that the set as a whole did not change.
  auto stripped = [&](const DependencyManagement::Key& k, const DependencyManagement::Values& v) {
    const version::VersionConstraint* c = &v.versionConstraint();
    if (versions) {
      if (const VersionTexts::Group* group = versions->find(k)) {
        // One differing text is enough: a managed "2.0" with declarations "2.0" and "1.5" loses
        // its version. The break also keeps the key from being recorded twice.
        for (std::string_view text : group->texts) {
          if (text != v.versionConstraint().asString()) {
            c = &version::VersionConstraint::empty0();
            if (emptied) emptied->push_back(k);
            break;
          }
        }
      }
    }
    // Only configuration, version and optional flag can force a rewrite; the exclusions are
    // carried over in either case.
    if (v.config().value().empty() && c->asString() == v.versionConstraint().asString() && !v.optional())
      return std::optional<DependencyManagement::Values>();
    return std::optional(
        DependencyManagement::Values(core::Configuration::empty(), *c, v.minimizedExclusions(), false, false));
  };
  DependencyManagement::Map out;
  out.reserve(projectSub.map().size());
  bool changed = false;
  for (const auto& [k, v] : projectSub.map()) {
    // A scoped entry outside the request is dropped before the version comparison, so its key does
    // not reach `emptied`.
    if (!v.config().value().empty() && !keep(Variant(Variant::Configuration(v.config())))) {
      changed = true;
      continue;
    }
    if (auto rewritten = stripped(k, v)) {
      changed = true;
      // An entry that held only a version, such as "2.0" against a declared "1.5", is left with
      // nothing and is not passed down.
      if (!rewritten->isEmpty()) out.emplace(k, std::move(*rewritten));
    } else {
      out.emplace(k, v);
    }
  }
  if (!changed) return projectSub;
  return Overrides::apply(std::move(out));
}

// The merged management's entry for a key, without building the merge: the inherited entry
// completed from the project's (`Overrides::add` of the two, in this order). Points into a
// set or at `combined`.
const DependencyManagement::Values* merged(const std::optional<Overrides>& inheritedSub, const Overrides& projectSub,
                                           const DependencyManagement::Key& k,
                                           std::optional<DependencyManagement::Values>& combined) {
  // The inherited values come first, so the project's only fill what these lack: an inherited
  // entry with exclusions but no version takes the project's "2.0". When both exist the result
  // points at `combined`, which the caller must keep alive while reading it.
  const DependencyManagement::Values* first = inheritedSub ? inheritedSub->find(k) : nullptr;
  const DependencyManagement::Values* second = projectSub.find(k);
  if (!first) return second;
  if (!second) return first;
  combined = first->orElse(*second);
  return &*combined;
}

}  // namespace

// Applies the same key filter and text comparison as the strip, but starts from the declarations.
// The keys come out in hash order, whereas `strippedManagement` lists them in the order of the
// project's map.
std::vector<DependencyManagement::Key> emptiedByDeclarations(const Entries& substituted, const Overrides& projectSub,
                                                             bool forceDepMgmtVersions, const KeepVariant& keep) {
  std::vector<DependencyManagement::Key> out;
  if (projectSub.isEmpty() || forceDepMgmtVersions || !anyKept(substituted, keep)) return out;
  const VersionTexts declared(substituted, Overrides::empty(), keep);
  for (const VersionTexts::Group& group : declared.groups()) {
    const DependencyManagement::Values* v = projectSub.find(*group.key);
    // Entries the strip would drop for their scope are passed over here too, so that both report
    // the same keys.
    if (!v || (!v->config().value().empty() && !keep(Variant(Variant::Configuration(v->config()))))) continue;
    for (std::string_view text : group.texts) {
      if (text != v->versionConstraint().asString()) {
        out.push_back(*group.key);
        break;
      }
    }
  }
  return out;
}

// Works against an empty inherited set, which makes the result independent of the path a project
// was reached by; `managementSets` decides whether it fits a given inherited set.
StrippedManagement strippedManagement(const Entries& substituted, const Overrides& projectSub,
                                      bool forceDepMgmtVersions, const KeepVariant& keep) {
  StrippedManagement out{.all = Overrides::empty(), .emptied = {}};
  out.all = strippedProjectManagement(projectSub, substituted, Overrides::empty(), forceDepMgmtVersions, keep,
                                      &out.emptied);
  return out;
}

ManagementSets managementSets(const Entries& substituted, const std::function<const PropertyMap&()>& properties,
                              const std::optional<Overrides>& inherited, const Overrides& projectSub,
                              bool forceDepMgmtVersions, const KeepVariant& keep, const StrippedManagement* stripped,
                              const MergeSets* merge) {
  // Without an inherited set the two optional members stay absent. The later steps read that as
  // overrides being disabled: managed versions then win over declared ones and nothing is carried
  // down.
  ManagementSets sets{.projectSub = projectSub, .inheritedSub = std::nullopt, .passedDown = std::nullopt};
  if (inherited) sets.inheritedSub = inherited->hasProperties() ? withProperties(*inherited, properties()) : *inherited;
  if (inherited) {
    // The inherited set takes part only through the keys it holds, which keep their own
    // version: the strip made without it is the same unless it holds a key that strip
    // emptied.
    bool exact = stripped != nullptr;
    // Suppose "2.0" was emptied because of a declared "1.5", and the inherited set holds that key
    // with exclusions only. The project's "2.0" must then complete the inherited entry, so the
    // prepared strip cannot be used.
    if (exact)
      for (const auto& k : stripped->emptied)
        if (inherited->contains(k)) exact = false;
    Overrides own = exact ? stripped->all
                          : strippedProjectManagement(projectSub, substituted, *inherited, forceDepMgmtVersions, keep);
    sets.passedDown = merge ? (*merge)(*inherited, own) : Overrides::add({*inherited, own});
  }
  return sets;
}

// Starts from the entry's own values and replaces a field only where management changes it.
ManagedFields managedFields(const Entry& entry, const ManagementSets& sets, bool forceDepMgmtVersions) {
  const auto& [u, e] = entry;
  const bool inherited = sets.inheritedSub.has_value();
  const DependencyManagement::Key& k = e.depManagementKey();
  ManagedFields f{.variant = u,
                  .versionConstraint = e.versionConstraint(),
                  .minimizedExclusions = e.minimizedExclusions(),
                  .optional = e.optional(),
                  .overridesMap = e.overridesMap()};
  std::optional<DependencyManagement::Values> combined;
  if (const auto* m = merged(sets.inheritedSub, sets.projectSub, k, combined)) {
    // A managed version replaces the declared one when versions are forced, overrides are
    // disabled, none is declared, or the inherited set holds the key. Otherwise a declared "1.0"
    // stays against the project's "2.0".
    if (hasVersion(m->versionConstraint()) &&
        (forceDepMgmtVersions || !inherited || !hasVersion(f.versionConstraint) || sets.inheritedSub->contains(k)) &&
        !(m->versionConstraint() == f.versionConstraint)) {
      // Checked here, as building the dependency with it would.
      core::Validation::assertValid(m->versionConstraint().asString(), "version");
      f.versionConstraint = m->versionConstraint();
    }
    if (m->minimizedExclusions().nonEmpty()) {
      core::MinimizedExclusions joined = f.minimizedExclusions.join(m->minimizedExclusions());
      if (!(joined == f.minimizedExclusions)) f.minimizedExclusions = std::move(joined);
    }
  }
  // Configuration and optional flag are read from the project's own set, not from the merged
  // entry, so inherited overrides set neither. Both only fill in: a declared configuration stays,
  // and an optional flag is not cleared.
  if (const auto* p = sets.projectSub.find(k)) {
    if (p->config().nonEmpty() && f.variant.isEmpty()) f.variant = Variant(Variant::Configuration(p->config()));
    if (p->optional() && !f.optional) f.optional = true;
  }
  if (sets.passedDown && sets.passedDown->nonEmpty()) {
    // The passed-down set goes first and so takes precedence over overrides the dependency already
    // carries.
    Overrides n = f.overridesMap.isEmpty() ? *sets.passedDown : Overrides::add({*sets.passedDown, f.overridesMap});
    if (!n.sameInstance(f.overridesMap) && !(n == f.overridesMap)) f.overridesMap = std::move(n);
  }
  return f;
}

// Follows the rules of `managedFields`, but changes the dependency step by step. The guards on
// exclusions and overrides avoid a rebuild when the joined value equals the present one.
Entries withManagement(const Entries& substituted, const ManagementSets& sets, bool forceDepMgmtVersions) {
  const bool inherited = sets.inheritedSub.has_value();
  Entries out;
  out.reserve(substituted.size());
  for (const auto& [u, e] : substituted) {
    const DependencyManagement::Key& k = e.depManagementKey();
    Variant v = u;
    Dependency d = e;
    std::optional<DependencyManagement::Values> combined;
    if (const auto* m = merged(sets.inheritedSub, sets.projectSub, k, combined)) {
      if (hasVersion(m->versionConstraint()) &&
          (forceDepMgmtVersions || !inherited || !hasVersion(d.versionConstraint()) || sets.inheritedSub->contains(k)))
        d = d.withVersionConstraint(m->versionConstraint());
      if (m->minimizedExclusions().nonEmpty()) {
        core::MinimizedExclusions joined = d.minimizedExclusions().join(m->minimizedExclusions());
        if (!(joined == d.minimizedExclusions())) d = d.withMinimizedExclusions(joined);
      }
    }
    if (const auto* p = sets.projectSub.find(k)) {
      if (p->config().nonEmpty() && v.isEmpty()) v = Variant(Variant::Configuration(p->config()));
      if (p->optional() && !d.optional()) d = d.withOptional(true);
    }
    if (sets.passedDown && sets.passedDown->nonEmpty()) {
      Overrides n = d.overridesMap().isEmpty() ? *sets.passedDown : Overrides::add({*sets.passedDown, d.overridesMap()});
      if (!n.sameInstance(d.overridesMap()) && !(n == d.overridesMap())) d = d.withOverridesMap(n);
    }
    out.emplace_back(std::move(v), std::move(d));
  }
  return out;
}

Entries depsWithDependencyManagement0(const Entries& entries, const PropertyMap& properties,
                                      const std::optional<Overrides>& inherited, const Overrides& projectOverrides,
                                      bool forceDepMgmtVersions, const KeepVariant& keep) {
  if (entries.empty()) return {};
  // Substitution comes first because the management key is made from coordinates: "${g}:m" finds
  // the entry for "org:m" only once g is replaced.
  Entries substituted = withProperties0(entries, properties);
  ManagementSets sets = managementSets(
      substituted, [&properties]() -> const PropertyMap& { return properties; }, inherited,
      withProperties(projectOverrides, properties), forceDepMgmtVersions, keep);
  return withManagement(substituted, sets, forceDepMgmtVersions);
}

Entries addDependencies(const std::vector<Entries>& lists) {
  Entries out;
  std::unordered_set<DependencyManagement::Key, DependencyManagement::KeyHash> seen;
  // Runs from the last list to the first, so `seen` holds the keys of the later lists when a list
  // is read.
  for (std::size_t i = lists.size(); i-- > 0;) {
    for (const auto& entry : lists[i])
      if (!seen.contains(entry.second.depManagementKey())) out.push_back(entry);
    // Keys are added only after the whole list was read, so repeats within one list survive: {a1,
    // b1, a1} keeps all three. The first list is read last, and its keys are not needed any more.
    if (i > 0)
      for (const auto& entry : lists[i]) seen.insert(entry.second.depManagementKey());
  }
  return out;
}

// Repeated references are kept as they come.
std::vector<ModuleVersion> importReferences(const Entries& entries, const std::function<bool(const Entry&)>& accept) {
  std::vector<ModuleVersion> out;
  for (const auto& e : entries)
    if (accept(e)) out.push_back(e.second.moduleVersionConstraint());
  return out;
}

}  // namespace pelorand::resolution
