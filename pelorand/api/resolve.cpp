/*
 * Turns an immutable request into a resolved dependency graph. Running one applies mirrors to the
 * repositories, builds a batch fetch over the cache's policies, prepares a starting resolution and
 * iterates it, then validates the result. Rules follow in order, where a repair causes another
 * run, and they are checked again on the final graph. The work is composed as tasks that hold
 * their own copy of the request, and typed errors travel through them inside Raised until a
 * blocking call unpacks them. Default repositories and mirrors are shared by the whole process,
 * while equality, hashing and text come from a single record shape.
 */
#include "pelorand/api/resolve.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "pelorand/cache/file/cache_defaults.h"
#include "pelorand/core/minimized_exclusions.h"
#include "pelorand/error/conflict/unsatisfied_rule.h"
#include "pelorand/internal/repositories/pelorand_env.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/api/initial_resolution.h"
#include "pelorand/api/raised.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/resolution/dependency_set.h"
#include "pelorand/resolution/relocations.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand {

using resolution::BatchFetch;
using resolution::Resolution;
using resolution::ResolutionProcess;
using util::Task;

// ---- Process-wide defaults ----

namespace {

// The two values are filled separately, so asking for the mirrors doesn't read the repository
// settings, nor the other way round.
struct Defaults {
  util::Lazy<std::vector<RepositoryPtr>> repositories;
  util::Lazy<std::vector<MirrorPtr>> mirrors;
};

// A function-local static is built on the first call, even if that call comes from another file's
// static initializer, and concurrent first calls wait for one construction.
Defaults& defaults() {
  static os::NeverDestroyed<Defaults> d;
  return *d;
}

}  // namespace

// Both values come from the resolver environment.
std::vector<RepositoryPtr> PlatformResolve::defaultRepositories() {
  using internal::PelorandEnv;
  // The environment is read inside the lambda, so the reads happen when the lazy value asks for
  // them and not on every call.
  return defaults().repositories.get([] {
    return PelorandEnv::defaultRepositories(PelorandEnv::repositories().read(), PelorandEnv::brondelConfig().readPath());
  });
}

std::vector<MirrorPtr> PlatformResolve::defaultMirrors() {
  using internal::PelorandEnv;
  return defaults().mirrors.get([] {
    return PelorandEnv::defaultMirrors(PelorandEnv::mirrors().readPath(), PelorandEnv::mirrorsExtra().readPath(),
                                       PelorandEnv::brondelConfig().readPath(), PelorandEnv::configDir().readPath());
  });
}

// ---- Factories and copies ----

Resolve Resolve::apply() {
  // The cache's defaults read the configuration store through the reader handed in here.
  cache::CacheDefaults::readStoreWith(internal::PelorandEnv::confFileCredentials);
  // Must come after the reader is installed above, because looking up the defaults may already
  // need it. A failure is thrown straight away, since there is no request yet whose task could
  // carry it.
  auto cache = cache::FileCache::defaultCache();
  if (!cache) throw std::runtime_error("Cannot set up the artifact cache: " + cache.error().message());
  return apply(std::move(*cache));
}

// Both factories end here, so every new request starts with the process-wide repositories and
// mirrors. The with-methods for those fields replace these lists; they don't append to them.
Resolve Resolve::apply(cache::FileCache cache) {
  auto repositories = PlatformResolve::defaultRepositories();
  auto mirrors = PlatformResolve::defaultMirrors();
  return Resolve(Fields{.cache = std::move(cache), .repositories = std::move(repositories), .mirrors = std::move(mirrors)});
}

// Generates a method that copies all the fields, replaces one and wraps the copy in a new request.
// The receiver is untouched, so a request can be shared and varied freely, at the price of one
// full copy per call in a chain.
#define PELORAND_RESOLVE_WITH(Name, field, Type) \
  Resolve Resolve::with##Name(Type value) const { \
    Fields f = f_;                                 \
    f.field = std::move(value);                    \
    return Resolve(std::move(f));                  \
  }
