// FetchError: how a fetch of artifacts fails. `DownloadingArtifacts` lists every artifact
// whose download failed with its artifact error's message; its cause is the first failure.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/core/artifact.h"
#include "pelorand/error/pelorand_error.h"

namespace pelorand::error {

// What the fetch error keeps of one failed download: the artifact error's message and the
// error itself, as an exception, for the cause.
struct ArtifactFailure {
  std::string message;
  std::shared_ptr<const std::exception> error;
};

class FetchError : public PelorandError {
 public:
  class DownloadingArtifacts;

 protected:
  using PelorandError::PelorandError;
};

class FetchError::DownloadingArtifacts final : public FetchError {
 public:
  explicit DownloadingArtifacts(std::vector<std::pair<core::Artifact, ArtifactFailure>> errors);
  const std::vector<std::pair<core::Artifact, ArtifactFailure>>& errors() const noexcept { return errors_; }
  std::string_view typeName() const noexcept override { return "pelorand.error.FetchError$DownloadingArtifacts"; }

 private:
  std::vector<std::pair<core::Artifact, ArtifactFailure>> errors_;
};

}  // namespace pelorand::error
