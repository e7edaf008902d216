/*
 * Turns one mirror properties file into mirror objects, reporting each failure as
 * MirrorFileFailure.
 */
#include "pelorand/internal/repositories/mirror_conf_file.h"

#include <filesystem>

#include "pelorand/paths/mirror.h"

namespace pelorand::internal {

std::vector<std::shared_ptr<const params::Mirror>> PlatformMirrorConfFile::mirrors() const {
  std::error_code ec;
  // The error code keeps this from throwing, so a directory or a path that cannot be examined
  // counts as missing too.
  if (!std::filesystem::is_regular_file(path(), ec)) {
    if (optional()) return {};
    throw MirrorFileFailure("Mirror file " + path() + " not found");
  }
  auto entries = paths::Mirror::parse(std::filesystem::path(path()));
  if (!entries) {
    std::optional<std::string> cause;
    // Only a failure tied to an entry can carry a cause; otherwise it stays empty.
    if (entries.error().entry && entries.error().entry->cause) cause = entries.error().entry->cause;
    throw MirrorFileFailure(entries.error().message(), std::move(cause));
  }
  std::vector<std::shared_ptr<const params::Mirror>> out;
  out.reserve(entries->size());
  for (const auto& entry : *entries) {
    // Types match exactly, and one unknown type discards the mirrors already collected.
    if (entry.type() == "maven") {
      out.push_back(std::make_shared<const params::MavenMirror>(entry.from(), entry.to()));
    } else if (entry.type() == "tree") {
      out.push_back(std::make_shared<const params::TreeMirror>(entry.from(), entry.to()));
    } else {
      throw MirrorFileFailure("Unrecognized mirror type " + entry.type());
    }
  }
  return out;
}

}  // namespace pelorand::internal
