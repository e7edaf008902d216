/*
 * Implements the immutable state as a shared pointer to its data, so copying a state is cheap and
 * each change builds new data from a copy of the fields. The plain setters start afresh, while
 * `copyWithCache` and `addToProjectCache0` continue a chain: they fold the memo of derived lists
 * into the cache and move the chain's context to the new state. That context belongs to one state
 * at a time, guarded by a mutex, and may only pass between states that agree on the fields fixed
 * along a chain. Equality, text, the field view and that check are all driven by the single field
 * list in `resolutionShape`.
 */
#include "pelorand/resolution/resolution.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "pelorand/core/errors.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/text_form.h"
#include "pelorand/resolution/resolution_data.h"

namespace pelorand::resolution {

// Default-constructed lists share one static empty vector, so they need no allocation and have the
// same `identity()`.
DerivedList::DerivedList() {
  static const os::NeverDestroyed<std::shared_ptr<const std::vector<Dependency>>> none(
      std::make_shared<const std::vector<Dependency>>());
  p_ = *none;
}
DerivedList::DerivedList(std::vector<Dependency> dependencies)
    : p_(std::make_shared<const std::vector<Dependency>>(std::move(dependencies))) {}
std::string DerivedList::toString() const { return util::text::show(*p_); }

const Resolution::Fields& Resolution::fields() const noexcept { return d_->f; }

Resolution::Resolution() : d_(std::make_shared<const Data>(Fields{})) {}
Resolution::Resolution(Fields fields) : d_(std::make_shared<const Data>(std::move(fields))) {}
Resolution::Resolution(Fields fields, std::shared_ptr<ChainContext> context)
    : d_(std::make_shared<const Data>(std::move(fields), std::move(context))) {}

namespace {
std::atomic<std::uint64_t> contextSerials{0};
}  // namespace

// Adding one makes the first serial 1, so 0 is not handed out at the start. Relaxed order is
// enough, since only the uniqueness of the number matters and no other data is published through
// it.
ChainContext::ChainContext() : serial(contextSerials.fetch_add(1, std::memory_order_relaxed) + 1) {}

// Creates the context on first demand, under the lock, so that concurrent callers get the same
// one. After a hand-off the slot is null again, and the next call makes a context with a new
// serial.
std::shared_ptr<ChainContext> Resolution::chainContext() const {
  std::lock_guard lock(d_->contextMutex);
  if (!d_->context) d_->context = std::make_shared<ChainContext>();
  return d_->context;
}

std::shared_ptr<ChainContext> Resolution::handOffContext(const Fields& next) const {
  // Checked before anything is taken, so a throw leaves this state still holding its context.
  if (auto field = chainFieldDifference(d_->f, next))
    throw std::logic_error("a chain's context handed on to a state with another " + std::string(*field));
  std::shared_ptr<ChainContext> taken;
  {
    // The lock is released at the end of this block, before the wait on the step's mutex below, so
    // a thread that is inside a step can still take `contextMutex` meanwhile.
    std::lock_guard lock(d_->contextMutex);
    taken = std::exchange(d_->context, nullptr);
  }
  // Happens when no context was ever made here or an earlier successor took it. A second state
  // built from the same one therefore starts with a context of its own instead of sharing.
  if (!taken) return std::make_shared<ChainContext>();
  // A step of this state still working on the context ends before the next state has it;
  // one that starts later finds that this state no longer holds it.
  { std::lock_guard wait(taken->step->mutex); }
  return taken;
}

void Resolution::reclaimContext(const Resolution& from) const {
  // Both handles refer to the same data, so the context is already where it belongs.
  if (from.d_ == d_) return;
  if (auto field = chainFieldDifference(from.d_->f, d_->f))
    throw std::logic_error("a chain's context handed back from a state with another " + std::string(*field));
  std::shared_ptr<ChainContext> taken;
  {
    // The two context locks are taken one after the other and never held together, so two states
    // handing contexts to each other cannot deadlock here.
    std::lock_guard lock(from.d_->contextMutex);
    taken = std::exchange(from.d_->context, nullptr);
  }
  if (!taken) return;
  std::lock_guard lock(d_->contextMutex);
  // If this state has made a new context in the meantime, that one stays and the returned one is
  // dropped.
  if (!d_->context) d_->context = std::move(taken);
}

// Builds from the fields alone, so the result has an empty memo and does not take over this
// state's context. The memo is not folded into `finalDependenciesCache` here, unlike in
// `copyWithCache`.
template <class F>
Resolution Resolution::changed(F&& change) const {
  Fields f = d_->f;
  change(f);
  return Resolution(std::move(f));
}

// The preprocessor splits arguments at commas, so a type such as a map has to be passed by an
// alias, as `ForceVersions` is.
#define PELORAND_SETTER(Name, field, Type)                                            \
  Resolution Resolution::Name(Type value) const {                                     \
    return changed([&](Fields& f) { f.field = std::move(value); });                   \
  }
PELORAND_SETTER(withRootDependencies, rootDependencies, std::vector<Dependency>)
PELORAND_SETTER(withDependencySet, dependencySet, DependencySet)
PELORAND_SETTER(withForceVersions0, forceVersions0, ForceVersions)
PELORAND_SETTER(withConflicts, conflicts, Conflicts)
PELORAND_SETTER(withProjectCache0, projectCache0, ProjectCache)
PELORAND_SETTER(withErrorCache, errorCache, ErrorCache)
PELORAND_SETTER(withFinalDependenciesCache, finalDependenciesCache, FinalDependenciesCache)
PELORAND_SETTER(withFilter, filter, Filter)
PELORAND_SETTER(withReconciliation0, reconciliation0, Reconciliation)
PELORAND_SETTER(withOsInfo, osInfo, core::Activation::Os)
PELORAND_SETTER(withJdkVersion0, jdkVersion0, std::optional<version::Version>)
PELORAND_SETTER(withUserActivations, userActivations, UserActivations)
PELORAND_SETTER(withMapDependencies, mapDependencies, MapDependencies)
PELORAND_SETTER(withExtraProperties, extraProperties, Properties)
PELORAND_SETTER(withForceProperties, forceProperties, ForceProperties)
PELORAND_SETTER(withDefaultConfiguration, defaultConfiguration, core::Configuration)
PELORAND_SETTER(withKeepProvidedDependencies, keepProvidedDependencies, bool)
PELORAND_SETTER(withForceDepMgmtVersions, forceDepMgmtVersions, bool)
PELORAND_SETTER(withEnableDependencyOverrides, enableDependencyOverrides, bool)
PELORAND_SETTER(withBoms, boms, std::vector<core::BomDependency>)
PELORAND_SETTER(withDefaultVariantAttributes, defaultVariantAttributes, core::VariantSelector::AttributesBased)
#undef PELORAND_SETTER

std::size_t Resolution::memoSize() const {
  // The memo can grow during const calls on a shared state, so even reading its size needs the
  // lock.
  std::lock_guard lock(d_->memoMutex);
  return d_->memo.size();
}

// Copies the memo's entries under the lock and builds the extended table after releasing it, so
// other threads deriving dependencies wait only for the copy. This state's own cache field stays
// as it was.
Resolution::FinalDependenciesCache Resolution::foldedCache() const {
  std::vector<std::pair<Dependency, DerivedList>> entries;
  {
    std::lock_guard lock(d_->memoMutex);
    entries.assign(d_->memo.begin(), d_->memo.end());
  }
  return d_->f.finalDependenciesCache.with(entries);
}

Resolution Resolution::copyWithCache(std::vector<Dependency> rootDependencies, DependencySet dependencySet,
                                     Conflicts conflicts, ErrorCache errorCache) const {
  Fields f = d_->f;
  f.rootDependencies = std::move(rootDependencies);
  f.dependencySet = std::move(dependencySet);
  f.conflicts = std::move(conflicts);
  f.errorCache = std::move(errorCache);
  f.finalDependenciesCache = foldedCache();
  // Has to come before the return, which moves from `f`. It also comes after the cache has been
  // folded, so a failure there does not cost this state its context. The fields replaced above are
  // all in `kChainStateFields`, so the check inside finds no difference.
  std::shared_ptr<ChainContext> context = handOffContext(f);
  return Resolution(std::move(f), std::move(context));
}

Resolution Resolution::addToErrorCache0(const std::vector<ErrorEntry>& entries) const {
  return copyWithCache(d_->f.rootDependencies, d_->f.dependencySet, d_->f.conflicts, d_->f.errorCache.with(entries));
}

namespace {

std::string keyText(const ProjectKey& k) {
  std::string out = "(";
  out += k.first.repr();
  out += ',';
  out += k.second.toString();
  out += ')';
  return out;
}

}  // namespace

Resolution Resolution::addToProjectCache0(const std::vector<ProjectEntry>& entries) const {
  std::vector<std::string> duplicates;
  for (const auto& [key, value] : entries) {
    // All keys are gone through before throwing, so the message names each one that is already
    // cached.
    if (d_->f.projectCache0.contains(key)) duplicates.push_back(keyText(key));
  }
  if (!duplicates.empty()) {
    std::string message = "assertion failed: Projects already added in resolution: ";
    for (std::size_t i = 0; i < duplicates.size(); ++i) {
      if (i) message += ", ";
      message += duplicates[i];
    }
    throw std::logic_error(message);
  }
  Fields f = d_->f;
  f.finalDependenciesCache = foldedCache();
  std::vector<ProjectEntry> rewritten;
  rewritten.reserve(entries.size());
  for (const auto& [key, value] : entries) {
    // Without extra or forced properties the list is the project's own: the project itself
    // is completed, so that what was worked out for it while it was held back is reused.
    std::optional<Project> rewrittenProject;
    if (!d_->f.extraProperties.empty() || !d_->f.forceProperties.empty()) {
      // The order is extra properties, then the project's own except those with a forced name,
      // then the forced ones. With extra a=1, own b=2 and c=3, and forced c=9, the list becomes
      // a=1, b=2, c=9.
      Project::Properties props = d_->f.extraProperties;
      for (const auto& p : value.project.properties()) {
        if (!d_->f.forceProperties.contains(p.first)) props.push_back(p);
      }
      for (const auto& p : d_->f.forceProperties) props.push_back(p);
      rewrittenProject = value.project.withProperties(std::move(props));
    }
    // Runs on this state and not on the one being built, so the projects of this batch are not yet
    // in the cache it works with, whatever their order in `entries`.
    Project completed = withDependencyManagement(rewrittenProject ? *rewrittenProject : value.project);
    rewritten.emplace_back(key, core::LookupResult{value.source, std::move(completed)});
  }
  f.projectCache0 = d_->f.projectCache0.with(rewritten);
  // Left until the entries are completed: had `withDependencyManagement` thrown, this state would
  // still hold its context.
  std::shared_ptr<ChainContext> context = handOffContext(f);
  return Resolution(std::move(f), std::move(context));
}

// ---- Record glue ----

namespace {

namespace record = util::record;

// The address changes between runs, so the text of a state with a function set is not stable
// enough to store or compare across processes.
template <class Fn>
std::string showFunction(const Fn& f) {
  if (!f) return "None";
  char buf[64];
  std::snprintf(buf, sizeof buf, "Some(<function@%p>)", static_cast<const void*>(f.get()));
  return buf;
}

template <class Map>
std::string showSharedMap(const Map& m) {
  std::vector<std::pair<std::string, std::string>> items;
  m.forEach([&](const auto& k, const auto& v) { items.emplace_back(util::text::show(k), util::text::show(v)); });
  // Sorting by the shown text makes maps with the same entries print alike, whatever order
  // `forEach` visits them in.
  std::sort(items.begin(), items.end());
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (auto& [k, v] : items) texts.push_back(k + " -> " + v);
  return util::text::framed("Map", texts);
}

// The keys alone: equal maps have equal keys, and the values (projects with their sources)
// have no hash of their own. Only the field view uses it; a state hashes by identity.
template <class Map>
std::int32_t sharedMapHash(const Map& m) {
  // An accumulator that ignores order, needed because equal maps may be visited in different
  // orders.
  util::hashing::Unordered h;
  m.forEach([&](const auto& k, const auto&) { h.add(record::hashOf(k)); });
  return h.result();
}

template <class Get>
constexpr auto mapField(std::string_view name, Get get) {
  return record::field(name, get)
      .text([](const auto& m) { return showSharedMap(m); })
      .hash([](const auto& m) { return sharedMapHash(m); });
}

// By identity of the function object, shown by its address.
template <class Get>
constexpr auto functionField(std::string_view name, Get get) {
  return record::field(name, get).text([](const auto& f) { return showFunction(f); });
}

// The order here fixes the index that `productElement` takes and the order of comparison, and must
// stay that of `Resolution::Fields`. A field left out would be ignored by equality and by the
// chain check, so a new field has to be added here as well.
constexpr auto resolutionShape() {
  using F = Resolution::Fields;
  return record::shape(
      "Resolution", PELORAND_FIELD(rootDependencies), PELORAND_FIELD(dependencySet), PELORAND_FIELD(forceVersions0),
      PELORAND_FIELD(conflicts), mapField("projectCache0", &F::projectCache0), mapField("errorCache", &F::errorCache),
      mapField("finalDependenciesCache", &F::finalDependenciesCache), functionField("filter", &F::filter),
      functionField("reconciliation0", &F::reconciliation0), PELORAND_FIELD(osInfo), PELORAND_FIELD(jdkVersion0),
      PELORAND_FIELD(userActivations), functionField("mapDependencies", &F::mapDependencies),
      PELORAND_FIELD(extraProperties), PELORAND_FIELD(forceProperties), PELORAND_FIELD(defaultConfiguration),
      PELORAND_FIELD(keepProvidedDependencies), PELORAND_FIELD(forceDepMgmtVersions),
      PELORAND_FIELD(enableDependencyOverrides), PELORAND_FIELD(bomDependencies), PELORAND_FIELD(bomModuleVersions),
      PELORAND_FIELD(boms), PELORAND_FIELD(defaultVariantAttributes));
}

// The fields a chain's states replace or grow; every other field is fixed along a chain.
constexpr std::array<std::string_view, 6> kChainStateFields = {
    "rootDependencies", "dependencySet", "conflicts", "projectCache0", "errorCache", "finalDependenciesCache"};

// Per field of the shape, in its order, whether it is fixed along a chain: worked out by name
// once, at compile time, since every hand-off walks the fields.
constexpr auto kFixedAlongChain = [] {
  // The result begins false, false, true, false, false, false, false, true: `forceVersions0` at
  // index 2 and `filter` at index 7 are fixed, the six around them are not. Matching is by text,
  // so a field renamed in the shape but not in `kChainStateFields` would count as fixed, and
  // hand-offs that change it would throw.
  std::array<bool, decltype(resolutionShape())::kArity> fixed{};
  std::size_t i = 0;
  std::apply(
      [&](const auto&... field) {
        ((fixed[i++] = std::find(kChainStateFields.begin(), kChainStateFields.end(), field.name) ==
                       kChainStateFields.end()),
         ...);
      },
      resolutionShape().fields);
  return fixed;
}();

}  // namespace

std::optional<std::string_view> chainFieldDifference(const Resolution::Fields& a, const Resolution::Fields& b) {
  std::optional<std::string_view> out;
  std::size_t i = 0;
  auto compare = [&](const auto& field) {
    // The index advances before the early return, so it stays in step with the fields even when
    // one is skipped.
    const bool fixed = kFixedAlongChain[i++];
    // Once a difference is known the remaining fields are not compared, so the name returned is
    // that of the first fixed field that differs.
    if (out || !fixed) return;
    if (!field.equalIn(a, b)) out = field.name;
  };
  std::apply([&](const auto&... field) { (compare(field), ...); }, resolutionShape().fields);
  return out;
}

bool operator==(const Resolution& a, const Resolution& b) {
  return a.d_ == b.d_ || record::fieldsEqual(resolutionShape(), a.d_->f, b.d_->f);
}

std::int32_t Resolution::hashCode() const {
  return d_->hash.get([this] {
    // Folds the upper half of the address into the lower, then keeps 32 bits: 0x00007f1200001000
    // gives 0x00001000 ^ 0x00007f12 = 0x00006f12. Copies share the data, so they hash alike.
    auto p = reinterpret_cast<std::uintptr_t>(d_.get());
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p ^ (p >> 32)));
  });
}

std::string Resolution::toString() const { return record::text(resolutionShape(), d_->f); }
int Resolution::productArity() noexcept { return decltype(resolutionShape())::kArity; }
record::Element Resolution::productElement(int i) const { return record::element(resolutionShape(), d_->f, i); }
std::string Resolution::productPrefix() const { return record::prefix(resolutionShape(), d_->f); }

// Collects the elements by index, so their order is that of the shape.
std::vector<record::Element> Resolution::productIterator() const {
  std::vector<record::Element> out;
  for (int i = 0; i < productArity(); ++i) out.push_back(productElement(i));
  return out;
}

}  // namespace pelorand::resolution