PELORAND_RESOLVE_WITH(Cache, cache, cache::FileCache)
PELORAND_RESOLVE_WITH(Dependencies, dependencies, std::vector<core::Dependency>)
PELORAND_RESOLVE_WITH(Repositories, repositories, std::vector<RepositoryPtr>)
PELORAND_RESOLVE_WITH(MirrorConfFiles, mirrorConfFiles, std::vector<internal::MirrorConfFile>)
PELORAND_RESOLVE_WITH(Mirrors, mirrors, std::vector<MirrorPtr>)
PELORAND_RESOLVE_WITH(ResolutionParams, resolutionParams, params::ResolutionParams)
PELORAND_RESOLVE_WITH(ThroughOpt, throughOpt, Through)
PELORAND_RESOLVE_WITH(TransformFetcherOpt, transformFetcherOpt, TransformFetcher)
PELORAND_RESOLVE_WITH(InitialResolution, initialResolution, std::optional<resolution::Resolution>)
PELORAND_RESOLVE_WITH(MapDependenciesOpt, mapDependenciesOpt, MapDependencies)
PELORAND_RESOLVE_WITH(BomDependencies, bomDependencies, std::vector<core::Dependency>)
using ModuleVersions = std::vector<std::pair<core::Module, std::string>>;
// The alias is needed because the preprocessor would split the macro argument at the comma inside
// the pair's angle brackets.
PELORAND_RESOLVE_WITH(BomModuleVersions, bomModuleVersions, ModuleVersions)
PELORAND_RESOLVE_WITH(Boms, boms, std::vector<core::BomDependency>)
PELORAND_RESOLVE_WITH(GradleModuleSupport, gradleModuleSupport, std::optional<bool>)
#undef PELORAND_RESOLVE_WITH

// ---- Derived values ----

std::vector<MirrorPtr> Resolve::allMirrors0() const {
  // The order is fixed: mirrors of the configured mirror files, then those set directly, then
  // those from the configuration files. Nothing is kept between calls, so each call asks the files
  // again.
  std::vector<MirrorPtr> out;
  for (const auto& file : f_.mirrorConfFiles) {
    auto mirrors = file.mirrors();
    out.insert(out.end(), mirrors.begin(), mirrors.end());
  }
  out.insert(out.end(), f_.mirrors.begin(), f_.mirrors.end());
  for (const auto& path : f_.confFiles) {
    auto mirrors = internal::PelorandEnv::confFileMirrors(path);
    out.insert(out.end(), mirrors.begin(), mirrors.end());
  }
  return out;
}

util::Task<std::vector<RepositoryPtr>> Resolve::finalRepositories() const {
  // Works on a copy of the list. An unset Gradle option leaves each repository's own setting
  // alone, whereas an explicit false overrides it just as true does.
  std::vector<RepositoryPtr> base = f_.repositories;
  if (f_.gradleModuleSupport) {
    for (auto& repository : base) {
      // Repositories of other kinds have no such switch and pass through unchanged. For a Maven
      // one the list entry is swapped for an adjusted repository.
      if (auto maven = std::dynamic_pointer_cast<const maven::MavenRepository>(repository)) {
        repository = maven->withCheckModule(*f_.gradleModuleSupport);
      }
    }
  }
  // The task can outlive this request, so it shares ownership of a copy instead of capturing this.
  // The bool carries no information; it gives flatMap something to start from, so mirrors are read
  // as part of the task.
  auto self = std::make_shared<const Resolve>(*this);
  return Task<bool>::point(true).flatMap([self, base = std::move(base)](bool) {
    return Task<std::vector<RepositoryPtr>>::point(params::Mirror::replace(base, self->allMirrors0()));
  });
}

util::Task<BatchFetch> Resolve::fetchVia() const {
  auto fetchs = f_.cache.fetchs();
  return finalRepositories().flatMap([fetchs](const std::vector<RepositoryPtr>& repositories) {
    // Must precede begin() + 1 and front() below, which are undefined on an empty vector. The
    // failure is a plain runtime_error and not a Raised, so either() doesn't turn it into an error
    // value.
    if (fetchs.empty()) {
      return Task<BatchFetch>::fail(std::runtime_error("The artifact cache has no cache policy to fetch with"));
    }
    // The first policy is the main one and the others are fallbacks in their given order: policies
    // p0, p1, p2 give p0 with the fallbacks p1 and p2.
    std::vector<core::Fetch> fallbacks(fetchs.begin() + 1, fetchs.end());
    return Task<BatchFetch>::point(ResolutionProcess::fetch0(repositories, fetchs.front(), std::move(fallbacks)));
  });
}

