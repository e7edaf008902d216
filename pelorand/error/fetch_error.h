// FetchError: how a fetch of artifacts fails. `DownloadingArtifacts` lists every artifact
// whose download failed, one line each: its URL, ": " and its artifact error's exception
// message (kind and detail); its cause is the first failure, as the exception the cache
// throws it as.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/cache/base/artifact_error.h"
#include "pelorand/core/artifact.h"
#include "pelorand/error/pelorand_error.h"

namespace pelorand::error {

class FetchError : public PelorandError {
 public:
  class DownloadingArtifacts;

 protected:
  using PelorandError::PelorandError;
};

class FetchError::DownloadingArtifacts final : public FetchError {
 public:
  explicit DownloadingArtifacts(std::vector<std::pair<core::Artifact, cache::ArtifactError>> errors);
  const std::vector<std::pair<core::Artifact, cache::ArtifactError>>& errors() const noexcept { return errors_; }
  std::string_view typeName() const noexcept override { return "pelorand.error.FetchError$DownloadingArtifacts"; }

 private:
  std::vector<std::pair<core::Artifact, cache::ArtifactError>> errors_;
};

}  // namespace pelorand::error
