// FileCache: the artifact cache as callers see it — an immutable record of settings (root,
// cache policies, trusted checksums, credentials, logger, pool, transfer settings) on which
// lookups run. `file` gives the verified local file of an artifact: the policies are tried
// in order, each hands the artifact to the download engine, then a checksum is chosen and
// compared, and a corrupt file under the root is deleted and fetched again. `fetchs` gives
// one text reader per policy for repositories.
//
//   auto cache = FileCache::apply().value().withLogger(logger);
//   auto file = cache.file(core::Artifact::apply(url)).run().unsafeRun(*cache.pool());
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelorand/cache/base/artifact_error.h"
#include "pelorand/cache/file/cache_env.h"
#include "pelorand/cache/base/cache_logger.h"
#include "pelorand/cache/base/cache_policy.h"
#include "pelorand/cache/download/clock.h"
#include "pelorand/cache/download/connection.h"
#include "pelorand/cache/download/downloader.h"
#include "pelorand/cache/base/duration.h"
#include "pelorand/cache/download/retry.h"
#include "pelorand/core/artifact.h"
#include "pelorand/paths/cache_path.h"
#include "pelorand/util/async/either_t.h"
#include "pelorand/util/async/sync.h"
#include "pelorand/util/async/thread_pool.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/text/text_bound.h"

namespace pelorand::cache {

class FileCache;
// The canonical form of a cache root with one trailing "/".
std::string rootPrefix(const std::filesystem::path& location);

// The step that fetches one artifact and its checksum URLs under one policy: the download
// engine's state machine. Its results list the artifact's own URL first.
class DownloadStep {
 public:
  virtual ~DownloadStep() = default;
  virtual util::Task<std::vector<DownloadResult>> download(const FileCache& cache, const core::Artifact& artifact,
                                                           CachePolicy policy) const = 0;
};

// Checks a server's host name; none is ever given by the factory (verification stays on).
using HostnameVerifier = std::function<bool(const std::string& host)>;

class FileCache {
 public:
  // The 21 fields in order (equality, hash, text form, field view).
  struct Fields {
    std::filesystem::path location;
    std::vector<CachePolicy> cachePolicies;
    std::vector<std::optional<std::string>> checksums;
    CredentialsList credentials;
    std::shared_ptr<CacheLogger> logger;
    std::shared_ptr<util::ThreadPool> pool;
    std::optional<Duration> ttl;
    bool localArtifactsShouldBeCached = false;
    bool followHttpToHttpsRedirections = true;
    bool followHttpsToHttpRedirections = false;
    std::optional<std::int32_t> maxRedirections;
    std::int32_t sslRetry = 5;
    std::optional<std::shared_ptr<const HttpClientSettings>> sslSocketFactoryOpt;
    std::optional<std::shared_ptr<const HostnameVerifier>> hostnameVerifierOpt;
    std::int32_t retry = 5;
    std::int32_t bufferSize = 1048576;
    std::vector<std::string> classLoaders;
    std::shared_ptr<const Clock> clock;
    std::chrono::nanoseconds retryBackoffInitialDelay{std::chrono::milliseconds(10)};
    double retryBackoffMultiplier = 2.0;
    util::Sync sync;
  };

  explicit FileCache(Fields fields, std::shared_ptr<const DownloadStep> step = defaultDownloadStep());

  // Every field from the cache defaults; a new no-op logger; the system clock.
  [[nodiscard]] static std::expected<FileCache, SettingError> apply();
  [[nodiscard]] static std::expected<FileCache, SettingError> apply(std::filesystem::path location);
  // The shared default cache without credentials, built once per process.
  [[nodiscard]] static std::expected<FileCache, SettingError> defaultCache();
  // The download engine's step.
  static std::shared_ptr<const DownloadStep> defaultDownloadStep();

