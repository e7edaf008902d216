// ResolutionProcess: the driver that runs a resolution to its end. Three immutable process
// states — `Missing` (metadata to fetch first), `Continue` (can go on without fetching),
// `Done` — and `run0`, which fetches each Missing state's keys batch by batch through a
// batch fetch function, folds the answers into the state and steps again, up to an
// iteration limit. Projects whose parent or imported BOMs are not cached yet are held
// back while those are fetched in a nested pass.
//
// The companion operations build the batch fetch function over repositories: each batch's
// lookups run at once; a batch never names a module twice; each lookup tries the
// repositories in order.
//
//   auto fetch = ResolutionProcess::fetch0(repositories, cacheFetch, {});
//   Resolution done = ResolutionProcess::apply(start).run0(fetch, 200).unsafeRun(pool);
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "pelorand/core/repository.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/util/async/either_t.h"
#include "pelorand/util/async/task.h"

namespace pelorand::resolution {

// The outcome of one key: the error texts (one per repository asked), or what was found.
using FetchOutcome = std::expected<core::LookupResult, std::vector<std::string>>;
using FetchResult = std::pair<ProjectKey, FetchOutcome>;
// Looks a batch of keys up; one result per key, in key order.
using BatchFetch = std::function<util::Task<std::vector<FetchResult>>(const std::vector<ProjectKey>&)>;

class ResolutionProcess;
// A continuation; compares by identity of the function object.
using Continuation = std::shared_ptr<const std::function<ResolutionProcess(const Resolution&)>>;
using Success = std::pair<ProjectKey, core::LookupResult>;

// The projects that enclosing passes hold back, each with the keys it waits for.
using HeldBack = std::unordered_map<ProjectKey, ProjectKeySet, ProjectKeyHash>;

struct Missing {
  std::vector<ProjectKey> missing0;
  Resolution current;
  Continuation cont;
  // Filled only in a nested pass. A project of this pass that needs one of these, while
  // that one waits (through the others) for the project itself, closes a cycle of parents
  // or imports: it counts as available instead of being fetched again, so the passes
  // settle and the derivation cuts the chain at the repeat.
  std::shared_ptr<const HeldBack> heldBack = nullptr;

  // Folds one pass's results: every failure into the error cache, then the successes.
  ResolutionProcess next0_(const std::vector<FetchResult>& results) const;
  // Adds the successes not cached yet, or, when their dependency management still needs
  // modules, a nested Missing of those that resumes here.
  ResolutionProcess cont0(const Resolution& r, const std::vector<Success>& successes) const;

  friend bool operator==(const Missing& a, const Missing& b) {
    // Never destroyed: work still running on pool threads may read it while the process exits.
    static const HeldBack& none = *new HeldBack();
    const HeldBack& ha = a.heldBack ? *a.heldBack : none;
    const HeldBack& hb = b.heldBack ? *b.heldBack : none;
    return a.missing0 == b.missing0 && a.current == b.current && a.cont == b.cont && ha == hb;
  }
};

struct Continue {
  Resolution current;
  Continuation cont;

  ResolutionProcess next() const;
  // The first state that is not a Continue, following `next`.
  ResolutionProcess nextNoCont() const;

  friend bool operator==(const Continue& a, const Continue& b) { return a.current == b.current && a.cont == b.cont; }
};

struct Done {
  Resolution resolution;

  friend bool operator==(const Done& a, const Done& b) { return a.resolution == b.resolution; }
};

class ResolutionProcess {
 public:
  using State = std::variant<Missing, Continue, Done>;

  ResolutionProcess(Missing m) : s_(std::move(m)) {}   // NOLINT: every state is a process
  ResolutionProcess(Continue c) : s_(std::move(c)) {}  // NOLINT
  ResolutionProcess(Done d) : s_(std::move(d)) {}      // NOLINT

  // The first state of a run: the resolution stepped while nothing is missing, then Done
  // or Missing (carrying `apply` itself as its continuation).
  static ResolutionProcess apply(const Resolution& resolution);
  // `apply` as one shared continuation value.
  static const Continuation& applyContinuation();

  const State& state() const noexcept { return s_; }
  const Missing* missing() const noexcept { return std::get_if<Missing>(&s_); }
  const Continue* continue_() const noexcept { return std::get_if<Continue>(&s_); }
  const Done* done() const noexcept { return std::get_if<Done>(&s_); }
  const Resolution& current() const;

  // Runs the states up to `maxIterations` (negative: no limit; 0: this state's current at
  // once). An ordinary fetch pass costs two iterations; a chain of Continue states one.
  // A Missing state with nothing to fetch (a step that did not settle) ends the run with
  // its current resolution, which is not done.
  util::Task<Resolution> run0(BatchFetch fetch, std::int32_t maxIterations) const;

  // The keys split into batches without a repeated module, run one batch after another.
  static util::Task<std::vector<FetchResult>> fetchAll(const std::vector<ProjectKey>& missing, const BatchFetch& fetch);
  // The batches of `fetchAll`: keys of distinct modules form one batch equal to the input;
  // else the highest key of every module first, then the batches of what is left.
  static std::vector<std::vector<ProjectKey>> uniqueModules(const std::vector<ProjectKey>& keys);
  // The batch fetch function over repositories: every key of a batch looked up at once.
  static BatchFetch fetch0(std::vector<std::shared_ptr<const core::Repository>> repositories, core::Fetch fetch,
                           std::vector<core::Fetch> fallbacks);
  // One key over the repositories in order, then again through each fallback fetch
  // function while it fails; `latest.integration` picks the highest latest integration
  // version of all repositories' listings.
  static util::EitherT<std::vector<std::string>, core::LookupResult> fetchOne(
      const std::vector<std::shared_ptr<const core::Repository>>& repositories, const Module& module,
      const VersionConstraint& constraint, const core::Fetch& fetch, const std::vector<core::Fetch>& fallbacks);

  friend bool operator==(const ResolutionProcess& a, const ResolutionProcess& b) { return a.s_ == b.s_; }
  std::int32_t hashCode() const;
  std::string toString() const;
  int productArity() const noexcept;
  // The state's fields in order; an index outside them throws core::IndexOutOfBounds.
  std::any productElement(int i) const;
  std::string productPrefix() const;

 private:
  State s_;
};

}  // namespace pelorand::resolution
