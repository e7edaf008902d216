// Relocations as the resolution meets them. A POM stub that relocates its own module onto one
// other plain version (a "3.x" stub onto "debian") stands for the project of that version: the
// driver's lookup follows such stubs, in whichever repository holds each target. A relocation
// onto another module stays a dependency of the stub; a chain of those that comes back to
// where it started is found in the finished resolution.
//
//   auto found = followSameModuleRelocations(repositories, home, module, stub, fetch);
//   for (const auto& cycle : relocationCycles(done)) std::cerr << relocationCycleText(cycle) << '\n';
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelorand/core/module.h"
#include "pelorand/core/project.h"
#include "pelorand/core/repository.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/util/async/either_t.h"
#include "pelorand/version/version.h"

namespace pelorand::resolution {

using RelocationRepositories = std::vector<std::shared_ptr<const core::Repository>>;

// The version `project` relocates `module` to when its relocation names `module` itself at
// one plain version; none for no relocation, another module or a range. A POM's relocation is
// its first dependency, in the empty configuration.
std::optional<version::Version> sameModuleRelocation(const core::Module& module, const core::Project& project);

// `found`, the lookup result that repository `home` gave for `module`; when it is a stub onto
// another version of `module`, the project that version has, followed the same way. Each
// target is looked up in the repository of the stub that names it first, then in the others
// in their order. Fails with the target's errors, one per repository in their order, when none
// has it, and with the text of the chain from `found` (`relocationCycleText`) when it comes
// back to a version it reached before. A result that is no such stub is returned in place.
[[nodiscard]] util::EitherT<std::vector<std::string>, core::LookupResult> followSameModuleRelocations(
    std::shared_ptr<const RelocationRepositories> repositories, std::size_t home, const core::Module& module,
    const core::LookupResult& found, const core::Fetch& fetch);

// The relocation cycles of a resolution that is done without conflicts or errors (none for
// another). A module's relocation is that of its project at its reconciled version (relocated,
// with one dependency), onto its target module's reconciled version. Each cycle comes once, as
// the chain of module versions from where a walk first met it to the first repeat, the repeat
// included; walks start at the root dependencies in order, then at the other modules in order.
std::vector<std::vector<ProjectKey>> relocationCycles(const Resolution& resolution);

// "Relocation cycle: " and the chain's module versions "org:name:version" joined by " -> ".
std::string relocationCycleText(const std::vector<ProjectKey>& chain);

}  // namespace pelorand::resolution