  const Fields& fields() const noexcept { return *f_; }
  const std::filesystem::path& location() const noexcept { return f_->location; }
  const std::vector<CachePolicy>& cachePolicies() const noexcept { return f_->cachePolicies; }
  const std::vector<std::optional<std::string>>& checksums() const noexcept { return f_->checksums; }
  const CredentialsList& credentials() const noexcept { return f_->credentials; }
  const std::shared_ptr<CacheLogger>& logger() const noexcept { return f_->logger; }
  const std::shared_ptr<CacheLogger>& loggerOpt() const noexcept { return f_->logger; }
  const std::shared_ptr<util::ThreadPool>& pool() const noexcept { return f_->pool; }
  const std::shared_ptr<util::ThreadPool>& ec() const noexcept { return f_->pool; }
  const std::optional<Duration>& ttl() const noexcept { return f_->ttl; }
  bool localArtifactsShouldBeCached() const noexcept { return f_->localArtifactsShouldBeCached; }
  std::int32_t retry() const noexcept { return f_->retry; }
  const std::shared_ptr<const Clock>& clock() const noexcept { return f_->clock; }

  // Checksum types to fetch: the named entries of `checksums`, each once, in order.
  const std::vector<std::string>& actualChecksums() const noexcept { return derived_->actualChecksums; }
  // The same two, sharing this record's ownership, for the downloader made for each lookup.
  std::shared_ptr<const std::filesystem::path> sharedLocation() const noexcept { return {f_, &f_->location}; }
  std::shared_ptr<const std::vector<std::string>> sharedActualChecksums() const noexcept {
    return {derived_, &derived_->actualChecksums};
  }
  const std::vector<std::optional<std::string>>& checksums0() const noexcept { return f_->checksums; }
  const Retry& retry0() const noexcept { return derived_->retry0; }
  // Every source's entries, read at the first lookup of this record and kept.
  std::vector<credentials::DirectCredentials> allCredentials0() const;

  FileCache withCredentials(CredentialsList credentials) const;
  FileCache withLogger(std::shared_ptr<CacheLogger> logger) const;
  FileCache noCredentials() const { return withCredentials({}); }
  FileCache withLocation(std::filesystem::path location) const;
  FileCache withCachePolicies(std::vector<CachePolicy> policies) const;
  FileCache withChecksums(std::vector<std::optional<std::string>> checksums) const;
  FileCache withTtl(std::optional<Duration> ttl) const;
  FileCache withRetry(std::int32_t retry) const;
  FileCache withPool(std::shared_ptr<util::ThreadPool> pool) const;
  FileCache withLocalArtifactsShouldBeCached(bool cached) const;
  FileCache withDownloadStep(std::shared_ptr<const DownloadStep> step) const;

  // How much a text that the fetch functions read whole may hold (a POM, a metadata file, a
  // listing: its transfer stops, and the read of its cache file is refused, past it), and how
  // much a checksum file may. Not part of the record; lower limits let tests show a refusal
  // without big files.
  struct ReadLimits {
    std::size_t text = util::kMaxTextBytes;
    std::size_t checksum = std::size_t{1} << 20;
    friend bool operator==(const ReadLimits&, const ReadLimits&) = default;
  };
  const ReadLimits& readLimits() const noexcept { return limits_; }
  FileCache withReadLimits(ReadLimits limits) const;
  // The bound on the body of a lookup's own URL: the text limit in the lookups of the fetch
  // functions; none in those of `file`, since artifacts (jars, archives) keep no size bound.
  std::optional<std::size_t> maxBodyBytes() const noexcept;

  // --- Lookup ---
  using Lookup = util::EitherT<ArtifactError, std::filesystem::path>;
  Lookup file(const core::Artifact& artifact) const { return file(artifact, f_->retry); }
  Lookup file(const core::Artifact& artifact, std::int32_t retry) const;
  [[nodiscard]] std::expected<std::filesystem::path, paths::LocalFileError> localFile(
      const std::string& url, const std::optional<std::string>& userOpt) const;
  Lookup filePerPolicy(const core::Artifact& artifact, CachePolicy policy, std::int32_t retry) const;
  Lookup filePerPolicy0(const core::Artifact& artifact, CachePolicy policy, std::int32_t retry) const;
  util::Task<std::vector<DownloadResult>> download(const core::Artifact& artifact, CachePolicy policy) const;
  util::EitherT<ArtifactError, bool> validateChecksum(const core::Artifact& artifact, const std::string& sumType) const;
  // The same with the artifact's cache file already known.
  util::EitherT<ArtifactError, bool> validateChecksum(const core::Artifact& artifact, const std::string& sumType,
                                                      const std::filesystem::path& local) const;

