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

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "pelorand/core/repository.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/util/async/either_t.h"
#include "pelorand/util/async/task.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/record.h"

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

// A continuation as a field of the process states: by identity, shown by its address.
std::string continuationText(const Continuation& c);
std::int32_t continuationHash(const Continuation& c);
inline constexpr auto continuationField = [](std::string_view name, auto get) {
  return util::record::field(name, get)
      .text([](const Continuation& c) { return continuationText(c); })
      .hash([](const Continuation& c) { return continuationHash(c); });
};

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

  // The three fields, and the held-back projects (none and empty alike).
  static bool equal(const Missing& a, const Missing& b);
  static constexpr auto recordShape() {
    namespace r = util::record;
    return r::shape("Missing",
                    r::field("missing0", &Missing::missing0).hash([](const std::vector<ProjectKey>& keys) {
                      util::hashing::Ordered h;
                      for (const auto& k : keys) h.add(static_cast<std::int32_t>(ProjectKeyHash{}(k)));
                      return h.result();
                    }),
                    r::field("current", &Missing::current), continuationField("cont", &Missing::cont))
        .withEquality([](const Missing& a, const Missing& b) { return Missing::equal(a, b); });
  }
  PELORAND_RECORD_MEMBERS(Missing)
};

struct Continue {
  Resolution current;
  Continuation cont;

  ResolutionProcess next() const;
  // The first state that is not a Continue, following `next`.
  ResolutionProcess nextNoCont() const;

  static constexpr auto recordShape() {
    return util::record::shape("Continue", util::record::field("current", &Continue::current),
                               continuationField("cont", &Continue::cont));
  }
  PELORAND_RECORD_MEMBERS(Continue)
};

struct Done {
  Resolution resolution;

  static constexpr auto recordShape() {
    return util::record::shape("Done", util::record::field("resolution", &Done::resolution));
  }
  PELORAND_RECORD_MEMBERS(Done)
};

// Equality, hash, text form and field view are those of the state it is.
class ResolutionProcess : public util::record::DeriveCases<ResolutionProcess> {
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
  // A Missing state with nothing to fetch (a step that did not settle within its bound) is
  // a pass without a fetch that steps on; once such passes come back to a state they held
  // before, the run ends with it, not done.
  util::Task<Resolution> run0(BatchFetch fetch, std::int32_t maxIterations) const;

  // The keys split into batches without a repeated module, run one batch after another.
  static util::Task<std::vector<FetchResult>> fetchAll(const std::vector<ProjectKey>& missing, const BatchFetch& fetch);
  // The batches of `fetchAll`: keys of distinct modules form one batch equal to the input;
  // else the highest key of every module first, then the batches of what is left.
  static std::vector<std::vector<ProjectKey>> uniqueModules(const std::vector<ProjectKey>& keys);
  // The batch fetch function over repositories: every key of a batch looked up at once. On
  // a thread pool of more than one thread, the lookups of a batch of a few keys or more are
  // spread over its free threads once they prove long (`util::gatherSpread`); what follows
  // the batch runs on the thread that started it.
  static BatchFetch fetch0(std::vector<std::shared_ptr<const core::Repository>> repositories, core::Fetch fetch,
                           std::vector<core::Fetch> fallbacks);
  // One key over the repositories in order, then again through each fallback fetch
  // function while it fails; `latest.integration` picks the highest latest integration
  // version of all repositories' listings. A stub onto another version of its module stands
  // for that version's project, wherever it is (`followSameModuleRelocations`).
  static util::EitherT<std::vector<std::string>, core::LookupResult> fetchOne(
      const std::vector<std::shared_ptr<const core::Repository>>& repositories, const Module& module,
      const VersionConstraint& constraint, const core::Fetch& fetch, const std::vector<core::Fetch>& fallbacks);


 private:
  friend util::record::Access;
  const State& recordCases() const noexcept { return s_; }

  State s_;
};

}  // namespace pelorand::resolution
