/*
 * Turns archive artifacts into unpacked folders below one location and reuses a folder while its
 * modification time equals that of its archive. A request fetches the archive through the file
 * cache, finds its type from the URL or else from its content, unpacks it if needed and returns
 * the folder, or the sole entry for single-file types. Parts of a URL after "!" lead on into the
 * unpacked tree, where nested archives take the same path with a local file in place of a
 * download. Unpacking runs under a lock, fills a temporary folder, stamps it with the archive's
 * time and then renames it into place, so the stamp must come before the rename. Paths inside an
 * unpacked tree are checked before they are used.
 */
#include "pelorand/cache/archive/archive_cache.h"

#include "pelorand/cache/download/cache_locks.h"

#include <fcntl.h>
#include <magic.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace pelorand::cache::archive {

namespace fs = std::filesystem;

namespace {

using Either = std::expected<fs::path, ArtifactError>;

// One detector per thread: a magic handle must not be shared between threads.
std::string mediaTypeOf(InputStream& in) {
  // Loading the database is costly, so each thread does it once and keeps the handle until the
  // thread ends.
  thread_local std::unique_ptr<magic_set, decltype(&magic_close)> handle(nullptr, &magic_close);
  if (!handle) {
    handle.reset(magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR));
    if (!handle || magic_load(handle.get(), nullptr) != 0) {
      // Dropping the handle makes the next call on this thread try again, where a kept one would
      // be used without a database.
      handle.reset();
      throw std::runtime_error("Cannot load the media type database");
    }
  }
  // Enough for every signature the archive types need (tar's sits at offset 257).
  std::string head(65536, '\0');
  // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full or
  // a negative count marks the end. Content shorter than the buffer is judged by the bytes it has.
  std::size_t got = 0;
  while (got < head.size()) {
    std::int64_t n = in.read(head.data() + got, head.size() - got);
    if (n < 0) break;
    got += static_cast<std::size_t>(n);
  }
  // The returned text belongs to the handle and lasts until its next use; returning a std::string
  // copies it in time.
  const char* type = magic_buffer(handle.get(), head.data(), got);
  if (type == nullptr) throw std::runtime_error(std::string("Cannot detect a media type: ") + magic_error(handle.get()));
  return type;
}

struct timespec modificationTime(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot read the time of " + p.string());
  }
  return st.st_mtim;
}

// Compares for equality down to the nanosecond, not for age: an archive with an older time than
// the folder also leads to a new unpacking.
bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A missing folder has to be answered first, because modificationTime throws for a path that does
// not exist.
bool isCurrent(const fs::path& folder, const fs::path& archive) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return false;
  return sameTime(modificationTime(folder), modificationTime(archive));
}

// Replaces no filled folder: rename refuses a target directory that has entries, so a caller must
// move the old one away first.
void renameOrThrow(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot move " + from.string() + " to " + to.string());
  }
}

// The sibling a stale folder is moved to while its replacement is put in place.
fs::path oldSibling(const fs::path& folder) { return folder.parent_path() / ("." + folder.filename().string() + ".old"); }

// `base` / `inner` of the nested URL `url`, refused when its normal form leaves `base` or
// when it passes through a symbolic link of the unpacked tree: every component is looked at
// from `base` down without following links, so that nothing is created, renamed or deleted
// where a link points.
fs::path inside(const fs::path& base, const std::string& inner, const std::string& url) {
  // With base /c/a, the inner path "../x" becomes /c/x and "/etc/x" replaces the base altogether;
  // relative to the base both begin with "..", which is refused. "lib/../x" stays inside and
  // passes.
  fs::path resolved = (base / inner).lexically_normal();
  fs::path rel = resolved.lexically_relative(base.lexically_normal());
  if (rel.empty() || *rel.begin() == "..") {
    throw std::runtime_error("Inner path " + inner + " of " + url + " leaves " + base.string());
  }
  fs::path reached = base.lexically_normal();
  // For "lib/x.zip" this looks at base/lib and then at base/lib/x.zip. The base itself is not
  // examined, and an inner path that names just the base comes out as ".", which is skipped.
  for (const fs::path& component : rel) {
    if (component == ".") continue;
    reached /= component;
    struct stat st{};
    if (::lstat(reached.c_str(), &st) != 0) break;  // nothing further exists to pass through
    if (S_ISLNK(st.st_mode)) {
      throw std::runtime_error("Inner path " + inner + " of " + url + " passes through the symbolic link " +
                               reached.string());
    }
  }
  return resolved;
}

// Deletes a tree, passing over what cannot be deleted.
void removeQuietly(const fs::path& tree) noexcept {
  try {
    ArchiveCache::deleteRecursive(tree);
  } catch (...) {
  }
}

