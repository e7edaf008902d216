// The lookup of a verified local file: policies in order, the download step, the choice of
// a checksum, the digest comparison and the repeats after a corrupt or missing checksum.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "pelorand/cache/file/cache_checksum.h"
#include "pelorand/cache/download/crypto_library.h"
#include "pelorand/cache/file/file_cache.h"
#include "pelorand/cache/download/file_util.h"
#include "pelorand/cache/download/streams.h"
#include "pelorand/version/utf16.h"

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

bool under(const std::string& root, const Path& file) {
  const std::string canonical = canonicalText(file);
  return !canonical.empty() && canonical.starts_with(root);
}

std::string checksumSuffix(const std::string& sumType) {
  std::string lowered = version::detail::lowerCase(version::detail::toUtf16(sumType));
  std::erase(lowered, '-');
  return lowered;
}

std::string checksumUrl(const Artifact& artifact, const std::string& sumType) {
  auto it = artifact.checksumUrls().find(sumType);
  if (it != artifact.checksumUrls().end()) return it->second;
  return artifact.url() + "." + checksumSuffix(sumType);
}

std::optional<std::string> userOf(const Artifact& artifact) {
  if (!artifact.authentication()) return std::nullopt;
  return artifact.authentication()->userOpt();
}

[[noreturn]] void throwIo(const std::string& what, const Path& path, int err) {
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// A checksum file longer than this is no checksum file: it is not read further.
constexpr std::size_t kChecksumFileLimit = std::size_t{1} << 20;

// The first `limit` bytes of a file and whether more follow.
std::pair<std::string, bool> readAtMost(const Path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throwIo("cannot read", path, errno ? errno : ENOENT);
  std::string bytes(limit + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) throwIo("cannot read", path, EIO);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const bool more = bytes.size() > limit;
  if (more) bytes.resize(limit);
  return {std::move(bytes), more};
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
  }));
}

FileCache::Lookup FileCache::filePerPolicy(const Artifact& artifact, CachePolicy policy, std::int32_t retry) const {
  const FileCache self = *this;
  auto credentialsTask = util::Task<std::vector<credentials::DirectCredentials>>::delay([self] { return self.allCredentials0(); });
  return Lookup(credentialsTask.flatMap([self, artifact, policy, retry](const std::vector<credentials::DirectCredentials>& all) {
    Artifact chosen = artifact;
    if (!artifact.authentication()) {
      for (const auto& c : all) {
        if (c.autoMatches(artifact.url(), std::nullopt)) {
          chosen = artifact.withAuthentication(c.authentication());
          break;
        }
      }
    }
    return self.filePerPolicy0(chosen, policy, retry).run();
  }).handle([url = artifact.url()](const std::exception_ptr& e) -> std::optional<Either> {
    // What the file system refuses for this artifact (a name too long for it) fails the lookup.
    auto error = Downloader::fileSystemErrorOf(e, url);
    if (!error) return std::nullopt;
    return Either(std::unexpect, *error);
  }));
}

util::Task<std::vector<DownloadResult>> FileCache::download(const Artifact& artifact, CachePolicy policy) const {
  return step_->download(*this, artifact, policy);
}

FileCache::Lookup FileCache::filePerPolicy0(const Artifact& artifact, CachePolicy policy, std::int32_t retry) const {
  const FileCache self = *this;
  Lookup attempt(download(artifact, policy).flatMap([self, artifact](const std::vector<DownloadResult>& results) -> util::Task<Either> {
    if (results.empty()) throw std::logic_error("The download of " + Artifact::maskUserInfo(artifact.url()) + " gave no result");
    std::map<std::string, std::optional<ArtifactError>> status;
    for (const auto& r : results) status.emplace(r.url, r.errorOpt);
    const DownloadResult& own = results.front();
    if (own.errorOpt) return util::Task<Either>::point(Either(std::unexpect, *own.errorOpt));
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
      } else if (it->second) {
        problems.emplace_back(*entry, it->second->exceptionMessage());
      } else {
        chosen = entry;
        break;
      }
    }
    if (!chosen) {
      return util::Task<Either>::point(Either(std::unexpect, ArtifactError(ArtifactError::ChecksumErrors{std::move(problems)})));
    }
    const Path file = own.file;
    if (!*chosen) return util::Task<Either>::point(Either(file));
    return self.validateChecksum(artifact, **chosen).map([file](bool) { return file; }).run();
  }));
  return attempt.leftFlatMap([self, artifact, policy, retry](const ArtifactError& error) {
    return self.afterChecksumFailure(artifact, policy, retry, error);
  });
}

