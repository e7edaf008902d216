#include "pelorand/resolution/resolution_process.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "pelorand/core/errors.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/resolution/expansion_budget.h"
#include "pelorand/resolution/relocations.h"
#include "pelorand/util/async/task_gather_spread.h"
#include "pelorand/util/async/tuning.h"
#include "pelorand/util/record/text_form.h"
#include "pelorand/util/record/hashing.h"

namespace pelorand::resolution {

using core::LookupResult;
using RepositoryPtr = std::shared_ptr<const core::Repository>;
using Repositories = std::vector<RepositoryPtr>;
using Outcome = util::EitherT<std::vector<std::string>, LookupResult>;
using OutcomeEither = Outcome::Either;

// ---- States ----

const Continuation& ResolutionProcess::applyContinuation() {
  static const os::NeverDestroyed<Continuation> cont(
      std::make_shared<const std::function<ResolutionProcess(const Resolution&)>>(
          [](const Resolution& r) { return ResolutionProcess::apply(r); }));
  return *cont;
}

ResolutionProcess ResolutionProcess::apply(const Resolution& resolution) {
  Resolution r0 = resolution.nextIfNoMissing();
  if (r0.isDone()) return Done{r0};
  const auto& missing = r0.missingFromCache();
  return Missing{std::vector<ProjectKey>(missing.begin(), missing.end()), r0, applyContinuation()};
}

const Resolution& ResolutionProcess::current() const {
  if (const auto* m = missing()) return m->current;
  if (const auto* c = continue_()) return c->current;
  return std::get<Done>(s_).resolution;
}

ResolutionProcess Continue::next() const { return (*cont)(current); }

ResolutionProcess Continue::nextNoCont() const {
  ResolutionProcess s = next();
  while (const auto* c = s.continue_()) {
    ResolutionProcess n = c->next();
    s = std::move(n);
  }
  return s;
}

ResolutionProcess Missing::next0_(const std::vector<FetchResult>& results) const {
  std::vector<Resolution::ErrorEntry> errors;
  std::vector<Success> successes;
  for (const auto& [key, outcome] : results) {
    if (outcome) {
      successes.emplace_back(key, *outcome);
    } else {
      errors.emplace_back(key, outcome.error());
    }
  }
  Resolution r1 = current.addToErrorCache0(errors);
  return cont0(r1, successes);
}

namespace {

// Whether `held` waits, directly or through other held-back projects, for `target`.
bool waitsFor(const HeldBack& heldBack, const ProjectKey& held, const ProjectKey& target) {
  ProjectKeySet seen = {held};
  std::vector<ProjectKey> pending = {held};
  while (!pending.empty()) {
    ProjectKey k = std::move(pending.back());
    pending.pop_back();
    auto it = heldBack.find(k);
    if (it == heldBack.end()) continue;
    for (const auto& need : it->second) {
      if (need == target) return true;
      if (seen.insert(need).second) pending.push_back(need);
    }
  }
  return false;
}

}  // namespace

ResolutionProcess Missing::cont0(const Resolution& r, const std::vector<Success>& successes) const {
  // Projects some earlier pass already added, or found failing, are dropped without a word.
  std::vector<Success> remaining;
  for (const auto& s : successes) {
    if (!r.projectCache0().contains(s.first) && !r.errorCache().contains(s.first)) remaining.push_back(s);
  }
  ProjectKeySet allNeeds;
  std::vector<ProjectKey> needsOrder;
  HeldBack waiting = heldBack ? *heldBack : HeldBack{};
  // A project whose properties expand beyond bounds fails alone, as a failed fetch does.
  std::vector<Resolution::ErrorEntry> expansionErrors;
  for (const auto& s : remaining) {
    ProjectKeySet needs;
    ProjectKeySet missing;
    try {
      missing = r.dependencyManagementMissing0(s.second.project);
    } catch (const PropertyExpansionTooLarge& e) {
      expansionErrors.push_back({s.first, {e.what()}});
      continue;
    }
    for (const auto& k : missing) {
      // A need that an enclosing pass holds back while it waits for this very project
      // would be fetched again and again, each pass holding the other back.
      if (heldBack && heldBack->contains(k) && waitsFor(*heldBack, k, s.first)) continue;
      needs.insert(k);
      if (allNeeds.insert(k).second) needsOrder.push_back(k);
    }
    if (!needs.empty()) waiting.try_emplace(s.first, std::move(needs));
  }
  if (!expansionErrors.empty()) {
    // Again without them: the others now see them as failed, as their completion will.
    return cont0(r.addToErrorCache0(expansionErrors), remaining);
  }
  if (allNeeds.empty()) {
    // One at a time: each insertion completes its project against those added before it.
    Resolution acc = r;
    for (const auto& s : remaining) {
      if (acc.projectCache0().contains(s.first)) continue;  // the same key twice in one pass
      try {
        acc = acc.addToProjectCache0({s});
      } catch (const PropertyExpansionTooLarge& e) {
        acc = acc.addToErrorCache0({{s.first, {e.what()}}});
      }
    }
    return Continue{acc, cont};
  }
  Missing self = *this;
  auto resume = std::make_shared<const std::function<ResolutionProcess(const Resolution&)>>(
      [self, successes](const Resolution& next) { return self.cont0(next, successes); });
  return Missing{std::move(needsOrder), r, std::move(resume), std::make_shared<const HeldBack>(std::move(waiting))};
}

util::Task<Resolution> ResolutionProcess::run0(BatchFetch fetch, std::int32_t maxIterations) const {
  ResolutionProcess s = *this;
  std::int32_t n = maxIterations;
  // A Missing state with nothing to fetch is one whose step did not settle within its bound:
  // the passes without a fetch go on stepping it, here in the loop. They end when they come
  // back to a state they already held, which one kept state shows whatever the cycle's length
  // (it is replaced after 1, 2, 4, ... passes).
  std::optional<Resolution> seen;
  std::int64_t seenFor = 0;
  std::int64_t keepFor = 1;
  while (true) {
    if (n == 0) return util::Task<Resolution>::point(s.current());
    const std::int32_t next = n >= 1 ? n - 1 : n;
    if (const auto* d = s.done()) return util::Task<Resolution>::point(d->resolution);
    if (const auto* c = s.continue_()) {
      ResolutionProcess following = c->nextNoCont();
      s = std::move(following);
      n = next;
      continue;
    }
    const Missing m = *s.missing();
    if (m.missing0.empty()) {
      // Back where an earlier pass stood: further passes would only go round again.
      if (seen && *seen == m.current) return util::Task<Resolution>::point(m.current);
      if (!seen || seenFor == keepFor) {
        if (seen) keepFor *= 2;
        seen = m.current;
        seenFor = 0;
      }
      ++seenFor;
      ResolutionProcess following = m.next0_({});
      s = std::move(following);
      n = next;
      continue;
    }
    return fetchAll(m.missing0, fetch).flatMap([m, fetch, next](const std::vector<FetchResult>& results) {
      return m.next0_(results).run0(fetch, next);
    });
  }
}

// ---- Record glue ----

std::string continuationText(const Continuation& c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "<function@%p>", static_cast<const void*>(c.get()));
  return buf;
}