std::vector<core::Dependency> Resolve::finalDependencies() const {
  core::ExclusionSet pairs;
  for (const auto& p : f_.resolutionParams.exclusions()) pairs.insert(p);
  // The exclusions of the parameters act twice: they remove matching roots, and they are added to
  // the roots that stay so that they also reach what those bring in.
  const auto global = core::MinimizedExclusions::apply(pairs);
  std::vector<core::Dependency> out;
  for (const auto& dependency : f_.dependencies) {
    const auto& module = dependency.module();
    // apply() is true for a module that may stay. With a.b:x excluded, a root a.b:x is dropped
    // here, while a root a.b:y goes on and carries the exclusion of a.b:x beside its own.
    if (!global.apply(module.organization(), module.name())) continue;
    out.push_back(dependency.withMinimizedExclusions(dependency.minimizedExclusions().join(global)));
  }
  return out;
}

// Never returns a null pointer unless the stored one tests as set, so run() can call the result
// directly. An unset hook becomes a shared function that hands the task back unchanged.
Resolve::Through Resolve::through() const {
  if (f_.throughOpt) return f_.throughOpt;
  static const os::NeverDestroyed<Through> identity(
      std::make_shared<const Through::element_type>([](const Task<Resolution>& task) { return task; }));
  return *identity;
}

// Follows the same scheme as through(): an unset hook becomes the identity, here on the batch
// fetch.
Resolve::TransformFetcher Resolve::transformFetcher() const {
  if (f_.transformFetcherOpt) return f_.transformFetcherOpt;
  static const os::NeverDestroyed<TransformFetcher> identity(
      std::make_shared<const TransformFetcher::element_type>([](const BatchFetch& fetch) { return fetch; }));
  return *identity;
}

// Merges three ways of naming a BOM into one list, in the order of the loops below. Duplicates are
// kept.
std::vector<core::BomDependency> Resolve::bomList() const {
  std::vector<core::BomDependency> out;
  for (const auto& d : f_.bomDependencies) out.push_back(d.asBomDependency());
  for (const auto& [module, version] : f_.bomModuleVersions) {
    out.push_back(core::BomDependency::apply(module, version::VersionConstraint::apply(version), core::Configuration(""),
                                             false));
  }
  for (const auto& b : f_.boms) out.push_back(b);
  return out;
}

// ---- Initial resolution ----

Resolution Resolve::initialResolution(const std::vector<core::Dependency>& roots, const params::ResolutionParams& params,
                                      const std::optional<Resolution>& start, const MapDependencies& mapDependencies,
                                      const std::vector<core::BomDependency>& boms) {
  // Whatever the chain below doesn't overwrite is carried over from the given start. The
  // dependency set and the conflicts are cleared, because they describe an earlier walk and not
  // the one about to begin from the new roots.
  Resolution r = start.value_or(Resolution());
  // Options left unset get a fixed choice in this chain: provided dependencies aren't kept,
  // managed versions aren't forced, and dependency overrides are enabled.
  r = r.withRootDependencies(roots)
          .withDependencySet(resolution::DependencySet::empty())
          .withForceVersions0(initial_resolution::forceVersions(params))
          .withConflicts({})
          .withFilter(initial_resolution::filter(params))
          .withReconciliation0(initial_resolution::reconciliation(params))
          .withOsInfo(initial_resolution::osInfo(params))
          .withJdkVersion0(initial_resolution::jdkVersion(params))
          .withUserActivations(initial_resolution::userActivations(params))
          .withMapDependencies(initial_resolution::mapDependencies(params, mapDependencies))
          .withExtraProperties(params.properties())
          .withForceProperties(params.forcedProperties())
          .withDefaultConfiguration(params.defaultConfiguration())
          .withDefaultVariantAttributes(params.finalDefaultVariantAttributes())
          .withKeepProvidedDependencies(params.keepProvidedDependencies().value_or(false))
          .withForceDepMgmtVersions(params.forceDepMgmtVersions().value_or(false))
          .withEnableDependencyOverrides(params.enableDependencyOverrides().value_or(true))
          .withBoms(boms);
  return r;
}

// ---- Running ----