// The folder sits beside its archive under a dotted name, /t/b.zip giving /t/.b.zip, because the
// archive already holds the plain name.
fs::path nestedFolder(const fs::path& file) { return file.parent_path() / ("." + file.filename().string()); }

// The folder a nested archive `file` of `url` unpacks to, refused when it or a sibling that
// its unpacking writes (the temporary folder, the replaced folder, the lock file) is a
// symbolic link of the unpacked tree.
fs::path checkedNestedFolder(const fs::path& file, const std::string& url) {
  const fs::path folder = nestedFolder(file);
  // For b.zip the folder is .b.zip and its replaced copy ..b.zip.old. A path for which lstat fails
  // is let through, since the ones not yet created are the normal case.
  for (const fs::path& p : {folder, paths::CachePath::temporaryFile(folder), oldSibling(folder),
                            paths::CachePath::lockFile(folder)}) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      throw std::runtime_error("The nested archive of " + url + " would be unpacked through the symbolic link " +
                               p.string());
    }
  }
  return folder;
}

// Gives the entry itself when the folder has exactly one. With none, with two or more, or on a
// listing error, the folder is returned.
fs::path singleEntryOr(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec || it == end) return folder;
  // The path is copied before the increment, which moves the iterator off this entry.
  fs::path only = it->path();
  if (it.increment(ec); ec || it != end) return folder;
  return only;
}

}  // namespace

ArchiveCache::ArchiveCache(fs::path location, FileCache cache, std::shared_ptr<const UnArchiver> unArchiver,
                           std::shared_ptr<const UnArchiver::OpenStream> openStream,
                           std::optional<fs::path> shortPathDirectory, util::Sync sync)
    : location_(std::move(location)),
      cache_(std::move(cache)),
      unArchiver_(std::move(unArchiver)),
      openStream_(std::move(openStream)),
      shortPathDirectory_(std::move(shortPathDirectory)),
      sync_(sync) {}

std::expected<ArchiveCache, SettingError> ArchiveCache::apply() {
  auto location = CacheDefaults::archiveCacheLocation();
  if (!location) return std::unexpected(location.error());
  return apply(std::move(*location));
}

// A setting error from the file cache is handed on, not thrown. One default unarchiver serves for
// extraction and a second for opening decoded streams.
std::expected<ArchiveCache, SettingError> ArchiveCache::apply(fs::path location) {
  auto cache = FileCache::apply();
  if (!cache) return std::unexpected(cache.error());
  return ArchiveCache(std::move(location), std::move(*cache), std::make_shared<UnArchiver::DefaultUnArchiver>(),
                      std::make_shared<UnArchiver::DefaultUnArchiver>());
}

// Swaps the download cache and shares everything else, so folders already unpacked below the same
// location are still found.
ArchiveCache ArchiveCache::withCache(FileCache cache) const {
  return ArchiveCache(location_, std::move(cache), unArchiver_.get(), openStream_.get(), shortPathDirectory_, sync_);
}

std::expected<ArchiveCache::LocalDir, paths::LocalFileError> ArchiveCache::localDir(
    const core::Artifact& artifact) const {
  std::vector<std::string> pieces;
  const std::string& url = artifact.url();
  std::size_t start = 0;
  for (;;) {
    std::size_t bang = url.find('!', start);
    pieces.push_back(url.substr(start, bang == std::string::npos ? std::string::npos : bang - start));
    if (bang == std::string::npos) break;
    start = bang + 1;
  }
  std::optional<std::string> user;
  if (artifact.authentication()) user = artifact.authentication()->userOpt();
  auto folder = paths::CachePath::localFile(pieces.front(), location_, user, true);
  if (!folder) return std::unexpected(folder.error());
  return LocalDir{std::move(*folder), std::vector<std::string>(pieces.begin() + 1, pieces.end())};
}

// The last inner path names something inside the tree and is not unpacked; those before it are
// nested archives. For a.zip!b.zip!c.txt, a.zip is unpacked, process() unpacks b.zip, and c.txt is
// then looked up in that folder.
std::expected<ArchiveCache::Result, paths::LocalFileError> ArchiveCache::get(const core::Artifact& artifact) const {
  auto dir = localDir(artifact);
  if (!dir) return std::unexpected(dir.error());
  // Without "!" find gives npos and substr keeps the whole URL.
  const std::string archiveUrl = artifact.url().substr(0, artifact.url().find('!'));
  Result fetched = get0(dir->folder, archiveUrl, cache_.file(artifact.withUrl(archiveUrl)));
  if (dir->innerPaths.empty()) return fetched;
  std::vector<std::string> inner = dir->innerPaths;
  std::string last = inner.back();
  inner.pop_back();
  // The steps run later, perhaps after this object is gone, so they hold a copy of it and not a
  // pointer.
  ArchiveCache self = *this;
  return fetched.flatMap([self, archiveUrl, inner, last, url = artifact.url()](const fs::path& path) {
    return self.process(path, archiveUrl, inner).flatMap([last, url](const fs::path& reached) {
      return Result(util::Task<Either>::delay([reached, last, url]() -> Either {
        // A URL ending in "!" returns the folder reached. Otherwise the path is checked for
        // leaving the tree but not for existence.
        return last.empty() ? reached : inside(reached, last, url);
      }));
    });
  });
}

