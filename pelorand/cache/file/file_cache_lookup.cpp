// The lookup of a verified local file: policies in order, the download step, the choice of
// a checksum, the digest comparison and the repeats after a corrupt or missing checksum.
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <algorithm>
#include <map>
#include <system_error>

#include "pelorand/cache/file/cache_checksum.h"
#include "pelorand/cache/download/crypto_library.h"
#include "pelorand/cache/file/file_cache.h"
#include "pelorand/paths/cache_path.h"
#include "pelorand/cache/download/file_util.h"
#include "pelorand/cache/download/download_failures.h"
#include "pelorand/cache/download/streams.h"
#include "pelorand/os/file_io.h"

namespace pelorand::cache {
namespace fs = std::filesystem;
using core::Artifact;
namespace {

using Path = fs::path;
using Either = std::expected<Path, ArtifactError>;

}  // namespace

// The canonical root with one trailing "/".
std::string rootPrefix(const Path& location) {
  std::error_code ec;
  Path base = location.empty() ? fs::current_path(ec) : location;
  std::string root = fs::weakly_canonical(base, ec).string();
  if (ec) root = fs::absolute(base, ec).lexically_normal().string();
  if (!root.empty() && root.back() == '/') root.pop_back();
  return root + "/";
}

namespace {

// The canonical path of an existing file through the descriptor's own name (three calls,
// however deep the path); the component-wise resolution for anything else.
std::string canonicalText(const Path& file) {
  const int fd = ::open(file.c_str(), O_PATH | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    ::close(fd);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer && buffer[0] == '/') return std::string(buffer, static_cast<std::size_t>(n));
  }
  std::error_code ec;
  const Path canonical = fs::weakly_canonical(file, ec);
  return ec ? std::string() : canonical.string();
}

// The root's folder, kept open by each thread for the root it asked about last.
struct RootFolder {
  std::string root;
  int fd = -1;
  ~RootFolder() { forget(); }
  void forget() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    root.clear();
  }
  int of(const std::string& r) {
    if (fd >= 0 && root == r) return fd;
    forget();
    fd = ::open(r.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) root = r;
    return fd;
  }
};
thread_local RootFolder tRootFolder;

// True when `relative` resolves from the root's folder without leaving it: no ".." above it,
// no absolute or magic link, every step a descendant (one call instead of three); false
// when that cannot be told so, for the canonical path to decide.
bool resolvesBeneath(const std::string& root, const std::string& relative) {
  const int dir = tRootFolder.of(root);
  if (dir < 0) return false;
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
  if (fd < 0) {
    tRootFolder.forget();  // the folder may have been replaced meanwhile
    return false;
  }
  ::close(static_cast<int>(fd));
  return true;
}

bool under(const std::string& root, const Path& file) {
  const std::string& text = file.native();
  if (text.size() > root.size() && text.starts_with(root) && resolvesBeneath(root, text.substr(root.size()))) return true;
  const std::string canonical = canonicalText(file);
  return !canonical.empty() && canonical.starts_with(root);
}

std::string checksumUrl(const Artifact& artifact, const std::string& sumType) {
  auto it = artifact.checksumUrls().find(sumType);
  if (it != artifact.checksumUrls().end()) return it->second;
  return artifact.url() + "." + paths::CachePath::keySuffix(sumType);
}

std::optional<std::string> userOf(const Artifact& artifact) {
  if (!artifact.authentication()) return std::nullopt;
  return artifact.authentication()->userOpt();
}

[[noreturn]] void throwIo(const std::string& what, const Path& path, std::error_code ec) {
  throw fs::filesystem_error(what, path, ec);
}
[[noreturn]] void throwIo(const std::string& what, const Path& path, int err) {
  throwIo(what, path, std::error_code(err, std::generic_category()));
}

[[noreturn]] void throwTooLarge(const Path& path, std::size_t limit) {
  throw std::length_error(path.string() + " is larger than " + std::to_string(limit) + " bytes, not read");
}

// An open regular file and the size it reported when it was checked.
struct OpenedRegular {
  int fd;
  std::uintmax_t size;
};