Task<Resolution> Resolve::runProcess(const Resolution& start, const BatchFetch& fetch, std::int32_t maxIterations,
                                     const std::shared_ptr<cache::CacheLogger>& logger) {
  // Building the process inside flatMap makes it part of the task, so the logger wrapper below
  // surrounds the iterations themselves.
  auto driver = Task<bool>::point(true).flatMap(
      [start, fetch, maxIterations](bool) { return ResolutionProcess::apply(start).run0(fetch, maxIterations); });
  // A null logger is allowed and means the process runs without a wrapper.
  if (!logger) return driver;
  return cache::CacheLogger::Using(logger).apply(driver);
}

// Gathers every kind of problem instead of stopping at the first. The order matters, because
// validate0() makes the first entry the leading error. An empty list means the resolution is
// accepted.
std::vector<ResolveErrorPtr> Resolve::validate(const Resolution& resolution) {
  std::vector<ResolveErrorPtr> errors;
  // Not being done after a run means the iteration limit was reached with work still left, so the
  // graph is incomplete.
  if (!resolution.isDone()) errors.push_back(std::make_shared<error::ResolutionError::MaximumIterationReached>(resolution));
  for (const auto& [key, messages] : resolution.errors0()) {
    // One error per module and version, holding all the messages for that pair. A relocation loop
    // among versions of one module arrives this way too.
    errors.push_back(
        std::make_shared<error::ResolutionError::CantDownloadModule>(resolution, key.first, key.second, messages));
  }
  if (!resolution.conflicts().empty()) {
    errors.push_back(std::make_shared<error::ResolutionError::ConflictingDependencies>(resolution, resolution.conflicts()));
  }
  // Modules relocated onto each other bring no file at all.
  for (auto& chain : resolution::relocationCycles(resolution)) {
    // Covers loops across modules, such as a.b:x:1 to a.b:y:1 and back.
    errors.push_back(std::make_shared<error::ResolutionError::RelocationCycle>(resolution, std::move(chain)));
  }
  return errors;
}

namespace {

// Folds the errors into a single failure: e0, e1, e2 become e0 with e1 and e2 attached. The empty
// check must come first, as front() and begin() + 1 need an element. Raised keeps the typed error
// available to either().
Task<Resolution> validate0(const Resolution& resolution) {
  auto errors = Resolve::validate(resolution);
  if (errors.empty()) return Task<Resolution>::point(resolution);
  std::vector<ResolveErrorPtr> tail(errors.begin() + 1, errors.end());
  return Task<Resolution>::fail(Raised(error::ResolutionError::from(errors.front(), tail)));
}

}  // namespace

// The through hook wraps the entire process, logger included. It is applied again for every rerun
// that a rule's repair causes.
Task<Resolution> Resolve::run(const Resolution& start, const BatchFetch& fetch) const {
  return (*through())(runProcess(start, fetch, f_.resolutionParams.maxIterations(), f_.cache.logger()));
}

// Handles the rule at index and leaves the rest to a call with index + 1. A rule can end the run,
// record a violation, find nothing to do, or supply a repaired resolution that has to be run
// again. Past the last rule the recursion ends with no violations, and callers add theirs in front
// on the way back.
Task<Resolve::WithConflicts> Resolve::recurseOnRules(const Resolution& resolution, std::size_t index,
                                                     const BatchFetch& fetch) const {
  const auto& rules = f_.resolutionParams.actualRules();
  if (index >= rules.size()) return Task<WithConflicts>::point(WithConflicts{resolution, {}});
  const auto& [rule, onFailure] = rules[index];
  auto enforced = rule->enforce(resolution, onFailure);
  // The outer failure means the rule can't be put right, so the remaining rules aren't tried.
  if (!enforced) return Task<WithConflicts>::fail(Raised(enforced.error()));
  auto self = std::make_shared<const Resolve>(*this);
  if (!enforced->has_value()) {
    // The inner error is a violation that doesn't stop the run. It is copied out because the
    // continuation below may run after enforced is gone.
    RuleViolation violation = enforced->error();
    return recurseOnRules(resolution, index + 1, fetch).map([violation](const WithConflicts& rest) {
      // Its own violation goes first, which keeps the list in rule order: if rules 0 and 2 are
      // violated, rule 2 returns first and rule 0 is then placed before it.
      WithConflicts out{rest.first, {violation}};
      out.second.insert(out.second.end(), rest.second.begin(), rest.second.end());
      return out;
    });
  }
  // An empty inner value means the rule has nothing to change, so the same resolution goes on to
  // the next rule without another run.
  if (!enforced->value()) return recurseOnRules(resolution, index + 1, fetch);
  // The repaired resolution changes what the graph is built from, so the old dependency set is
  // dropped and rebuilt by the run. The new graph is validated as well, since a repair can
  // introduce errors of its own. Work then continues at the next rule; earlier ones aren't
  // enforced again.
  Resolution repaired = enforced->value()->withDependencySet(resolution::DependencySet::empty());
  return run(repaired, fetch).flatMap(&validate0).flatMap([self, index, fetch](const Resolution& r) {
    return self->recurseOnRules(r, index + 1, fetch);
  });
}

