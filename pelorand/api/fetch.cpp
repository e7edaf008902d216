#include "pelorand/api/fetch.h"

#include <algorithm>
#include <memory>

#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand {

Fetch Fetch::apply(const cache::FileCache& cache) { return Fetch(Resolve::apply(cache), Artifacts::apply(cache)); }

util::Task<Fetch::Result> Fetch::ioResult() const {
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
    if (std::find(out.begin(), out.end(), file) == out.end()) out.push_back(file);
  }
  return out;
}

std::int32_t Fetch::Result::hashCode() const {
  // The artifact lists hash as the download result's fields do, publications included.
  return util::hashing::Record("Result")
      .add(resolution_.hashCode())
      .add(artifacts_.detailedHash())
      .add(artifacts_.extraHash())
      .result();
}

std::string Fetch::Result::toString() const {
  // The download result's text is "Result(<detailed>, <extra>)": keep its two lists.
  std::string inner = artifacts_.toString();
  inner = inner.substr(7, inner.size() - 8);
  return "Result(" + resolution_.toString() + ", " + inner + ")";
}

std::int32_t Fetch::hashCode() const {
  return util::hashing::Record("Fetch")
      .add(resolve_.hashCode())
      .add(artifacts_.hashCode())
      .add(fetchCacheOpt_ ? util::hashing::ofString(*fetchCacheOpt_) : 0)
      .result();
}

std::string Fetch::toString() const {
  return util::text::framed("Fetch", {resolve_.toString(), artifacts_.toString(),
                                      fetchCacheOpt_ ? "Some(" + *fetchCacheOpt_ + ")" : "None"});
}

}  // namespace pelorand