  // --- Text fetch ---
  using Fetch = std::function<util::EitherT<std::string, std::string>(const core::Artifact&)>;
  std::vector<Fetch> fetchs() const;
  util::EitherT<std::string, std::string> fetchPerPolicy(const core::Artifact& artifact, CachePolicy policy) const;

  // --- Files beside a cache file ---
  [[nodiscard]] static std::expected<std::filesystem::path, paths::LocalFileError> localFile0(
      const std::string& url, const std::filesystem::path& location, const std::optional<std::string>& userOpt,
      bool localArtifactsShouldBeCached) {
    return paths::CachePath::localFile(url, location, userOpt, localArtifactsShouldBeCached);
  }
  static std::string auxiliaryFilePrefix(const std::filesystem::path& file) {
    return paths::CachePath::auxiliaryFilePrefix(file);
  }
  static std::filesystem::path auxiliaryFile(const std::filesystem::path& file, std::string_view key) {
    return paths::CachePath::auxiliaryFile(file, key);
  }
  static void clearAuxiliaryFiles(const std::filesystem::path& file) { paths::CachePath::clearAuxiliaryFiles(file); }

  // The digest bytes of a file, by algorithm name ("SHA-1", "SHA-256", "MD5").
  static std::string computeDigest(const std::string& sumType, const std::filesystem::path& file, const Retry& retry);
  // The digest as a base-16 number; under the root it is stored beside the file and read
  // back on later calls instead of hashing the file again.
  static std::string persistedDigest(const std::filesystem::path& location, const std::string& sumType,
                                     const std::filesystem::path& localFile, const Retry& retry);
  // The content of a regular file (a link to one followed), opened without blocking so that
  // a FIFO cannot hold the open. Throws, naming the path, when the file cannot be read, is
  // no regular file, or holds more than `limit` bytes (refused before it is held).
  static std::string readAllBytes(const std::filesystem::path& path, std::size_t limit = util::kMaxTextBytes);
  // The content of a regular file of at most `limit` bytes, in one open; none when the path
  // opens as no such file or its read fails (the caller then looks at the path the general way).
  static std::optional<std::string> readRegularFile(const std::filesystem::path& path,
                                                    std::size_t limit = util::kMaxTextBytes);
  // As `persistedDigest`, with the root already in canonical form with its trailing "/".
  static std::string persistedDigestUnder(const std::string& rootPrefix, const std::string& sumType,
                                          const std::filesystem::path& localFile, const Retry& retry);
  // The record's root in canonical form with one trailing "/", computed once.
  const std::string& rootPrefix() const;

  // The record members, from the one field list in file_cache.cpp.
  friend bool operator==(const FileCache& a, const FileCache& b);
  std::int32_t hashCode() const;
  std::string toString() const;
  static int productArity() noexcept;
  // Throws util::record::IndexOutOfBounds outside 0..20.
  util::record::Element productElement(int i) const;
  std::string productPrefix() const;

 private:
  struct Derived {
    Derived(std::vector<std::string> sums, Retry retry) : actualChecksums(std::move(sums)), retry0(std::move(retry)) {}
    std::vector<std::string> actualChecksums;
    Retry retry0;
    util::Lazy<std::vector<credentials::DirectCredentials>> allCredentials;
    util::Lazy<std::string> rootPrefix;
  };
  FileCache copyWith(Fields fields) const;
  // This record for the lookups of the fetch functions, whose bodies are texts.
  FileCache textReader() const;
  // Whether a URL names a local file used in place, outside the cache's own files.
  bool usedInPlace(const std::string& url) const;
  Lookup afterChecksumFailure(const core::Artifact& artifact, CachePolicy policy, std::int32_t retry,
                              const ArtifactError& error) const;
  // What comparing the artifact's file with its checksum needs (shared by the comparison's
  // steps), and that comparison giving the file itself.
  std::shared_ptr<const void> comparison(const core::Artifact& artifact, const std::string& sumType,
                                         std::filesystem::path local) const;
  Lookup validatedFile(const core::Artifact& artifact, const std::string& sumType, const std::filesystem::path& local) const;

  // Shared, so that the many copies a lookup's steps capture cost a count, not the fields.
  std::shared_ptr<const Fields> f_;
  std::shared_ptr<const DownloadStep> step_;
  std::shared_ptr<Derived> derived_;
  ReadLimits limits_;
  bool readsText_ = false;
};

}  // namespace pelorand::cache
