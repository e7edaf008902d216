// Downloader: the per-artifact download state machine and its blocking half. The blocking
// steps transfer one URL into the cache under the URL lock, the lock file and the retry
// policy; wait for a transfer another thread or process runs; read and record the dates a
// freshness check compares. The state machine decides from the policy, markers, time-to-live
// and remembered errors whether a cached file is used, checked or fetched.
//
// Resume is guarded: the strong ETag (else Last-Modified) of the response that starts a
// partial file is kept in its "part-validator" companion and sent as If-Range when the
// transfer resumes, so a changed file comes back whole; without one, a transfer starts over,
// and a failed one leaves no partial file behind.
#pragma once

#include "pelorand/cache/base/artifact_error.h"
#include "pelorand/cache/download/cache_locks.h"
#include "pelorand/cache/base/cache_logger.h"
#include "pelorand/cache/base/cache_policy.h"
#include "pelorand/cache/download/connection_builder.h"
#include "pelorand/cache/base/duration.h"
#include "pelorand/cache/download/retry.h"
#include "pelorand/cache/download/streams.h"
#include "pelorand/core/artifact.h"
#include "pelorand/credentials/direct_credentials.h"
#include "pelorand/util/async/executor.h"
#include "pelorand/util/async/task.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

namespace pelorand::cache {

// The outcome of one URL: its file in the cache and the error, if any.
struct DownloadResult {
  std::string url;
  std::filesystem::path file;
  std::optional<ArtifactError> errorOpt;
  friend bool operator==(const DownloadResult&, const DownloadResult&) = default;
  std::string toString() const;
};

// Success, or the error of one URL.
using Outcome = std::expected<void, ArtifactError>;

// A value a downloader only reads, behind a shared pointer: a downloader made for each
// lookup from a longer-lived record (the file cache's) shares that record's value instead of
// copying it. Made from a plain value, it holds its own copy.
template <class T>
class SharedValue {
 public:
  SharedValue() = default;
  SharedValue(T value) : p_(std::make_shared<const T>(std::move(value))) {}  // NOLINT(google-explicit-constructor)
  explicit SharedValue(std::shared_ptr<const T> p) : p_(std::move(p)) {}
  const T& get() const {
    static const T empty{};
    return p_ ? *p_ : empty;
  }
  operator const T&() const { return get(); }  // NOLINT(google-explicit-constructor)
  friend bool operator==(const SharedValue& a, const SharedValue& b) { return a.get() == b.get(); }

 private:
  std::shared_ptr<const T> p_;
};

class Downloader {
 public:
  using Clock = std::function<std::int64_t()>;  // ms since the epoch
  using CredentialsTask = util::Task<std::vector<credentials::DirectCredentials>>;

  struct Fields {
    core::Artifact artifact;
    CachePolicy cachePolicy = CachePolicy::FetchMissing;
    SharedValue<std::filesystem::path> location = {};
    SharedValue<std::vector<std::string>> actualChecksums = {};
    CredentialsTask allCredentials = CredentialsTask::point({});
    std::shared_ptr<CacheLogger> logger = std::make_shared<NoOpCacheLogger>();
    util::Executor* pool = nullptr;
    // Absent: check every time; not finite: never check again.
    std::optional<Duration> ttl = std::nullopt;
    bool localArtifactsShouldBeCached = false;
    bool followHttpToHttpsRedirections = true;
    bool followHttpsToHttpRedirections = false;
    std::optional<std::int32_t> maxRedirections = 20;
    std::int32_t sslRetry = 3;
    std::int32_t bufferSize = 1048576;
    Clock clock = systemClock();
    std::int32_t retryCount = 5;
    std::chrono::nanoseconds retryBackoffInitialDelay = std::chrono::milliseconds(10);
    double retryBackoffMultiplier = 2.0;
    // The HTTP client's settings (the stall limit; a test CA).
    HttpClientSettings client = {};
    // The pause of a poll of a transfer somebody else runs; none: the thread sleeps (tests
    // record the pauses instead).
    Retry::Sleeper pollSleep = nullptr;
    // The most bytes, after decoding, that the body of the artifact's own URL and of each of
    // its checksum URLs may hold; none: no bound (jars and archives have none).
    std::optional<std::int64_t> maxBodyBytes = std::nullopt;
    std::optional<std::int64_t> maxChecksumBytes = std::nullopt;
  };

  explicit Downloader(Fields fields);
  // The record with the process's retry settings (DownloadDefaults) in place of the given ones.
  static Downloader apply(Fields fields);

  const Fields& fields() const { return f_; }
  const Retry& retry() const { return retry_; }
  bool cacheErrors() const { return cacheErrors_; }
  CachePolicy actualCachePolicy() const { return actualCachePolicy_; }

  static Clock systemClock();

  // --- process-wide operations ---

  // The checksum types read from "X-Checksum-" response headers.
  static std::span<const std::string_view> checksumHeader();