// Opens a file for reading without blocking, so that a FIFO cannot hold the open, and checks
// on the descriptor, so that nothing can be swapped in between, that it is a regular file (a
// link to one followed): a FIFO or a device such as /dev/zero gives FileError::notRegular.
std::expected<OpenedRegular, std::error_code> openRegular(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  const auto size = os::regularFileSize(fd);
  if (!size) {
    ::close(fd);
    return std::unexpected(size.error());
  }
  return OpenedRegular{fd, *size};
}

// The rest of an open file's content, or the error number of the failed read. With a
// `limit`, reading stops one byte past it, so that a longer file shows as `limit` + 1 bytes.
// A short read ends a regular file (`regular`), so no further call is made to see its end.
std::expected<std::string, int> readOpened(int fd, std::size_t limit, bool regular, std::size_t expected = 0) {
  std::string bytes;
  std::size_t chunk = std::max<std::size_t>(4096, expected + 1);
  while (limit == std::string::npos || bytes.size() <= limit) {
    std::size_t want = chunk;
    if (limit != std::string::npos) want = std::min(want, limit + 1 - bytes.size());
    const std::size_t before = bytes.size();
    bytes.resize(before + want);
    const ssize_t n = ::read(fd, bytes.data() + before, want);
    if (n < 0 && errno == EINTR) {
      bytes.resize(before);
      continue;
    }
    if (n < 0) return std::unexpected(errno);
    bytes.resize(before + static_cast<std::size_t>(n));
    if (n == 0 || (regular && static_cast<std::size_t>(n) < want)) break;
    chunk = 4096;
  }
  return bytes;
}

// The content of a small regular file, or the error of the failed open or read. The files
// read here are side files written whole and moved into place (or a local repository's
// checksum files), so a short read is their end.
std::expected<std::string, std::error_code> readBytes(const char* path, std::size_t limit = std::string::npos) {
  auto opened = openRegular(path);
  if (!opened) return std::unexpected(opened.error());
  auto bytes = readOpened(opened->fd, limit, true);
  ::close(opened->fd);
  if (!bytes) return std::unexpected(std::error_code(bytes.error(), std::generic_category()));
  return std::move(*bytes);
}

bool missing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// The digest stored beside a file under the root, as a number; none when there is none yet.
std::optional<std::string> storedDigest(const std::string& stored) {
  auto bytes = readBytes(stored.c_str());
  if (bytes) return CacheChecksum::hexOfBytes(*bytes);
  if (bytes.error() == std::errc::no_such_file_or_directory) return std::nullopt;
  throwIo("cannot read", stored, bytes.error());
}

