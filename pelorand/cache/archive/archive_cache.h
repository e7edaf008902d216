// Archives at URLs, unpacked once into folders of their own below one root and reused while
// the folder's time equals the downloaded archive's. Unpacking happens in a hidden ".part"
// sibling under the folder's lock file and is published by one rename, so launchers may ask
// for the same archive at once. "!" paths reach into nested archives.
//
//   auto task = ArchiveCache::apply(root).withCache(cache).get(core::Artifact::apply(url));
//   auto home = task->run().unsafeRun(pool);
#pragma once

#include "pelorand/cache/archive/archive_type.h"
#include "pelorand/cache/archive/un_archiver.h"
#include "pelorand/cache/artifact_error.h"
#include "pelorand/cache/cache_defaults.h"
#include "pelorand/cache/file_cache.h"
#include "pelorand/core/artifact.h"
#include "pelorand/paths/cache_path.h"
#include "pelorand/util/either_t.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorand::cache::archive {

class ArchiveCache {
 public:
  using Result = util::EitherT<ArtifactError, std::filesystem::path>;
  using OptionalResult = util::EitherT<ArtifactError, std::optional<std::filesystem::path>>;

  ArchiveCache(std::filesystem::path location, FileCache cache, std::shared_ptr<const UnArchiver> unArchiver,
               std::shared_ptr<const UnArchiver::OpenStream> openStream);

  // The default root folder and download cache.
  [[nodiscard]] static std::expected<ArchiveCache, SettingError> apply();
  [[nodiscard]] static std::expected<ArchiveCache, SettingError> apply(std::filesystem::path location);

  ArchiveCache withCache(FileCache cache) const;

  // Field by field; two default unarchivers are interchangeable, so they compare equal.
  friend bool operator==(const ArchiveCache& a, const ArchiveCache& b);

  const std::filesystem::path& location() const noexcept { return location_; }
  const FileCache& cache() const noexcept { return cache_; }

  // Downloads when needed, unpacks when needed, and gives the archive folder (the one file
  // inside it for a single-file type; for "!" paths the path they name). The URL is mapped
  // to its folder at the call.
  [[nodiscard]] std::expected<Result, paths::LocalFileError> get(const core::Artifact& artifact) const;
  // The path `get` would give when it is on disk; never downloads, unpacks or locks.
  [[nodiscard]] std::expected<OptionalResult, paths::LocalFileError> getIfExists(const core::Artifact& artifact) const;

  static std::optional<ArchiveType> archiveType(std::string_view url) { return ArchiveType::fromUrl(url); }
  // Deletes a tree without following links; an entry that cannot be deleted is passed over,
  // a folder that cannot be listed throws.
  static void deleteRecursive(const std::filesystem::path& file);

  // The archive folder and the inner "!" paths of an artifact.
  struct LocalDir {
    std::filesystem::path folder;
    std::vector<std::string> innerPaths;
  };
  [[nodiscard]] std::expected<LocalDir, paths::LocalFileError> localDir(const core::Artifact& artifact) const;

 private:
  // Fetch (through `file`), type, reuse or unpack one archive.
  Result get0(const std::filesystem::path& folder, const std::string& url, Result file) const;
  std::expected<std::filesystem::path, ArtifactError> afterFetch(bool existed, const std::filesystem::path& archive,
                                                                 const std::filesystem::path& folder,
                                                                 const std::string& url) const;
  Result process(std::filesystem::path path, std::string url, std::vector<std::string> inner) const;
  void unpack(ArchiveType type, const std::filesystem::path& archive, const std::filesystem::path& folder,
              bool overwrite) const;
  std::expected<ArchiveType, ArtifactError> detect(const std::filesystem::path& archive) const;

  std::filesystem::path location_;
  FileCache cache_;
  std::shared_ptr<const UnArchiver> unArchiver_;
  std::shared_ptr<const UnArchiver::OpenStream> openStream_;
};

}  // namespace pelorand::cache::archive