std::int32_t continuationHash(const Continuation& c) {
  auto v = reinterpret_cast<std::uintptr_t>(c.get());
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v ^ (v >> 32)));
}

bool Missing::equal(const Missing& a, const Missing& b) {
  static const os::NeverDestroyed<HeldBack> none;
  const HeldBack& ha = a.heldBack ? *a.heldBack : *none;
  const HeldBack& hb = b.heldBack ? *b.heldBack : *none;
  return util::record::fieldsEqual(recordShape(), a, b) && ha == hb;
}

// ---- Fetching ----

std::vector<std::vector<ProjectKey>> ResolutionProcess::uniqueModules(const std::vector<ProjectKey>& keys) {
  std::vector<std::vector<ProjectKey>> batches;
  std::vector<ProjectKey> pending = keys;
  while (true) {
    std::vector<Module> order;
    std::unordered_map<Module, std::vector<ProjectKey>> groups;
    for (const auto& k : pending) {
      auto [it, fresh] = groups.try_emplace(k.first);
      if (fresh) order.push_back(k.first);
      it->second.push_back(k);
    }
    std::vector<ProjectKey> picked;
    std::vector<ProjectKey> left;
    for (const auto& m : order) {
      const auto& group = groups[m];
      std::size_t best = 0;
      for (std::size_t i = 1; i < group.size(); ++i) {
        if (group[i].second.compare(group[best].second) > 0) best = i;
      }
      picked.push_back(group[best]);
      for (std::size_t i = 0; i < group.size(); ++i) {
        if (i != best) left.push_back(group[i]);
      }
    }
    if (left.empty()) {
      batches.push_back(std::move(pending));
      return batches;
    }
    batches.push_back(std::move(picked));
    pending = std::move(left);
  }
}

