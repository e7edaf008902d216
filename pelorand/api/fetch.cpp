/*
 * Chains resolution into the download of its artifacts as one lazy task, and reduces the result to
 * a list of distinct file paths.
 */
#include "pelorand/api/fetch.h"

#include <algorithm>
#include <memory>

namespace pelorand {

Fetch Fetch::apply(const cache::FileCache& cache) { return Fetch(Resolve::apply(cache), Artifacts::apply(cache)); }

util::Task<Fetch::Result> Fetch::ioResult() const {
  // The continuation shares ownership of this copy instead of capturing this, because the Fetch is
  // often a temporary in a setter chain and may be gone when the task runs.
  auto artifacts = std::make_shared<const Artifacts>(artifacts_);
  return resolve_.io().flatMap([artifacts](const resolution::Resolution& r) {
    return artifacts->withResolution(r).ioResult().map([r](const Artifacts::Result& result) {
      return Result(r, result.fullDetailedArtifacts0(), result.fullExtraArtifacts());
    });
  });
}

std::vector<std::filesystem::path> Fetch::Result::files() const {
  std::vector<std::filesystem::path> out;
  for (const auto& [artifact, file] : artifacts()) {
    // The linear search keeps first-seen order, so paths a, b, a give a, b; the cost grows
    // quadratically with the number of files.
    if (std::find(out.begin(), out.end(), file) == out.end()) out.push_back(file);
  }
  return out;
}

}  // namespace pelorand
