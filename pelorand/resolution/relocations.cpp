/*
 * Follows relocations in two separate ways. During lookup, a stub that points at another version
 * of its own module is replaced by the project found there, hop by hop: `follow` finds the target
 * version, `findTarget` asks the repositories one at a time, and the one that answers becomes the
 * first choice for the next hop. A `Chain` passed from hop to hop holds what has been reached,
 * which is how a loop is noticed and ended with an error. On a finished resolution,
 * `relocationCycles` instead walks from module to module through the project cache and collects
 * the loops.
 */
#include "pelorand/resolution/relocations.h"

#include <algorithm>
#include <expected>
#include <set>
#include <unordered_set>
#include <utility>

namespace pelorand::resolution {
namespace {

using core::LookupResult;
using version::Version;
using Errors = std::vector<std::string>;
using Outcome = util::EitherT<Errors, LookupResult>;
using OutcomeEither = Outcome::Either;
using Repositories = std::shared_ptr<const RelocationRepositories>;

struct Found {
  // Index into the repository list, which `follow` passes on as the `home` of the next hop.
  std::size_t repository;
  LookupResult result;
};
using FoundEither = std::expected<Found, Errors>;

// The module versions reached so far: the chain in order, and every version text met (those
// asked for and those the projects state).
struct Chain {
  // Includes the step that closes a loop, so the error text can show the repeated version at its
  // end.
  std::vector<ProjectKey> steps;
  std::set<std::string> reached;
};

Outcome failure(Errors errors) {
  return Outcome(util::Task<OutcomeEither>::point(OutcomeEither(std::unexpect, std::move(errors))));
}

// The repository of the k-th try for a target: the stub's own first, then the others in order.
std::size_t triedAt(std::size_t home, std::size_t k) {
  // With `home` 2 and four repositories, k = 0, 1, 2, 3 gives 2, 0, 1, 3: the repositories before
  // `home` move back one place and those after it keep theirs.
  if (k == 0) return home;
  return k - 1 < home ? k - 1 : k;
}

// Tries k.. of the target's repositories one after another; `errors` has a slot per repository.
util::Task<FoundEither> findTarget(Repositories repositories, std::size_t home, Module module, Version version,
                                   core::Fetch fetch, std::size_t k, Errors errors) {
  // Each repository has failed by now and filled its slot, so the list is complete.
  if (k == repositories->size()) return util::Task<FoundEither>::point(FoundEither(std::unexpect, std::move(errors)));
  const std::size_t at = triedAt(home, k);
  // The next repository is asked only once this one has answered with an error. The callback runs
  // after this call may have returned, so it holds its own copies of the arguments and a share of
  // the repository list.
  return (*repositories)[at]->find0(module, version, fetch).run().flatMap(
      [repositories, home, module, version, fetch, k, at,
       errors = std::move(errors)](const std::expected<LookupResult, std::string>& r) {
        if (r) return util::Task<FoundEither>::point(Found{at, *r});
        Errors more = errors;
        // Slots go by repository index and not by order of trial: a `home` of 2 is asked first,
        // yet its error lands in slot 2.
        more[at] = r.error();
        return findTarget(repositories, home, module, version, fetch, k + 1, std::move(more));
      });
}

Outcome follow(Repositories repositories, std::size_t home, Module module, LookupResult current, Chain chain,
               core::Fetch fetch) {
  const std::optional<Version> target = sameModuleRelocation(module, current.project);
  if (!target) return Outcome::point(std::move(current));
  // Added before the check below so that a failing chain ends with the repeat. If 1 relocates to 2
  // and 2 back to 1, the steps are 1, 2, 1 when the insert of 1 fails.
  chain.steps.emplace_back(module, VersionConstraint::fromVersion(*target));
  if (!chain.reached.insert(target->repr()).second) return failure({relocationCycleText(chain.steps)});
  auto found = findTarget(repositories, home, module, *target, fetch, 0, Errors(repositories->size()));
  return Outcome(found.flatMap([repositories, module, chain = std::move(chain), fetch](const FoundEither& next) {
    if (!next) return util::Task<OutcomeEither>::point(OutcomeEither(std::unexpect, next.error()));
    Chain further = chain;
    // The project found may state another version text than the one asked for. Recording both lets
    // a later hop back to either be recognised.
    further.reached.insert(next->result.project.version0().repr());
    return follow(repositories, next->repository, module, next->result, std::move(further), fetch).run();
  }));
}

std::string keyText(const ProjectKey& key) { return key.first.repr() + ":" + key.second.asString(); }

}  // namespace

std::optional<Version> sameModuleRelocation(const Module& module, const Project& project) {
  // The emptiness test also guards the `front()` below.
  if (!project.relocated() || project.dependencies0().empty()) return std::nullopt;
  const auto& [variant, target] = project.dependencies0().front();
  if (variant != core::Variant::emptyConfiguration() || target.module() != module) return std::nullopt;
  const auto& preferred = target.versionConstraint().preferred();
  // A range or any other constraint that says more than its preferred version has a different
  // text, so only a plain version gets through.
  if (!preferred || preferred->repr() != target.versionConstraint().asString()) return std::nullopt;
  return preferred;
}

util::EitherT<Errors, LookupResult> followSameModuleRelocations(Repositories repositories, std::size_t home,
                                                                const Module& module, const LookupResult& found,
                                                                const core::Fetch& fetch) {
  if (!sameModuleRelocation(module, found.project)) return Outcome::point(found);
  const Project& project = found.project;
  // Both version texts of the starting project count as reached, so a stub that names its own
  // version fails at the first hop, before any lookup.
  Chain chain{{{module, VersionConstraint::fromVersion(project.actualVersion0())}},
              {project.actualVersion0().repr(), project.version0().repr()}};
  return follow(std::move(repositories), home, module, found, std::move(chain), fetch);
}

std::vector<std::vector<ProjectKey>> relocationCycles(const Resolution& resolution) {
  // Relocations are followed only in a clean finished state, where every reconciled version
  // has its project.
  if (!resolution.isDone() || !resolution.conflicts().empty() || !resolution.errors0().empty()) return {};
  const auto& reconciled = resolution.reconciledVersions();
  // `at` throws for a module without a reconciled version, so only such modules may come in;
  // `starts` and `targetOf` both filter for that.
  auto keyOf = [&](const Module& m) { return ProjectKey(m, reconciled.at(m)); };
  auto targetOf = [&](const Module& m) -> std::optional<Module> {
    const core::LookupResult* entry = resolution.projectCache0().find(keyOf(m));
    if (entry == nullptr || !entry->project.relocated() || entry->project.dependencies0().size() != 1) {
      return std::nullopt;
    }
    const Module& target = entry->project.dependencies0().front().second.module();
    if (!reconciled.contains(target)) return std::nullopt;
    return target;
  };

  std::vector<Module> starts;
  for (const auto& d : resolution.rootDependencies()) {
    if (reconciled.contains(d.module())) starts.push_back(d.module());
  }
  std::vector<Module> others;
  others.reserve(reconciled.size());
  for (const auto& [m, constraint] : reconciled) others.push_back(m);
  // `reconciled` is an unordered map; sorting keeps the order of the reported cycles from
  // depending on its iteration order. Roots appear here a second time, but by then they are in
  // `walked` and their walk ends at once.
  std::sort(others.begin(), others.end());
  starts.insert(starts.end(), others.begin(), others.end());

  std::vector<std::vector<ProjectKey>> cycles;
  std::unordered_set<Module> walked;
  for (const Module& start : starts) {
    std::vector<Module> path;
    std::unordered_set<Module> onPath;
    std::optional<Module> current = start;
    // A walk ends where relocations end, at a module an earlier walk took, or at a repeat.
    while (current && !walked.contains(*current)) {
      // For a -> b -> c -> b the path is a, b, c when b comes up again, and the chain reported is
      // a, b, c, b, lead-in included.
      if (!onPath.insert(*current).second) {
        std::vector<ProjectKey> chain;
        for (const Module& m : path) chain.push_back(keyOf(m));
        chain.push_back(keyOf(*current));
        cycles.push_back(std::move(chain));
        break;
      }
      path.push_back(*current);
      current = targetOf(*current);
    }
    // Done after the walk and not during it: a module marked earlier would stop the loop condition
    // at the repeat, and the cycle would go unreported. Marking the whole path keeps later walks
    // from reporting it again.
    walked.insert(path.begin(), path.end());
  }
  return cycles;
}

std::string relocationCycleText(const std::vector<ProjectKey>& chain) {
  std::string out = "Relocation cycle: ";
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i) out += " -> ";
    out += keyText(chain[i]);
  }
  return out;
}

}  // namespace pelorand::resolution