util::Task<std::vector<FetchResult>> ResolutionProcess::fetchAll(const std::vector<ProjectKey>& missing,
                                                                  const BatchFetch& fetch) {
  using Results = std::vector<FetchResult>;
  std::vector<std::vector<ProjectKey>> batches = uniqueModules(missing);
  util::Task<Results> acc = util::Task<Results>::point({});
  // Mostly one batch: its results are the results, taken as they come rather than copied
  // onto an empty list.
  if (batches.size() == 1) {
    return acc.flatMap([fetch, batch = std::move(batches.front())](const Results&) { return fetch(batch); });
  }
  for (auto& batch : batches) {
    acc = acc.flatMap([fetch, batch = std::move(batch)](const Results& before) {
      return fetch(batch).map([before](const Results& these) {
        Results all = before;
        all.insert(all.end(), these.begin(), these.end());
        return all;
      });
    });
  }
  return acc;
}

BatchFetch ResolutionProcess::fetch0(Repositories repositories, core::Fetch fetch, std::vector<core::Fetch> fallbacks) {
  struct Sources {
    Repositories repositories;
    core::Fetch fetch;
    std::vector<core::Fetch> fallbacks;
    // Whether the last spread batch's lookups proved long: the next one spreads from its start.
    std::shared_ptr<std::atomic<bool>> provedLong = std::make_shared<std::atomic<bool>>(false);
  };
  auto sources = std::make_shared<const Sources>(Sources{std::move(repositories), std::move(fetch), std::move(fallbacks)});
  return [sources](const std::vector<ProjectKey>& batch) {
    auto lookupOf = [sources](const ProjectKey& key) {
      // Pairing the outcome with its key is too small for a job of its own: it goes on in
      // place, on the thread that finishes the lookup.
      auto pair = [key](const OutcomeEither& outcome) { return FetchResult(key, outcome); };
      return fetchOne(sources->repositories, key.first, key.second, sources->fetch, sources->fallbacks)
          .run()
          .mapOr([pair](const OutcomeEither& outcome) { return std::optional(pair(outcome)); }, pair);
    };
    std::vector<util::Task<FetchResult>> lookups;
    lookups.reserve(batch.size());
    // Each lookup is built where it runs, so that building it is spread too.
    for (const auto& key : batch) {
      lookups.push_back(util::Task<FetchResult>([key, lookupOf](util::Executor& e) { return lookupOf(key).future(e); }));
    }
    return util::gatherSpread(std::move(lookups), util::tuning::kLookupsPerLane, sources->provedLong);
  };
}

