/*
 * Turns a list of failed downloads into a single error, whose text and cause are both worked out
 * before the list moves into the member.
 */
#include "pelorand/error/fetch_error.h"

namespace pelorand::error {

namespace {

std::string downloadingMessage(const std::vector<std::pair<core::Artifact, cache::ArtifactError>>& errors) {
  std::string out = "Error fetching artifacts:\n";
  for (const auto& [artifact, failure] : errors) out += artifact.url() + ": " + failure.exceptionMessage() + "\n";
  return out;
}

}  // namespace

// An empty list gives a null cause, because front() needs an element.
FetchError::DownloadingArtifacts::DownloadingArtifacts(std::vector<std::pair<core::Artifact, cache::ArtifactError>> errors)
    : FetchError(downloadingMessage(errors),
                 errors.empty() ? nullptr : std::make_shared<const cache::ArtifactException>(errors.front().second)),
      errors_(std::move(errors)) {}

}  // namespace pelorand::error