// Handles one nested archive per call and recurses with the rest, so it ends when inner is empty.
// The URL grows by "!" and the archive's path each time, which lets get0 judge the type by the
// nested name.
ArchiveCache::Result ArchiveCache::process(fs::path path, std::string url, std::vector<std::string> inner) const {
  if (inner.empty()) return Result::point(path);
  std::string head = inner.front();
  inner.erase(inner.begin());
  ArchiveCache self = *this;
  const std::string nestedUrl = url + "!" + head;
  return Result(util::Task<Either>::delay([path, head, nestedUrl]() -> Either { return inside(path, head, nestedUrl); }))
      .flatMap([self, nestedUrl, inner](const fs::path& file) {
        // The sibling paths are checked before get0 touches any of them. Result::point stands in
        // for the download, as the file is already on disk.
        return self.get0(checkedNestedFolder(file, nestedUrl), nestedUrl, Result::point(file))
            .flatMap([self, nestedUrl, inner](const fs::path& reached) { return self.process(reached, nestedUrl, inner); });
      });
}

// Looks without downloading or unpacking. There is no fetched archive to inspect, so the URL
// itself must reveal the type; failing that, the result is an error.
std::expected<ArchiveCache::OptionalResult, paths::LocalFileError> ArchiveCache::getIfExists(
    const core::Artifact& artifact) const {
  using Out = std::expected<std::optional<fs::path>, ArtifactError>;
  auto type = archiveType(artifact.url());
  if (!type) {
    return OptionalResult::FromEither::apply(
        Out(std::unexpect, ArtifactError::downloadError("Cannot get archive format from URL for " + artifact.url())));
  }
  auto dir = localDir(artifact);
  if (!dir) return std::unexpected(dir.error());
  return OptionalResult(util::Task<Out>::delay([dir = *dir, type = *type, url = artifact.url()]() -> Out {
    fs::path target = dir.folder;
    // Each step goes from a folder to that of an archive nested in it, so inner path b.zip leads
    // to .b.zip inside the outer folder.
    for (const std::string& s : dir.innerPaths) target = checkedNestedFolder(inside(target, s, url), url);
    std::error_code ec;
    // Being there is enough: with no archive fetched there is no time to compare. A missing folder
    // gives an empty optional, not an error.
    if (!fs::exists(target, ec)) return std::optional<fs::path>();
    return std::optional<fs::path>(type.singleFile() ? singleEntryOr(target) : target);
  }));
}

// Whether the folder exists is noted before the fetch starts. unpack() needs that earlier answer
// to tell a stale folder, which it may replace, from one that another unpacker published in the
// meantime, which it keeps.
ArchiveCache::Result ArchiveCache::get0(const fs::path& folder, const std::string& url, Result file) const {
  ArchiveCache self = *this;
  return Result(util::Task<bool>::delay([folder] {
                  std::error_code ec;
                  return fs::exists(folder, ec);
                }).flatMap([self, folder, url, file](bool existed) {
    return file
        .flatMap([self, folder, url, existed](const fs::path& archive) {
          return Result(util::Task<Either>::delay(
              [self, folder, url, existed, archive] { return self.afterFetch(existed, archive, folder, url); }));
        })
        .run();
  }));
}

std::expected<fs::path, ArtifactError> ArchiveCache::afterFetch(bool existed, const fs::path& archive,
                                                                const fs::path& folder, const std::string& url) const {
  // The URL decides first; the content is examined when the URL does not tell the type.
  std::optional<ArchiveType> type = archiveType(url);
  if (!type) {
    auto detected = detect(archive);
    if (!detected) return std::unexpected(detected.error());
    type = *detected;
  }
  // existed must be tested first, as reading the time of a missing folder throws.
  if (!(existed && sameTime(modificationTime(archive), modificationTime(folder)))) {
    unpack(*type, archive, folder, existed);
  }
  return type->singleFile() ? singleEntryOr(folder) : folder;
}