namespace {

OutcomeEither failure(std::vector<std::string> texts) { return OutcomeEither(std::unexpect, std::move(texts)); }

// The repositories one after another; the first success wins, else every error text. A stub
// onto another version of its module goes on to that version's project.
util::Task<OutcomeEither> tryRepositories(std::shared_ptr<const Repositories> repositories, std::size_t i,
                                          Module module, VersionConstraint constraint, core::Fetch fetch,
                                          std::vector<std::string> errors) {
  if (i == repositories->size()) return util::Task<OutcomeEither>::point(failure(std::move(errors)));
  auto lookup = (*repositories)[i]->findFromVersionConstraint(module, constraint, fetch).run();
  // A found project is the outcome as it stands: it goes on in place, without a job.
  auto found = [module](const std::expected<LookupResult, std::string>& r) {
    return r && !sameModuleRelocation(module, r->project) ? std::optional<OutcomeEither>(OutcomeEither(*r))
                                                          : std::nullopt;
  };
  return lookup.flatMapOr(found, [repositories, i, module, constraint, fetch,
                         errors = std::move(errors)](const std::expected<LookupResult, std::string>& r) {
    if (r) return followSameModuleRelocations(repositories, i, module, *r, fetch).run();
    std::vector<std::string> more = errors;
    more.push_back(r.error());
    return tryRepositories(repositories, i + 1, module, constraint, fetch, std::move(more));
  });
}

// The primary fetch function, then each fallback while the outcome is a failure; the
// texts of the last one tried remain.
template <class Attempt>
Outcome withFallbacks(const core::Fetch& fetch, const std::vector<core::Fetch>& fallbacks, Attempt attempt) {
  Outcome outcome = attempt(fetch);
  for (const auto& f : fallbacks) {
    outcome = outcome.orElse([attempt, f] { return attempt(f); });
  }
  return outcome;
}

using Listing = std::expected<core::VersionListing, std::string>;

struct Pick {
  version::Version version;
  std::size_t repository;
};

[[nodiscard]] std::expected<Pick, std::vector<std::string>> versionOrError(const std::vector<Listing>& listings,
                                                             const version::VersionInterval& interval) {
  const std::string kind(version::Latest::Integration.name());
  std::vector<std::optional<version::Version>> latest(listings.size());
  std::optional<Pick> pick;
  for (std::size_t i = 0; i < listings.size(); ++i) {
    if (!listings[i]) continue;
    latest[i] = listings[i]->versions.latest(version::Latest::Integration);
    if (!latest[i]) continue;
    if (!pick || latest[i]->compare(pick->version) > 0) pick = Pick{*latest[i], i};
  }
  auto noneFound = [&](std::size_t i) { return "No latest " + kind + " version found in " + listings[i]->origin; };
  std::vector<std::string> texts;
  if (!pick) {
    for (std::size_t i = 0; i < listings.size(); ++i) texts.push_back(listings[i] ? noneFound(i) : listings[i].error());
    return std::unexpected(std::move(texts));
  }
  if (interval.contains(pick->version)) return *pick;
  for (std::size_t i = 0; i < listings.size(); ++i) {
    if (!listings[i]) {
      texts.push_back(listings[i].error());
    } else if (!latest[i]) {
      texts.push_back(noneFound(i));
    } else {
      std::string head = "Latest " + kind + " " + latest[i]->toString() + " from " + listings[i]->origin;
      texts.push_back(*latest[i] == pick->version ? head + " not in " + interval.repr() : head + " not retained");
    }
  }
  return std::unexpected(std::move(texts));
}

Outcome integrationPath(std::shared_ptr<const Repositories> repositories, const Module& module,
                        const VersionConstraint& constraint, const core::Fetch& fetch,
                        const std::vector<core::Fetch>& fallbacks) {
  // Listings go through the primary fetch function and then each fallback, per file.
  core::Fetch listingFetch = [fetch, fallbacks](const core::Artifact& a) {
    auto outcome = fetch(a);
    for (const auto& f : fallbacks) outcome = outcome.orElse([f, a] { return f(a); });
    return outcome;
  };
  std::vector<util::Task<Listing>> listings;
  for (const auto& repo : *repositories) listings.push_back(repo->versions(module, listingFetch).run());
  version::VersionInterval interval = constraint.interval();
  auto picked = util::Task<Listing>::gather(std::move(listings))
                    .flatMap([repositories, module, interval, fetch, fallbacks](const std::vector<Listing>& all) {
                      auto pick = versionOrError(all, interval);
                      if (!pick) return util::Task<OutcomeEither>::point(failure(pick.error()));
                      const RepositoryPtr chosen = (*repositories)[pick->repository];
                      const version::Version v = pick->version;
                      const std::size_t home = pick->repository;
                      auto getLatest = [repositories, chosen, home, module, v](const core::Fetch& f) {
                        return Outcome(chosen->find0(module, v, f).run().flatMap(
                            [repositories, chosen, home, module, f](const std::expected<LookupResult, std::string>& r) {
                              if (r) return followSameModuleRelocations(repositories, home, module, *r, f).run();
                              std::vector<std::string> texts;
                              for (const auto& repo : *repositories) texts.push_back(repo->sameAs(*chosen) ? r.error() : "");
                              return util::Task<OutcomeEither>::point(failure(std::move(texts)));
                            }));
                      };
                      return withFallbacks(fetch, fallbacks, getLatest).run();
                    });
  return Outcome(std::move(picked));
}

}  // namespace

util::EitherT<std::vector<std::string>, LookupResult> ResolutionProcess::fetchOne(
    const Repositories& repositories, const Module& module, const VersionConstraint& constraint,
    const core::Fetch& fetch, const std::vector<core::Fetch>& fallbacks) {
  auto repos = std::make_shared<const Repositories>(repositories);
  if (constraint.latest() == version::Latest::Integration) {
    return integrationPath(repos, module, constraint, fetch, fallbacks);
  }
  auto get = [repos, module, constraint](const core::Fetch& f) {
    return Outcome(tryRepositories(repos, 0, module, constraint, f, {}));
  };
  return withFallbacks(fetch, fallbacks, get);
}

}  // namespace pelorand::resolution
