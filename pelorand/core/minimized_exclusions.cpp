/*
 * Holds exclusion sets as nodes that are not changed after they are built, in one of three forms:
 * nothing, everything, or three hash sets. Pairs come in through MinimizedExclusions::apply, which
 * sorts wildcard pairs into the organization and name sets and the rest into exact pairs; toSet
 * goes the other way. Queries, join and map work on ExclusionData, and the outer
 * MinimizedExclusions forwards to it. Copies of a handle share one node, so pointer identity tells
 * when an operation has handed back an operand, and lazily computed values are kept beside the
 * data they come from.
 */
#include "pelorand/core/minimized_exclusions.h"

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand::core {

using Kind = MinimizedExclusions::ExclusionData::Kind;

// The sets stay empty for the two singleton kinds, which is why the accessors can return
// references whatever the kind is. The two Lazy fields are caches: they are left out of
// recordCases, so equality, hash and text do not depend on whether they are filled.
struct MinimizedExclusions::ExclusionData::Node {
  Kind kind;
  OrgSet byOrg;
  NameSet byModule;
  PairSet specific;
  util::Lazy<bool> hasProperties;
  util::Lazy<std::int32_t> hashCode;

  explicit Node(Kind k) : kind(k) {}
  Node(OrgSet o, NameSet n, PairSet p)
      : kind(Kind::ExcludeSpecific), byOrg(std::move(o)), byModule(std::move(n)), specific(std::move(p)) {}

  // The three cases; only ExcludeSpecific has fields.
  static constexpr auto recordCases() {
    // The order of the fields here is the order in which the three sets appear in the text.
    return util::record::cases(
        &Node::kind, util::record::when(Kind::ExcludeNone, util::record::constant("ExcludeNone")),
        util::record::when(Kind::ExcludeAll, util::record::constant("ExcludeAll")),
        util::record::when(Kind::ExcludeSpecific,
                           util::record::shape("ExcludeSpecific", PELORAND_FIELD(byOrg), PELORAND_FIELD(byModule),
                                               PELORAND_FIELD(specific))));
  }
};

// What all copies of one outer handle share. The hash and the printed set are cached here rather
// than in the node, so they are reused only by handles that point to the same Rec.
struct MinimizedExclusions::Rec {
  ExclusionData data;
  util::Lazy<std::int32_t> hashCode;
  util::Lazy<std::string> setText;
  explicit Rec(ExclusionData d) : data(std::move(d)) {}

  // One field; the hash is the data's own.
  static constexpr auto recordShape() {
    return util::record::shape("MinimizedExclusions", PELORAND_FIELD(data)).withHash([](const Rec& r) {
      return r.data.hashCode();
    });
  }
};

const Organization& Exclusions::allOrganizations() {
  // A function-local static is initialised once even when threads race for it, and on first use,
  // so callers in other static initialisers need no particular order.
  static const os::NeverDestroyed<Organization> value("*");
  return *value;
}
const ModuleName& Exclusions::allNames() {
  static const os::NeverDestroyed<ModuleName> value("*");
  return *value;
}

// ExclusionData

const MinimizedExclusions::ExclusionData& MinimizedExclusions::ExclusionData::ExcludeNone() {
  // One node serves the whole process. join and map return handles to it, and sameInstance
  // recognises them by pointer.
  static const os::NeverDestroyed<ExclusionData> value(ExclusionData(std::make_shared<const Node>(Kind::ExcludeNone)));
  return *value;
}
const MinimizedExclusions::ExclusionData& MinimizedExclusions::ExclusionData::ExcludeAll() {
  static const os::NeverDestroyed<ExclusionData> value(ExclusionData(std::make_shared<const Node>(Kind::ExcludeAll)));
  return *value;
}
MinimizedExclusions::ExclusionData MinimizedExclusions::ExclusionData::ExcludeSpecific(OrgSet byOrg, NameSet byModule,
                                                                                       PairSet specific) {
  // Takes the sets as given: empty sets are not turned into ExcludeNone, nor is the text "*"
  // treated as a wildcard. That sorting belongs to MinimizedExclusions::apply.
  return ExclusionData(std::make_shared<const Node>(std::move(byOrg), std::move(byModule), std::move(specific)));
}

Kind MinimizedExclusions::ExclusionData::kind() const noexcept { return n_->kind; }
const MinimizedExclusions::OrgSet& MinimizedExclusions::ExclusionData::byOrg() const noexcept { return n_->byOrg; }
const MinimizedExclusions::NameSet& MinimizedExclusions::ExclusionData::byModule() const noexcept {
  return n_->byModule;
}
const MinimizedExclusions::PairSet& MinimizedExclusions::ExclusionData::specific() const noexcept {
  return n_->specific;
}

bool MinimizedExclusions::ExclusionData::apply(const Organization& organization, const ModuleName& name) const {
  switch (n_->kind) {
    case Kind::ExcludeNone: return true;
    case Kind::ExcludeAll: return false;
    case Kind::ExcludeSpecific: break;
  }
  // Any one hit excludes the module. With byOrg {org.a}, byModule {lib} and specific {(org.b, x)},
  // org.c:lib stops here, org.a:z at the next line, and org.b:y misses all three and is allowed.
  if (n_->byModule.contains(name)) return false;
  if (n_->byOrg.contains(organization)) return false;
  // The pair of views selects the transparent hash and equality, so no Organization or ModuleName
  // is copied for the lookup.
  return !n_->specific.contains(std::pair<std::string_view, std::string_view>(organization.value(), name.value()));
}

bool MinimizedExclusions::ExclusionData::hasProperties() const {
  if (n_->kind != Kind::ExcludeSpecific) return false;
  // A "$" anywhere in a text is enough, so "$n" counts as well as "${name}". The scan runs on the
  // first call and its answer is kept in the node.
  return n_->hasProperties.get([this] {
    auto has = [](const std::string& s) { return s.find('$') != std::string::npos; };
    for (const auto& o : n_->byOrg)
      if (has(o.value())) return true;
    for (const auto& m : n_->byModule)
      if (has(m.value())) return true;
    for (const auto& [o, m] : n_->specific)
      if (has(o.value()) || has(m.value())) return true;
    return false;
  });
}

// ExcludeNone is neutral and ExcludeAll absorbs the other side. These cases return an operand's
// own node, which MinimizedExclusions::join depends on to avoid building a new handle.
MinimizedExclusions::ExclusionData MinimizedExclusions::ExclusionData::join(const ExclusionData& other) const {
  if (n_->kind == Kind::ExcludeNone) return other;
  if (n_->kind == Kind::ExcludeAll) return *this;
  if (other.n_->kind == Kind::ExcludeNone) return *this;
  if (other.n_->kind == Kind::ExcludeAll) return other;
  const Node& a = *n_;
  const Node& b = *other.n_;
  OrgSet byOrg = a.byOrg;
  byOrg.insert(b.byOrg.begin(), b.byOrg.end());
  NameSet byModule = a.byModule;
  byModule.insert(b.byModule.begin(), b.byModule.end());
  // Each side's pairs are tested against the other side's wildcard sets only.
  PairSet specific;
  // A dropped pair is still excluded, because the wildcard covering it is in the merged sets:
  // (org.b, x) joined with byOrg {org.b} leaves only org.b. A pair covered by its own side's
  // wildcard is kept, so two results may exclude the same modules and yet compare unequal.
  for (const auto& p : a.specific)
    if (!b.byOrg.contains(p.first) && !b.byModule.contains(p.second)) specific.insert(p);
  for (const auto& p : b.specific)
    if (!a.byOrg.contains(p.first) && !a.byModule.contains(p.second)) specific.insert(p);
  return ExcludeSpecific(std::move(byOrg), std::move(byModule), std::move(specific));
}

// Texts that become equal under f merge, so the result can be smaller. The "*" implied by a byOrg
// or byModule entry is not passed to f, and a "*" returned by f is stored as ordinary text.
MinimizedExclusions::ExclusionData MinimizedExclusions::ExclusionData::map(const TextFunction& f) const {
  if (n_->kind != Kind::ExcludeSpecific) return *this;
  OrgSet byOrg;
  for (const auto& o : n_->byOrg) byOrg.insert(Organization(f(o.value())));
  NameSet byModule;
  for (const auto& m : n_->byModule) byModule.insert(ModuleName(f(m.value())));
  PairSet specific;
  for (const auto& [o, m] : n_->specific) specific.emplace(Organization(f(o.value())), ModuleName(f(m.value())));
  return ExcludeSpecific(std::move(byOrg), std::move(byModule), std::move(specific));
}

std::size_t MinimizedExclusions::ExclusionData::size() const noexcept {
  switch (n_->kind) {
    case Kind::ExcludeNone: return 0;
    // Counted as the single pair ("*", "*") that toSet returns.
    case Kind::ExcludeAll: return 1;
    case Kind::ExcludeSpecific: break;
  }
  return n_->byOrg.size() + n_->byModule.size() + n_->specific.size();
}

namespace {
template <class Set>
bool within(const Set& a, const Set& b) {
  // Sets hold no duplicates, so a larger one cannot lie within a smaller one.
  if (a.size() > b.size()) return false;
  for (const auto& e : a)
    if (!b.contains(e)) return false;
  return true;
}
}  // namespace

bool MinimizedExclusions::ExclusionData::subsetOf(const ExclusionData& other) const {
  switch (n_->kind) {
    case Kind::ExcludeNone: return true;
    case Kind::ExcludeAll: return other.n_->kind == Kind::ExcludeAll;
    case Kind::ExcludeSpecific: break;
  }
  // A specific set is not within ExcludeAll, although ExcludeAll excludes more. Likewise {a:b} is
  // not within {a:*}, since pairs are looked up only among pairs.
  if (other.n_->kind != Kind::ExcludeSpecific) return false;
  return within(n_->byOrg, other.n_->byOrg) && within(n_->byModule, other.n_->byModule) &&
         within(n_->specific, other.n_->specific);
}

ExclusionSet MinimizedExclusions::ExclusionData::toSet() const {
  switch (n_->kind) {
    case Kind::ExcludeNone: return {};
    case Kind::ExcludeAll: return {ExclusionPair(Exclusions::allOrganizations(), Exclusions::allNames())};
    case Kind::ExcludeSpecific: break;
  }
  // The result is an ordered set, so what setText prints does not follow the iteration order of
  // the hash sets.
  ExclusionSet out;
  for (const auto& o : n_->byOrg) out.emplace(o, Exclusions::allNames());
  for (const auto& m : n_->byModule) out.emplace(Exclusions::allOrganizations(), m);
  out.insert(n_->specific.begin(), n_->specific.end());
  return out;
}

// The sets of an ExcludeSpecific hash once.
std::int32_t MinimizedExclusions::ExclusionData::hashCode() const {
  if (n_->kind != Kind::ExcludeSpecific) return Node::recordCases().hash(*n_);
  return n_->hashCode.get([this] { return Node::recordCases().hash(*n_); });
}

std::string MinimizedExclusions::ExclusionData::toString() const { return Node::recordCases().text(*n_); }

bool operator==(const MinimizedExclusions::ExclusionData& a, const MinimizedExclusions::ExclusionData& b) {
  return a.n_ == b.n_ || MinimizedExclusions::ExclusionData::Node::recordCases().equal(*a.n_, *b.n_);
}

int MinimizedExclusions::ExclusionData::productArity() const noexcept { return Node::recordCases().arity(*n_); }
util::record::Element MinimizedExclusions::ExclusionData::productElement(int i) const {
  return Node::recordCases().element(*n_, i);
}
std::string MinimizedExclusions::ExclusionData::productPrefix() const { return Node::recordCases().prefix(*n_); }
util::record::Rules MinimizedExclusions::ExclusionData::recordRules() const { return Node::recordCases().rules(*n_); }

// MinimizedExclusions

MinimizedExclusions::MinimizedExclusions(ExclusionData data) : r_(std::make_shared<const Rec>(std::move(data))) {}

const MinimizedExclusions& MinimizedExclusions::zero() {
  static const os::NeverDestroyed<MinimizedExclusions> value(ExclusionData::ExcludeNone());
  return *value;
}
const MinimizedExclusions& MinimizedExclusions::one() {
  static const os::NeverDestroyed<MinimizedExclusions> value(ExclusionData::ExcludeAll());
  return *value;
}

MinimizedExclusions MinimizedExclusions::apply(const ExclusionSet& pairs) {
  if (pairs.empty()) return zero();
  OrgSet byOrg;
  NameSet byModule;
  PairSet specific;
  for (const auto& [o, n] : pairs) {
    const bool anyOrg = o.value() == "*";
    const bool anyName = n.value() == "*";
    // One full wildcard makes every other pair redundant, so the sets filled so far are dropped.
    if (anyOrg && anyName) return one();
    if (anyOrg) {
      byModule.insert(n);
    } else if (anyName) {
      byOrg.insert(o);
    } else {
      // Pairs are not checked against the wildcards: {org.a:*, org.a:y} keeps both org.a and
      // (org.a, y), giving size 2.
      specific.emplace(o, n);
    }
  }
  return MinimizedExclusions(ExclusionData::ExcludeSpecific(std::move(byOrg), std::move(byModule), std::move(specific)));
}

const MinimizedExclusions::ExclusionData& MinimizedExclusions::data() const noexcept { return r_->data; }

MinimizedExclusions MinimizedExclusions::join(const MinimizedExclusions& other) const {
  ExclusionData d = data().join(other.data());
  // Returning the operand keeps its Rec, and with it the hash and text already cached there;
  // wrapping the same data again would start with empty caches.
  if (d.sameInstance(data())) return *this;
  if (d.sameInstance(other.data())) return other;
  return MinimizedExclusions(std::move(d));
}

MinimizedExclusions MinimizedExclusions::map(const TextFunction& f) const {
  ExclusionData d = data().map(f);
  if (d.sameInstance(data())) return *this;
  return MinimizedExclusions(std::move(d));
}

std::int32_t MinimizedExclusions::hashCode() const {
  return r_->hashCode.get([this] { return util::record::hash(Rec::recordShape(), *r_); });
}

// The reference points into the shared Rec, so it is valid only while some handle to that Rec is
// alive.
const std::string& MinimizedExclusions::setText() const {
  return r_->setText.get([this] { return util::text::show(toSet()); });
}

std::string MinimizedExclusions::toString() const { return util::record::text(Rec::recordShape(), *r_); }

bool operator==(const MinimizedExclusions& a, const MinimizedExclusions& b) {
  // Handles sharing a Rec are equal without looking at the sets.
  return a.r_ == b.r_ || util::record::fieldsEqual(MinimizedExclusions::Rec::recordShape(), *a.r_, *b.r_);
}

// The shape has one field whatever the value, so its type alone gives the arity; that of
// ExclusionData depends on the case and needs a node.
int MinimizedExclusions::productArity() noexcept { return decltype(Rec::recordShape())::kArity; }
std::string MinimizedExclusions::productPrefix() const { return util::record::prefix(Rec::recordShape(), *r_); }
util::record::Element MinimizedExclusions::productElement(int i) const {
  return util::record::element(Rec::recordShape(), *r_, i);
}

}  // namespace pelorand::core