FileCache::Lookup FileCache::afterChecksumFailure(const Artifact& artifact, CachePolicy policy, std::int32_t retry,
                                                  const ArtifactError& error) const {
  const FileCache self = *this;
  auto failed = [error] { return Lookup::FromEither::apply(Either(std::unexpect, error)); };
  if (error.is<ArtifactError::ChecksumNotFound>()) {
    if (retry >= 1) return filePerPolicy0(artifact, policy, retry - 1);
    return failed();
  }
  const auto* wrong = error.as<ArtifactError::WrongChecksum>();
  if (!wrong) return failed();
  auto local = localFile(artifact.url(), userOf(artifact));
  if (!local) throw std::invalid_argument(local.error().message());
  const Path artifactFile = *local;
  const Path sumFile = wrong->sumFile;
  // A file used in place is the user's own: never deleted, however the root is set.
  bool sumInPlace = false;
  if (auto it = artifact.checksumUrls().find(wrong->sumType); it != artifact.checksumUrls().end() && usedInPlace(it->second)) {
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
  return Lookup(cleanUp.flatMap([self, artifact, policy, retry, error](bool) -> util::Task<Either> {
    if (retry >= 1) return self.filePerPolicy0(artifact, policy, retry - 1).run();
    return util::Task<Either>::point(Either(std::unexpect, error));
  }));
}

util::EitherT<ArtifactError, bool> FileCache::validateChecksum(const Artifact& artifact, const std::string& sumType) const {
  using Result = std::expected<bool, ArtifactError>;
  auto local = localFile(artifact.url(), userOf(artifact));
  if (!local) throw std::invalid_argument(local.error().message());
  std::vector<Path> candidates{auxiliaryFile(*local, sumType)};
  if (auto it = artifact.checksumUrls().find(sumType); it != artifact.checksumUrls().end()) {
    auto declared = localFile(it->second, userOf(artifact));
    if (!declared) throw std::invalid_argument(declared.error().message());
    candidates.push_back(*declared);
  }
  const Path file = *local;
  const bool inPlace = usedInPlace(artifact.url());
  const std::string root = rootPrefix();
  const Retry retry = retry0();
  return util::EitherT<ArtifactError, bool>(util::Sync::schedule(*f_->pool, [=]() -> Result {
    std::optional<Path> found;
    for (const auto& c : candidates) {
      std::error_code ec;
      if (fs::exists(c, ec)) {
        found = c;
        break;
      }
    }
    if (!found) return Result(std::unexpect, ArtifactError::ChecksumNotFound{sumType, file.string()});
    auto [content, longer] = readAtMost(*found, kChecksumFileLimit);
    const std::optional<std::string> expected = longer ? std::nullopt : CacheChecksum::parseRawChecksum(content);
    if (!expected) return Result(std::unexpect, ArtifactError::ChecksumFormatError{sumType, found->string()});
    // A file used in place is hashed every time and nothing is written beside it.
    const std::string computed =
        inPlace ? CacheChecksum::hexOfBytes(computeDigest(sumType, file, retry)) : persistedDigestUnder(root, sumType, file, retry);
    if (computed == *expected) return true;
    return Result(std::unexpect, ArtifactError::WrongChecksum{sumType, computed, *expected, file.string(), found->string()});
  }));
}

std::string FileCache::readAllBytes(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throwIo("cannot read", path, errno ? errno : ENOENT);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throwIo("cannot read", path, EIO);
  return bytes;
}

std::string FileCache::computeDigest(const std::string& sumType, const Path& file, const Retry&) {
  const CryptoLibrary& crypto = CryptoLibrary::get();
  EVP_MD* md = crypto.mdFetch(nullptr, sumType.c_str(), nullptr);
  if (!md) throw std::invalid_argument(sumType + " MessageDigest not available");
  std::unique_ptr<EVP_MD, decltype(crypto.mdFree)> mdGuard(md, crypto.mdFree);
  std::unique_ptr<EVP_MD_CTX, decltype(crypto.ctxFree)> ctx(crypto.ctxNew(), crypto.ctxFree);
  if (!ctx || crypto.digestInit(ctx.get(), md, nullptr) != 1) throw std::runtime_error("Cannot start a " + sumType + " digest");
  FileInputStream in(file);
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
  std::call_once(derived_->rootOnce, [this] { derived_->rootPrefix = cache::rootPrefix(f_->location); });
  return derived_->rootPrefix;
}

std::string FileCache::persistedDigestUnder(const std::string& root, const std::string& sumType, const Path& localFile,
                                            const Retry& retry) {
  if (!under(root, localFile)) return CacheChecksum::hexOfBytes(computeDigest(sumType, localFile, retry));
  const Path stored = Path(auxiliaryFile(localFile, sumType).string() + ".computed");
  std::ifstream in(stored, std::ios::binary);
  if (in) {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throwIo("cannot read", stored, EIO);
    return CacheChecksum::hexOfBytes(bytes);
  }
  std::error_code ec;
  if (fs::exists(stored, ec) || (ec && ec != std::errc::no_such_file_or_directory)) throwIo("cannot read", stored, EACCES);
  const std::string digest = computeDigest(sumType, localFile, retry);
  // Published by a move of a complete private file, so readers see all of it or nothing.
  std::string pattern = stored.string() + "XXXXXX.tmp";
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
