#include "pelorand/error/fetch_error.h"

namespace pelorand::error {

namespace {

std::string downloadingMessage(const std::vector<std::pair<core::Artifact, ArtifactFailure>>& errors) {
  std::string out = "Error fetching artifacts:\n";
  for (const auto& [artifact, failure] : errors) out += artifact.url() + ": " + failure.message + "\n";
  return out;
}

}  // namespace

FetchError::DownloadingArtifacts::DownloadingArtifacts(std::vector<std::pair<core::Artifact, ArtifactFailure>> errors)
    : FetchError(downloadingMessage(errors), errors.empty() ? nullptr : errors.front().second.error),
      errors_(std::move(errors)) {}

}  // namespace pelorand::error