Task<Resolve::WithConflicts> Resolve::ioWithConflicts0(const BatchFetch& fetch) const {
  // Shared by the steps below, which may run after the caller's request has been destroyed.
  auto self = std::make_shared<const Resolve>(*this);
  return Task<bool>::point(true)
      .flatMap([self, fetch](bool) {
        // Roots, BOMs and parameters are put together when the task runs, so an executor does this
        // work and not the thread that composes the task.
        auto start = initialResolution(self->finalDependencies(), self->f_.resolutionParams, self->f_.initialResolution,
                                       self->f_.mapDependenciesOpt, self->bomList());
        return self->run(start, fetch);
      })
      .flatMap(&validate0)
      .flatMap([self, fetch](const Resolution& r) { return self->recurseOnRules(r, 0, fetch); })
      .flatMap([self](const WithConflicts& outcome) {
        // Every rule again, warned ones included: a rule left broken fails the run.
        for (const auto& [rule, onFailure] : self->f_.resolutionParams.actualRules()) {
          // Tested on the final graph because a repair for a later rule can undo what an earlier
          // one had achieved. The first rule found broken decides the error.
          if (auto violation = rule->check(outcome.first)) return Task<WithConflicts>::fail(Raised(*violation));
        }
        return Task<WithConflicts>::point(outcome);
      });
}

Task<Resolve::WithConflicts> Resolve::ioWithConflicts() const {
  auto self = std::make_shared<const Resolve>(*this);
  // The transformed fetch is made once per run and passed down, so the first resolution and every
  // rerun after a repair go through the same one.
  return fetchVia().flatMap(
      [self](const BatchFetch& fetch) { return self->ioWithConflicts0((*self->transformFetcher())(fetch)); });
}

// Drops the recorded violations; callers that want to report them need ioWithConflicts().
Task<Resolution> Resolve::io() const {
  return ioWithConflicts().map([](const WithConflicts& outcome) { return outcome.first; });
}

// Blocks the calling thread until the task ends. Resolution errors come back as values, and every
// other failure is thrown.
std::expected<Resolution, ResolveErrorPtr> Resolve::either(util::Executor& executor) const {
  auto future = io().future(executor);
  try {
    return future.await();
  } catch (const Raised& raised) {
    // An unsatisfied rule also arrives as a Raised but isn't a ResolutionError, so the cast gives
    // null and the bare throw below passes on the same exception.
    if (auto error = std::dynamic_pointer_cast<const error::ResolutionError>(raised.error())) {
      return std::unexpected(std::move(error));
    }
    throw;
  }
}

// ---- Record glue ----

