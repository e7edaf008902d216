// Archives at URLs, unpacked once into folders of their own below one root and reused while
// the folder's time equals the downloaded archive's. Unpacking happens in a hidden ".part"
// sibling under the folder's lock file and is published by one rename, so launchers may ask
// for the same archive at once; a failed unpacking removes that sibling. "!" paths reach
// into nested archives, inside the unpacked tree only: a symbolic link on the way fails the
// task naming the URL.
//
//   auto task = ArchiveCache::apply(root).withCache(cache).get(core::Artifact::apply(url));
//   auto home = task->run().unsafeRun(pool);
#pragma once

#include "pelorand/cache/archive/archive_type.h"
#include "pelorand/cache/archive/un_archiver.h"
#include "pelorand/cache/base/artifact_error.h"
#include "pelorand/cache/file/cache_defaults.h"
#include "pelorand/cache/file/file_cache.h"
#include "pelorand/core/artifact.h"
#include "pelorand/paths/cache_path.h"
#include "pelorand/util/async/either_t.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/async/sync.h"

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace pelorand::cache::archive {

// An unpacking part of the cache record. Two default unarchivers are interchangeable, so
// they compare (and hash) alike; any other part is itself only.
template <class T>
class UnpackingPart {
 public:
  UnpackingPart(std::shared_ptr<const T> part) : part_(std::move(part)) {}  // NOLINT: implicit on purpose

  const std::shared_ptr<const T>& get() const noexcept { return part_; }
  bool isDefault() const noexcept { return dynamic_cast<const UnArchiver::DefaultUnArchiver*>(part_.get()) != nullptr; }

  friend bool operator==(const UnpackingPart& a, const UnpackingPart& b) {
    return a.part_ == b.part_ || (a.isDefault() && b.isDefault());
  }
  std::int32_t hashCode() const {
    return isDefault() ? util::hashing::ofString("DefaultUnArchiver")
                       : static_cast<std::int32_t>(std::hash<const void*>{}(part_.get()));
  }
  std::string toString() const;

 private:
  std::shared_ptr<const T> part_;
};

template <class T>
std::string UnpackingPart<T>::toString() const {
  if (isDefault()) return "DefaultUnArchiver";
  char text[64];
  std::snprintf(text, sizeof text, "%s@%p", std::is_same_v<T, UnArchiver> ? "UnArchiver" : "OpenStream",
                static_cast<const void*>(part_.get()));
  return text;
}

class ArchiveCache : public util::record::Derive<ArchiveCache> {
 public:
  using Result = util::EitherT<ArtifactError, std::filesystem::path>;
  using OptionalResult = util::EitherT<ArtifactError, std::optional<std::filesystem::path>>;

  ArchiveCache(std::filesystem::path location, FileCache cache, std::shared_ptr<const UnArchiver> unArchiver,
               std::shared_ptr<const UnArchiver::OpenStream> openStream,
               std::optional<std::filesystem::path> shortPathDirectory = std::nullopt, util::Sync sync = {});

  // The default root folder and download cache.
  [[nodiscard]] static std::expected<ArchiveCache, SettingError> apply();
  [[nodiscard]] static std::expected<ArchiveCache, SettingError> apply(std::filesystem::path location);

  ArchiveCache withCache(FileCache cache) const;

  // Equality, hash and the text form "ArchiveCache(location, cache, unArchiver, openStream,
  // shortPathDirectory, sync)" go field by field (see `recordShape`).
  const std::filesystem::path& location() const noexcept { return location_; }
  const FileCache& cache() const noexcept { return cache_; }
  const std::shared_ptr<const UnArchiver>& unArchiver() const noexcept { return unArchiver_.get(); }
  const std::shared_ptr<const UnArchiver::OpenStream>& openStream() const noexcept { return openStream_.get(); }
  // Carried by the record only: nothing sets it, and archive folders are always named from
  // their URLs below `location`.
  const std::optional<std::filesystem::path>& shortPathDirectory() const noexcept { return shortPathDirectory_; }
  const util::Sync& sync() const noexcept { return sync_; }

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
  [[nodiscard]] std::expected<std::filesystem::path, ArtifactError> afterFetch(bool existed, const std::filesystem::path& archive,
                                                                 const std::filesystem::path& folder,
                                                                 const std::string& url) const;
  Result process(std::filesystem::path path, std::string url, std::vector<std::string> inner) const;
  void unpack(ArchiveType type, const std::filesystem::path& archive, const std::filesystem::path& folder,
              bool overwrite) const;
  [[nodiscard]] std::expected<ArchiveType, ArtifactError> detect(const std::filesystem::path& archive) const;

  friend util::record::Access;
  static auto recordShape() {
    namespace r = util::record;
    using Path = std::filesystem::path;
    return r::shape("ArchiveCache",
                    r::field("location", &ArchiveCache::location_)
                        .text([](const Path& p) { return p.string(); })
                        .hash([](const Path& p) { return util::hashing::ofString(p.native()); }),
                    r::field("cache", &ArchiveCache::cache_), r::field("unArchiver", &ArchiveCache::unArchiver_),
                    r::field("openStream", &ArchiveCache::openStream_),
                    r::field("shortPathDirectory", &ArchiveCache::shortPathDirectory_)
                        .text([](const std::optional<Path>& p) { return p ? "Some(" + p->string() + ")" : "None"; })
                        .hash([](const std::optional<Path>& p) { return p ? util::hashing::ofString(p->native()) : 0; }),
                    r::field("sync", &ArchiveCache::sync_)
                        .text([](const util::Sync&) { return std::string("Sync"); })
                        .hash([](const util::Sync&) { return util::hashing::ofString("Sync"); }));
  }

  std::filesystem::path location_;
  FileCache cache_;
  UnpackingPart<UnArchiver> unArchiver_;
  UnpackingPart<UnArchiver::OpenStream> openStream_;
  std::optional<std::filesystem::path> shortPathDirectory_;
  util::Sync sync_;
};

}  // namespace pelorand::cache::archive

PELORAND_RECORD_STD_HASH(pelorand::cache::archive::ArchiveCache)
