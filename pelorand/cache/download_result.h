// DownloadResult: the outcome of one URL of a download, as the download engine returns it
// and the file lookup reads it: the URL, its local file, and the error when it failed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "pelorand/cache/artifact_error.h"

namespace pelorand::cache {

struct DownloadResult {
  std::string url;
  std::filesystem::path file;
  std::optional<ArtifactError> errorOpt;
  friend bool operator==(const DownloadResult&, const DownloadResult&) = default;
};

}  // namespace pelorand::cache