  // Runs work under the URL lock, or ifLocked while another thread holds the URL, passes
  // repeated under `retry` while nothing is known yet; every non-fatal failure becomes a
  // download error "Caught <type> (<message>) while downloading <url>".
  static Outcome downloading(const std::string& url, const Retry& retry, const std::function<Outcome()>& work,
                             const std::function<std::optional<Outcome>()>& ifLocked);
  // A malformed-URL failure whose message starts with "unknown protocol: ": the failure and
  // its message; none for anything else.
  static std::optional<std::pair<std::exception_ptr, std::string>> unknownProtocol(const std::exception_ptr& e);
  // The failure as a download error for `url` (or thrown under the throw-exceptions switch).
  static ArtifactError downloadErrorOf(const std::exception_ptr& e, const std::string& url);
  // A file-system failure met while looking up `url` (a file name too long for the disk, a
  // folder that cannot be made) as that URL's download error "Cannot use <path> for <url>:
  // <reason>" (thrown under the throw-exceptions switch); none for any other failure.
  static std::optional<ArtifactError> fileSystemErrorOf(const std::exception_ptr& e, const std::string& url);

  // A HEAD request's length: present only for a 2xx answer without content encoding.
  [[nodiscard]] static std::expected<std::optional<std::int64_t>, ArtifactError> contentLength(
      const std::string& url, const std::optional<core::Authentication>& authentication, bool followHttpToHttps,
      bool followHttpsToHttp, const std::vector<credentials::DirectCredentials>& credentials, CacheLogger& logger,
      std::optional<std::int32_t> maxRedirections, const HttpClientSettings& client = {});

  // Copies the stream, reporting the running count from `alreadyDownloaded`. A buffer size
  // below 1 is an argument error.
  static void readFullyTo(InputStream& in, OutputStream& out, CacheLogger& logger, const std::string& url,
                          std::int64_t alreadyDownloaded, std::int32_t bufferSize);

  // --- blocking steps (on a pool thread) ---

  // Transfers url into file under the locks, unless recheck says it is no longer needed, or
  // waits for another holder. A body that passes `maxBytes` once decoded stops the transfer
  // with BodyTooLarge (a download error, not retried) and leaves no partial file.
  Outcome remote(const std::filesystem::path& file, const std::string& url, bool keepHeaderChecksums,
                 const std::function<bool()>& recheck,
                 const std::vector<credentials::DirectCredentials>& credentials,
                 std::optional<std::int64_t> maxBytes = std::nullopt) const;
  // One transfer into the partial file, then into place; both locks are held. Its steps, in
  // order: the status (every status through one mapping to its outcome), the body (resumed,
  // decoded, bounded), the validator, the side files, the move into place.
  Outcome doDownload(const std::filesystem::path& file, const std::string& url, bool keepHeaderChecksums,
                     const std::vector<credentials::DirectCredentials>& credentials,
                     const std::filesystem::path& partialFile,
                     std::optional<std::int64_t> maxBytes = std::nullopt) const;
  // One poll of a transfer run by somebody else; `pause` is slept when the file is missing.
  // A waiter polls with the same 20 ms pause all along, so it sees the end of a long
  // transfer as soon as it comes.
  std::optional<Outcome> checkDownload(const std::filesystem::path& file, const std::string& url,
                                       const std::vector<credentials::DirectCredentials>& credentials,
                                       const std::filesystem::path& partialFile,
                                       std::chrono::milliseconds pause = std::chrono::milliseconds(20)) const;
  [[nodiscard]] std::expected<std::optional<std::int64_t>, ArtifactError> urlLastModified(
      const std::string& url, std::optional<std::int64_t> currentLastModified, CacheLogger& logger,
      const std::vector<credentials::DirectCredentials>& credentials) const;
  static std::optional<std::int64_t> fileLastModified(const std::filesystem::path& file);
  static std::optional<std::int64_t> lastCheck(const std::filesystem::path& file);
  void doTouchCheckFile(const std::filesystem::path& file, const std::string& url, bool updateLinks) const;

  // "." + name + ".checked" and "." + name + ".error" beside the file.
  static std::filesystem::path ttlFile(const std::filesystem::path& file);
  static std::filesystem::path errFile(const std::filesystem::path& file);

  // --- the state machine ---

  // The artifact's result first, then one per checksum type obtained. A record that goes
  // away anyway moves into the Task instead of being copied. With a download pool, the looks
  // at the local files and the steps that pass results on run in place, where each becomes
  // due; only the transfers and remote checks go to the pool, so a download hops to it once.
  util::Task<std::vector<DownloadResult>> download() const&;
  util::Task<std::vector<DownloadResult>> download() &&;
  // The URL's result; an invalid URL throws here, at the call.
  util::Task<DownloadResult> downloadUrl(const std::string& url, bool keepHeaderChecksums) const;

  // The update check's building blocks, on the calling thread.
  bool checkNeededBlocking(const std::filesystem::path& file) const;
  Outcome errorFileCheck(const std::filesystem::path& file, const std::string& url) const;
  Outcome checkSideArtifact() const;
  // The cache file of a URL under this record's settings; an invalid URL throws.
  std::filesystem::path localFile(const std::string& url, const core::Artifact& artifact) const;
  // The cache file of the "metadata" extra artifact, when there is one.
  std::optional<std::filesystem::path> referenceFile() const;

 private:
  Fields f_;
  Retry retry_;
  bool cacheErrors_;
  CachePolicy actualCachePolicy_;
};

}  // namespace pelorand::cache