// Sniffs the outer type, and for a single-file compression also the start of the decoded content.
// A gzip file around a tar thus becomes the tar variant and unpacks to a tree, while one around
// plain text stays a single file.
std::expected<ArchiveType, ArtifactError> ArchiveCache::detect(const fs::path& archive) const {
  std::string mediaType;
  {
    FileInputStream in(archive);
    mediaType = mediaTypeOf(in);
  }
  auto type = ArchiveType::fromMimeType(mediaType);
  if (!type) {
    return std::unexpected(ArtifactError::downloadError("Cannot detect archive type of " + archive.string() +
                                                        ", or unsupported archive type (MIME type " + mediaType + ")"));
  }
  if (!type->singleFile()) return *type;
  auto decoded = openStream_.get()->inputStream(*type, std::make_unique<FileInputStream>(archive));
  if (!decoded) throw std::runtime_error(decoded.error().message);
  std::string inner;
  try {
    inner = mediaTypeOf(**decoded);
  } catch (const std::runtime_error&) {
    // Content that does not decode is told by its outer type; the unpacking reports it.
    inner.clear();
  }
  (*decoded)->close();
  // Decoded content of an unknown type compares unequal to Tar and leaves the outer type in force.
  return ArchiveType::fromMimeType(inner) == ArchiveType::Tar ? type->tar() : *type;
}

// Publishes a complete folder or throws. The state is looked at again under the lock, since it may
// have changed while waiting: if two callers find the same stale folder, the first replaces it and
// the second sees matching times and returns.
void ArchiveCache::unpack(ArchiveType type, const fs::path& archive, const fs::path& folder, bool overwrite) const {
  CacheLocks::withLockOr<bool>(
      location_, folder,
      [&] {
        std::error_code ec;
        if (fs::exists(folder, ec)) {
          // Another unpacker published it while this one waited: keep it, it may already be
          // someone's Java home.
          if (!overwrite || isCurrent(folder, archive)) return true;
        }
        const fs::path temp = paths::CachePath::temporaryFile(folder);
        const fs::path old = oldSibling(folder);
        // These can remain from an interrupted run, and mkdir below fails on an existing path.
        // Asking with symlink_status also finds a link whose target is gone.
        for (const fs::path& leftover : {temp, old}) {
          if (fs::exists(fs::symlink_status(leftover, ec))) deleteRecursive(leftover);
        }
        // A failed unpacking takes its half-filled folder with it, whatever failed: left
        // behind, a bomb's output would keep the disk full until the next attempt.
        try {
          fs::create_directories(temp.parent_path());
          // The folder published as the unpacked archive: the umask applies, and group and
          // others may never write to it, as to nothing inside it.
          if (::mkdir(temp.c_str(), 0755) != 0) {
            throw std::system_error(errno, std::generic_category(), "Cannot create " + temp.string());
          }
          if (auto r = unArchiver_.get()->extract(type, archive, temp, false); !r) {
            throw std::runtime_error(r.error().message);
          }
          // Adding entries changes a folder's time, so the stamp follows the extraction. It is
          // what later calls compare: a folder stamped 100 s is reused while its archive says 100
          // s and unpacked anew once it says 200 s.
          const struct timespec t = modificationTime(archive);
          const std::array<struct timespec, 2> times{t, t};
          if (::utimensat(AT_FDCWD, temp.c_str(), times.data(), 0) != 0) {
            throw std::system_error(errno, std::generic_category(), "Cannot set the time of " + temp.string());
          }
          if (fs::exists(folder, ec)) {
            // Never delete in place: a reader could be handed a half-deleted tree.
            renameOrThrow(folder, old);
            renameOrThrow(temp, folder);
          } else {
            renameOrThrow(temp, folder);
          }
        } catch (...) {
          // The cleanup swallows its own errors, so the caller gets the exception that made the
          // unpacking fail.
          removeQuietly(temp);
          throw;
        }
        removeQuietly(old);  // published already; what cannot go now goes with the next unpacking
        return true;
      },
      []() -> std::optional<bool> {
        // Pauses so that waiting for the lock does not spin, and returns no value instead of an
        // error.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::nullopt;
      });
}

// Removes children before their parent, as a folder must be empty to go. A missing path is no
// error, while a folder that cannot be opened for listing throws.
void ArchiveCache::deleteRecursive(const fs::path& file) {
  std::error_code ec;
  auto status = fs::symlink_status(file, ec);
  // The status is that of the link itself, so a link to a folder is removed as a link and what it
  // points to stays untouched.
  if (status.type() == fs::file_type::directory) {
    fs::directory_iterator it(file, ec);
    if (ec) throw std::system_error(ec, "Cannot list " + file.string());
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) throw std::system_error(ec, "Cannot list " + file.string());
      deleteRecursive(it->path());
    }
  }
  fs::remove(file, ec);  // a failure here is passed over
}

}  // namespace pelorand::cache::archive