// Whether a download error is a body that passed its bound.
bool tooLargeBody(const ArtifactError& error) {
  const std::exception_ptr cause = error.cause();
  if (!cause) return false;
  try {
    std::rethrow_exception(cause);
  } catch (const BodyTooLarge&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string storedDigestFile(const Path& localFile, const std::string& sumType) {
  return paths::CachePath::auxiliaryFileText(localFile.native(), sumType) + ".computed";
}

}  // namespace

bool FileCache::usedInPlace(const std::string& url) const {
  return url.starts_with("file:/") && !f_->localArtifactsShouldBeCached;
}

std::expected<Path, paths::LocalFileError> FileCache::localFile(const std::string& url,
                                                                const std::optional<std::string>& userOpt) const {
  return localFile0(url, f_->location, userOpt, f_->localArtifactsShouldBeCached);
}

FileCache::Lookup FileCache::file(const Artifact& artifact, std::int32_t retry) const {
  const FileCache self = *this;
  auto checked = util::Task<bool>::delay([logger = f_->logger] {
    if (logger) logger->checkInitialized();
    return true;
  });
  return Lookup(checked.flatMap([self, artifact, retry](bool) -> util::Task<Either> {
    if (self.f_->cachePolicies.empty()) throw std::logic_error("No cache policy to look " + Artifact::maskUserInfo(artifact.url()) + " up with");
    Lookup attempt = self.filePerPolicy(artifact, self.f_->cachePolicies.front(), retry);
    for (std::size_t i = 1; i < self.f_->cachePolicies.size(); ++i) {
      const CachePolicy policy = self.f_->cachePolicies[i];
      attempt = attempt.orElse([self, artifact, policy, retry] { return self.filePerPolicy(artifact, policy, retry); });
    }
    return attempt.run();
  }).inPlace());
}

FileCache::Lookup FileCache::filePerPolicy(const Artifact& artifact, CachePolicy policy, std::int32_t retry) const {
  // The credentials are read when the lookup runs, and the lookup starts in the same step.
  util::Task<Either> withCredentials([self = *this, artifact, policy, retry](util::Executor& executor) {
    const auto all = util::Task<Either>::wrap([&] { return self.allCredentials0(); });
    Artifact chosen = artifact;
    if (!artifact.authentication()) {
      for (const auto& c : all) {
        if (c.autoMatches(artifact.url(), std::nullopt)) {
          chosen = artifact.withAuthentication(c.authentication());
          break;
        }
      }
    }
    return util::Task<Either>::wrap([&] { return self.filePerPolicy0(chosen, policy, retry).run(); }).future(executor);
  });
  return Lookup(withCredentials.handle([artifact](const std::exception_ptr& e) -> std::optional<Either> {
    // What the file system refuses for this artifact (a name too long for it) fails the lookup.
    auto error = Downloader::fileSystemErrorOf(e, artifact.url());
    if (!error) return std::nullopt;
    return Either(std::unexpect, *error);
  }).inPlace());
}

util::Task<std::vector<DownloadResult>> FileCache::download(const Artifact& artifact, CachePolicy policy) const {
  return step_->download(*this, artifact, policy);
}

FileCache::Lookup FileCache::filePerPolicy0(const Artifact& artifact, CachePolicy policy, std::int32_t retry) const {
  // The artifact's own failure is the lookup's, handed on where the download ends.
  auto ownFailure = [artifact](const std::vector<DownloadResult>& results) -> std::optional<Either> {
    if (results.empty()) throw std::logic_error("The download of " + Artifact::maskUserInfo(artifact.url()) + " gave no result");
    if (results.front().errorOpt) return Either(std::unexpect, *results.front().errorOpt);
    return std::nullopt;
  };
  auto attempt = download(artifact, policy).flatMapOr(ownFailure, [self = *this, artifact](const std::vector<DownloadResult>& results) -> util::Task<Either> {
    // Keyed by the results' own texts, which outlive the map.
    std::map<std::string_view, const DownloadResult*, std::less<>> status;
    for (const auto& r : results) status.emplace(r.url, &r);
    const DownloadResult& own = results.front();
    // The first usable entry decides: "no checksum", or a type whose checksum came.
    std::optional<std::optional<std::string>> chosen;
    std::vector<std::pair<std::string, std::string>> problems;
    for (const auto& entry : self.checksums0()) {
      if (!entry) {
        chosen = entry;
        break;
      }
      const std::string url = checksumUrl(artifact, *entry);
      auto it = status.find(url);
      if (it == status.end()) {
        problems.emplace_back(*entry, url + " not downloaded");
      } else if (const auto& error = it->second->errorOpt; error && tooLargeBody(*error)) {
        // A checksum that never ends is there and bad, not missing: no unverified accept.
        return util::Task<Either>::point(
            Either(std::unexpect, ArtifactError(ArtifactError::ChecksumFormatError{*entry, it->second->file.string()})));
      } else if (error) {
        problems.emplace_back(*entry, error->exceptionMessage());
      } else {
        chosen = entry;
        break;
      }
    }
    if (!chosen) {
      return util::Task<Either>::point(Either(std::unexpect, ArtifactError(ArtifactError::ChecksumErrors{std::move(problems)})));
    }
    const Path& file = own.file;
    if (!*chosen) return util::Task<Either>::point(Either(file));
    // The artifact's own result names its cache file.
    return self.validatedFile(artifact, **chosen, file).run();
  });
  // Only a missing, wrong or malformed checksum is looked at again; any other result passes on
  // as it is.
  return Lookup(attempt.flatMapOr(
      [](const Either& e) -> std::optional<Either> {
        if (!e && (e.error().is<ArtifactError::ChecksumNotFound>() || e.error().is<ArtifactError::WrongChecksum>() ||
                   e.error().is<ArtifactError::ChecksumFormatError>())) {
          return std::nullopt;
        }
        return e;
      },
      [self = *this, artifact, policy, retry](const Either& e) {
        return self.afterChecksumFailure(artifact, policy, retry, e.error()).run();
      }));
}

FileCache::Lookup FileCache::afterChecksumFailure(const Artifact& artifact, CachePolicy policy, std::int32_t retry,
                                                  const ArtifactError& error) const {
  const FileCache self = *this;
  auto failed = [error] { return Lookup::FromEither::apply(Either(std::unexpect, error)); };
  if (error.is<ArtifactError::ChecksumNotFound>()) {
    if (retry >= 1) return filePerPolicy0(artifact, policy, retry - 1);
    return failed();
  }
  // A checksum file that fails its format (or never ends) is as bad as a wrong one: kept, it
  // would fail every later lookup until removed by hand, and without it a later lookup that
  // only looks in the cache would take the unchecked file. Its result is the same on every
  // attempt, so it is not fetched again here; the next lookup fetches both anew.
  const auto* wrong = error.as<ArtifactError::WrongChecksum>();
  const auto* malformed = error.as<ArtifactError::ChecksumFormatError>();
  if (!wrong && !malformed) return failed();
  auto local = localFile(artifact.url(), userOf(artifact));
  if (!local) throw std::invalid_argument(local.error().message());
  const Path artifactFile = *local;
  const Path sumFile = wrong ? wrong->sumFile : malformed->file;
  const std::string& sumType = wrong ? wrong->sumType : malformed->sumType;
  // A file used in place is the user's own: never deleted, however the root is set.
  bool sumInPlace = false;
  if (auto it = artifact.checksumUrls().find(sumType); it != artifact.checksumUrls().end() && usedInPlace(it->second)) {
    auto declared = localFile(it->second, userOf(artifact));
    sumInPlace = declared && *declared == sumFile;
  }
  const std::string root = rootPrefix();
  if (usedInPlace(artifact.url()) || sumInPlace || !under(root, artifactFile) || !under(root, sumFile)) return failed();
  // A corrupt cache file goes with its companions even when no attempt is left, so that no
  // reader without checksums takes it afterwards.
  auto cleanUp = util::Sync::schedule(*f_->pool, [self, artifact, artifactFile, sumFile, error] {
    std::error_code ec;
    fs::remove(artifactFile, ec);
    fs::remove(sumFile, ec);
    clearAuxiliaryFiles(artifactFile);
    if (self.f_->logger) self.f_->logger->removedCorruptFile(artifact.url(), error.exceptionMessage());
    return true;
  });
  const bool again = wrong != nullptr && retry >= 1;
  return Lookup(cleanUp.flatMap([self, artifact, policy, retry, error, again](bool) -> util::Task<Either> {
    if (again) return self.filePerPolicy0(artifact, policy, retry - 1).run();
    return util::Task<Either>::point(Either(std::unexpect, error));
  }));
}

util::EitherT<ArtifactError, bool> FileCache::validateChecksum(const Artifact& artifact, const std::string& sumType) const {
  auto local = localFile(artifact.url(), userOf(artifact));
  if (!local) throw std::invalid_argument(local.error().message());
  return validateChecksum(artifact, sumType, *local);
}

namespace {

// What one checksum comparison needs, shared by its steps.
struct Comparison {
  using Result = std::expected<bool, ArtifactError>;
  std::string sumType;
  Path file;
  std::vector<std::string> candidates;  // as text: they are only opened
  bool inPlace;
  std::string root;
  Retry retry;
  std::size_t sumLimit;  // a longer checksum file is no checksum file: it is not read further

  // The first candidate there and its content: a candidate is tried by opening it, and one
  // that cannot be opened (or is no regular file) counts when it exists.
  std::optional<std::pair<const std::string*, std::string>> firstCandidate() const {
    for (const auto& c : candidates) {
      auto bytes = readBytes(c.c_str(), sumLimit);
      if (bytes) return std::pair(&c, std::move(*bytes));
      if (missing(bytes.error())) continue;
      std::error_code ec;
      if (fs::exists(c, ec)) throwIo("cannot read", c, bytes.error());
    }
    return std::nullopt;
  }

  // One comparison: where it is asked while the file's digest is stored (a few bytes to
  // read); on the pool when the file must be hashed. Without `mayHash` it gives nothing then.
  std::optional<Result> compare(bool mayHash) const {
    auto found = firstCandidate();
    if (!found) return Result(std::unexpect, ArtifactError::ChecksumNotFound{sumType, file.string()});
    const bool longer = found->second.size() > sumLimit;
    auto expected = longer ? std::nullopt : CacheChecksum::parseRawChecksum(found->second);
    if (!expected) return Result(std::unexpect, ArtifactError::ChecksumFormatError{sumType, *found->first});
    // A file used in place is hashed every time and nothing is written beside it.
    std::optional<std::string> computed;
    if (!inPlace && under(root, file)) computed = storedDigest(storedDigestFile(file, sumType));
    if (!computed && !mayHash) return std::nullopt;
    if (!computed) {
      computed = inPlace ? CacheChecksum::hexOfBytes(FileCache::computeDigest(sumType, file, retry))
                         : FileCache::persistedDigestUnder(root, sumType, file, retry);
    }
    if (*computed == *expected) return true;
    return Result(std::unexpect,
                  ArtifactError::WrongChecksum{sumType, *computed, *expected, file.string(), *found->first});
  }
};

}  // namespace

std::shared_ptr<const void> FileCache::comparison(const Artifact& artifact, const std::string& sumType, Path local) const {
  std::string sumFile = paths::CachePath::auxiliaryFileText(local.native(), sumType);
  auto c = std::make_shared<Comparison>(Comparison{sumType, std::move(local), {std::move(sumFile)},
                                                   usedInPlace(artifact.url()), rootPrefix(), retry0(), limits_.checksum});
  if (auto it = artifact.checksumUrls().find(sumType); it != artifact.checksumUrls().end()) {
    auto declared = paths::CachePath::localFileText(it->second, f_->location, userOf(artifact), f_->localArtifactsShouldBeCached);
    if (!declared) throw std::invalid_argument(declared.error().message());
    c->candidates.push_back(std::move(*declared));
  }
  return c;
}

namespace {

// The comparison's outcome, then `finish` of it and the comparison.
template <class F>
auto compared(std::shared_ptr<const Comparison> shared, util::Executor* pool, F finish) {
  using Result = Comparison::Result;
  using Out = std::invoke_result_t<const F&, const Result&, const Comparison&>;
  auto here = util::Task<std::optional<Result>>::delay([shared] { return shared->compare(false); });
  return here.flatMap([shared, pool, finish = std::move(finish)](const std::optional<Result>& done) {
    if (done) return util::Task<Out>::point(finish(*done, *shared));
    return util::Task<Result>::schedule(*pool, [shared] { return *shared->compare(true); })
        .map([shared, finish](const Result& r) { return finish(r, *shared); });
  });
}

}  // namespace

util::EitherT<ArtifactError, bool> FileCache::validateChecksum(const Artifact& artifact, const std::string& sumType,
                                                               const Path& local) const {
  auto shared = std::static_pointer_cast<const Comparison>(comparison(artifact, sumType, local));
  return util::EitherT<ArtifactError, bool>(
      compared(std::move(shared), f_->pool.get(), [](const Comparison::Result& r, const Comparison&) { return r; }));
}

FileCache::Lookup FileCache::validatedFile(const Artifact& artifact, const std::string& sumType, const Path& local) const {
  // The file is handed on from the comparison that holds it, not copied into each step.
  auto shared = std::static_pointer_cast<const Comparison>(comparison(artifact, sumType, local));
  return Lookup(compared(std::move(shared), f_->pool.get(), [](const Comparison::Result& r, const Comparison& c) {
    return r ? Either(c.file) : Either(std::unexpect, r.error());
  }));
}

std::string FileCache::readAllBytes(const Path& path, std::size_t limit) {
  auto opened = openRegular(path.c_str());
  if (!opened) throwIo("cannot read", path, opened.error());
  // A regular file that shows no size (as the kernel's own files do) is read to its end,
  // or one byte past the limit; one that shows more is refused before it is read.
  if (opened->size > limit) {
    ::close(opened->fd);
    throwTooLarge(path, limit);
  }
  auto bytes = readOpened(opened->fd, limit, opened->size > 0, static_cast<std::size_t>(opened->size));
  ::close(opened->fd);
  if (!bytes) throwIo("cannot read", path, bytes.error());
  if (bytes->size() > limit) throwTooLarge(path, limit);
  return std::move(*bytes);
}

std::optional<std::string> FileCache::readRegularFile(const Path& path, std::size_t limit) {
  auto opened = openRegular(path.c_str());
  if (!opened) return std::nullopt;
  std::optional<std::string> out;
  if (opened->size <= limit) {
    auto bytes = readOpened(opened->fd, limit, opened->size > 0, static_cast<std::size_t>(opened->size));
    if (bytes && bytes->size() <= limit) out = std::move(*bytes);
  }
  ::close(opened->fd);
  return out;
}

std::string FileCache::computeDigest(const std::string& sumType, const Path& file, const Retry&) {
  const CryptoLibrary& crypto = CryptoLibrary::get();
  EVP_MD* md = crypto.mdFetch(nullptr, sumType.c_str(), nullptr);
  if (!md) throw std::invalid_argument(sumType + " MessageDigest not available");
  std::unique_ptr<EVP_MD, decltype(crypto.mdFree)> mdGuard(md, crypto.mdFree);
  std::unique_ptr<EVP_MD_CTX, decltype(crypto.ctxFree)> ctx(crypto.ctxNew(), crypto.ctxFree);
  if (!ctx || crypto.digestInit(ctx.get(), md, nullptr) != 1) throw std::runtime_error("Cannot start a " + sumType + " digest");
  // A file that cannot be opened (or is no regular file: a FIFO in a local repository) fails
  // the lookup that asked for its digest, naming it.
  std::unique_ptr<FileInputStream> opened;
  try {
    opened = std::make_unique<FileInputStream>(file);
  } catch (const std::system_error& e) {
    throwIo("cannot read", file, e.code());
  }
  FileInputStream& in = *opened;
  try {
    FileUtil::withContent(in, FileUtil::UpdateDigest{ctx.get()}, 16384);
  } catch (...) {
    in.close();
    throw;
  }
  in.close();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (crypto.digestFinal(ctx.get(), out, &length) != 1) throw std::runtime_error("Cannot finish a " + sumType + " digest");
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string FileCache::persistedDigest(const Path& location, const std::string& sumType, const Path& localFile,
                                       const Retry& retry) {
  return persistedDigestUnder(cache::rootPrefix(location), sumType, localFile, retry);
}

const std::string& FileCache::rootPrefix() const {
  return derived_->rootPrefix.get([this] { return cache::rootPrefix(f_->location); });
}

std::string FileCache::persistedDigestUnder(const std::string& root, const std::string& sumType, const Path& localFile,
                                            const Retry& retry) {
  if (!under(root, localFile)) return CacheChecksum::hexOfBytes(computeDigest(sumType, localFile, retry));
  const std::string stored = storedDigestFile(localFile, sumType);
  if (auto known = storedDigest(stored)) return *known;
  const std::string digest = computeDigest(sumType, localFile, retry);
  // Published by a move of a complete private file, so readers see all of it or nothing.
  std::string pattern = stored + "XXXXXX.tmp";
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) throwIo("cannot create", pattern, errno);
  std::size_t written = 0;
  while (written < digest.size()) {
    const ssize_t n = ::write(fd, digest.data() + written, digest.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(pattern.c_str());
      throwIo("cannot write", pattern, err);
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (::rename(pattern.c_str(), stored.c_str()) != 0 && errno != EEXIST) {
    const int err = errno;
    ::unlink(pattern.c_str());
    throwIo("cannot move into place", stored, err);
  }
  ::unlink(pattern.c_str());
  return CacheChecksum::hexOfBytes(digest);
}

}  // namespace pelorand::cache