namespace {

namespace record = util::record;

// The hooks are pointers, so this tests whether one is set and never calls it.
template <class F>
std::string optionText(const F& f) {
  return f ? "Some(<function>)" : "None";
}

template <class T, class Hash>
std::int32_t listHash(const std::vector<T>& items, Hash hash) {
  // The position of an item counts, matching the element-by-element comparison in sameLists(): the
  // same items in another order are a different list.
  util::hashing::Ordered h;
  for (const auto& item : items) h.add(hash(item));
  return h.result();
}

// Pointers to repositories and mirrors compare by what they point at: records by value,
// other repository kinds by identity (`sameAs`).
template <class P, class Same>
bool sameLists(const std::vector<P>& a, const std::vector<P>& b, Same same) {
  // With both end iterators given, std::equal returns false for lists of different length instead
  // of reading past the shorter one. The elements are dereferenced, so a null pointer in either
  // list isn't allowed.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const P& x, const P& y) { return same(*x, *y); });
}

// A function field: by identity, and shown without its address.
template <class F>
constexpr auto functionField(std::string_view name, F get) {
  return record::field(name, get).text([](const auto& f) { return optionText(f); });
}

// The single list of fields behind ==, hashCode(), toString() and the product methods. A field
// added to Fields must be added here as well, or two requests differing only in it compare equal.
// Moving an entry changes the index it has in productElement().
constexpr auto resolveShape() {
  using F = Resolve::Fields;
  return record::shape(
      "Resolve", PELORAND_FIELD(cache), PELORAND_FIELD(dependencies),
      PELORAND_FIELD(repositories)
          .equal([](const std::vector<RepositoryPtr>& a, const std::vector<RepositoryPtr>& b) {
            return sameLists(a, b, [](const core::Repository& x, const core::Repository& y) { return x.sameAs(y); });
          })
          .hash([](const std::vector<RepositoryPtr>& rs) {
            // Hashes the repository and not its pointer. It has to agree with sameAs() above, or
            // equal requests could get different hashes.
            return listHash(rs, [](const RepositoryPtr& r) { return r->hashCode(); });
          })
          .text([](const std::vector<RepositoryPtr>& rs) {
            return util::text::listOf(rs, [](const RepositoryPtr& r) { return r->toString(); });
          }),
      PELORAND_FIELD(mirrorConfFiles),
      PELORAND_FIELD(mirrors)
          .equal([](const std::vector<MirrorPtr>& a, const std::vector<MirrorPtr>& b) {
            return sameLists(a, b, [](const params::Mirror& x, const params::Mirror& y) { return x == y; });
          })
          .hash([](const std::vector<MirrorPtr>& ms) {
            // Goes through the mirror itself for the same reason, since separately allocated
            // mirrors can be equal.
            return listHash(ms, [](const MirrorPtr& m) { return m->hashCode(); });
          })
          .text([](const std::vector<MirrorPtr>& ms) {
            return util::text::listOf(ms, [](const MirrorPtr& m) { return m->toString(); });
          }),
      PELORAND_FIELD(resolutionParams), functionField("throughOpt", &F::throughOpt),
      functionField("transformFetcherOpt", &F::transformFetcherOpt), PELORAND_FIELD(initialResolution),
      PELORAND_FIELD(confFiles)
          .hash([](const std::vector<std::filesystem::path>& ps) {
            return listHash(ps, [](const std::filesystem::path& p) { return util::hashing::ofString(p.string()); });
          })
          .text([](const std::vector<std::filesystem::path>& ps) {
            return util::text::listOf(ps, [](const std::filesystem::path& p) { return p.string(); });
          }),
      PELORAND_FIELD(preferConfFileDefaultRepositories), functionField("mapDependenciesOpt", &F::mapDependenciesOpt),
      PELORAND_FIELD(bomDependencies),
      PELORAND_FIELD(bomModuleVersions).text([](const std::vector<std::pair<core::Module, std::string>>& bs) {
        // The module a.b:lib with version 1.0 is shown as (a.b:lib,1.0).
        return util::text::listOf(bs, [](const std::pair<core::Module, std::string>& b) {
          return "(" + b.first.repr() + "," + b.second + ")";
        });
      }),
      PELORAND_FIELD(boms), PELORAND_FIELD(gradleModuleSupport),
      // Stateless: every request's is the same.
      PELORAND_FIELD(sync)
          .hash([](const util::Sync&) { return util::hashing::ofString("Sync"); })
          .text([](const util::Sync&) { return std::string("Sync"); }));
}

}  // namespace

bool operator==(const Resolve& a, const Resolve& b) { return record::equal(resolveShape(), a.f_, b.f_); }
std::int32_t Resolve::hashCode() const { return record::hash(resolveShape(), f_); }
std::string Resolve::toString() const { return record::text(resolveShape(), f_); }
// Reads the count from the shape's type alone. decltype doesn't evaluate the call, so no request
// is needed and the count follows the field list by itself.
int Resolve::productArity() noexcept { return decltype(resolveShape())::kArity; }
record::Element Resolve::productElement(int i) const { return record::element(resolveShape(), f_, i); }
std::string Resolve::productPrefix() const { return record::prefix(resolveShape(), f_); }

}  // namespace pelorand
