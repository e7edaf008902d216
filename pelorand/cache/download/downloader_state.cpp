// The per-artifact state machine: which policy step runs for a URL, the update check with
// its markers and time-to-live, and the remembered not-found answers.
#include "pelorand/cache/download/downloader.h"

#include "pelorand/cache/download/download_defaults.h"
#include "pelorand/paths/cache_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <type_traits>

namespace pelorand::cache {
namespace fs = std::filesystem;
namespace {

using Self = std::shared_ptr<const Downloader>;
using OutcomeTask = util::Task<Outcome>;
using BoolOutcome = std::expected<bool, ArtifactError>;
using BoolTask = util::Task<BoolOutcome>;

std::string masked(const std::string& url) { return core::Artifact::maskUserInfo(url); }

// Hands the logger the masked URL; a URL without any "@" has no user information, so it is
// its own masked text and is handed on as it is, without building a copy.
template <class Log>
void logMasked(const std::string& url, Log log) {
  if (url.find('@') == std::string::npos) {
    log(url);
  } else {
    log(masked(url));
  }
}

// Transfers and remote checks: blocking work for the download pool.
template <class T, class F>
util::Task<T> onPool(const Self& d, F f) {
  if (d->fields().pool != nullptr) return util::Task<T>::schedule(*d->fields().pool, std::move(f));
  return util::Task<T>::delay(std::move(f));
}

// A look at the local files (a few stat calls) runs on the run's own executor, in place when
// the lookup runs in place, rather than waiting for a turn on the download pool and hopping
// back: the pool is for what must be fetched, checked remotely or waited for.
template <class T, class F>
util::Task<T> local(F f) {
  return util::Task<T>::delay(std::move(f));
}

// With a download pool, everything but its jobs runs in place, where it becomes due: the
// steps after a transfer run on the pool thread that finished it rather than as jobs of
// their own. Without one, every step is the run's executor's, as before.
template <class T>
util::Task<T> hopOnce(const Self& d, util::Task<T> task) {
  return d->fields().pool != nullptr ? task.inPlace() : task;
}

bool usedInPlace(const Self& d, const std::string& url) {
  return url.starts_with("file:/") && !d->fields().localArtifactsShouldBeCached;
}

// One URL, its cache file and the bound on its body, shared by the steps that handle it
// rather than copied into each.
struct Target {
  std::string url;
  fs::path file;
  std::optional<std::int64_t> maxBytes;
};
using TargetPtr = std::shared_ptr<const Target>;

OutcomeTask checkFileExists(const Self& d, const TargetPtr& t) {
  return local<Outcome>([d, t]() -> Outcome {
    if (fs::exists(t->file)) {
      logMasked(t->url, [&d](const std::string& shown) { d->fields().logger->foundLocally(shown); });
      return {};
    }
    return std::unexpected(ArtifactError::notFound(t->file.string()));
  });
}

BoolTask shouldDownload(const Self& d, const TargetPtr& t, bool checkRemote) {
  // none: go on to the remote check; otherwise the answer.
  auto onDisk = local<std::optional<BoolOutcome>>([d, t, checkRemote]() -> std::optional<BoolOutcome> {
    if (auto e = d->errorFileCheck(t->file, t->url); !e) return BoolOutcome(std::unexpect, e.error());
    if (auto e = d->checkSideArtifact(); !e) return BoolOutcome(std::unexpect, e.error());
    if (!fs::exists(t->file)) return BoolOutcome(true);
    if (!d->checkNeededBlocking(t->file)) return BoolOutcome(false);
    if (!checkRemote) return BoolOutcome(true);
    return std::nullopt;
  });
  return onDisk.flatMap([d, t](const std::optional<BoolOutcome>& decided) -> BoolTask {
    if (decided) return BoolTask::point(*decided);
    return d->fields().allCredentials.flatMap([d, t](const std::vector<credentials::DirectCredentials>& creds) {
      return onPool<BoolOutcome>(d, [d, t, creds]() -> BoolOutcome {
        auto localTime = Downloader::fileLastModified(t->file);
        auto remoteTime = d->urlLastModified(t->url, localTime, *d->fields().logger, creds);
        if (!remoteTime) return std::unexpected(remoteTime.error());
        bool newer = !localTime || !*remoteTime || **remoteTime > *localTime;
        if (!newer) d->doTouchCheckFile(t->file, t->url, false);
        return newer;
      });
    });
  });
}

OutcomeTask remoteKeepErrors(const Self& d, const TargetPtr& t, bool keepHeaderChecksums, std::function<bool()> recheck) {
  return d->fields().allCredentials.flatMap(
      [d, t, keepHeaderChecksums, recheck](const std::vector<credentials::DirectCredentials>& creds) {
        return onPool<Outcome>(d, [d, t, keepHeaderChecksums, recheck, creds]() -> Outcome {
          Outcome outcome = d->remote(t->file, t->url, keepHeaderChecksums, recheck, creds, t->maxBytes);
          const fs::path err = Downloader::errFile(t->file);
          const auto* nf = outcome ? nullptr : outcome.error().as<ArtifactError::NotFound>();
          if (nf && nf->permanent == true) {
            auto ref = d->referenceFile();
            if (d->cacheErrors() || (ref && fs::exists(*ref))) {
              fs::create_directories(err.parent_path());
              FileOutputStream(err, FileOutputStream::Mode::Truncate).close();
            }
          } else {
            std::error_code ignored;
            fs::remove(err, ignored);
          }
          return outcome;
        });
      });
}

OutcomeTask updateStep(const Self& d, const TargetPtr& t, bool keepHeaderChecksums) {
  return shouldDownload(d, t, true).flatMap([d, t, keepHeaderChecksums](const BoolOutcome& r) {
    if (!r) return OutcomeTask::point(Outcome(std::unexpect, r.error()));
    if (!*r) return OutcomeTask::point(Outcome());
    return remoteKeepErrors(d, t, keepHeaderChecksums,
                            [d, t] { return !fs::exists(t->file) || d->checkNeededBlocking(t->file); });
  });
}

OutcomeTask policyStep(const Self& d, const TargetPtr& t, bool keep) {
  if (usedInPlace(d, t->url)) return checkFileExists(d, t);
  auto then = [](OutcomeTask first, std::function<OutcomeTask()> next) {
    return first.flatMap([next](const Outcome& o) { return o ? next() : OutcomeTask::point(o); });
  };
  const CachePolicy p = d->actualCachePolicy();
  if (p == CachePolicy::LocalOnly) return checkFileExists(d, t);
  if (p == CachePolicy::LocalUpdate || p == CachePolicy::LocalUpdateChanging) {
    return then(checkFileExists(d, t), [d, t, keep] { return updateStep(d, t, keep); });
  }
  if (p == CachePolicy::LocalOnlyIfValid) {
    return then(checkFileExists(d, t), [d, t] {
      return shouldDownload(d, t, false).map([t](const BoolOutcome& r) -> Outcome {
        if (!r) return std::unexpected(r.error());
        if (*r) return std::unexpected(ArtifactError(ArtifactError::FileTooOldOrNotFound{t->file.string()}));
        return {};
      });
    });
  }
  if (p == CachePolicy::Update || p == CachePolicy::UpdateChanging) return updateStep(d, t, keep);
  if (p == CachePolicy::FetchMissing) {
    auto side = local<Outcome>([d] { return d->checkSideArtifact(); });
    return then(side, [d, t, keep] {
      return checkFileExists(d, t).flatMap([d, t, keep](const Outcome& o) {
        if (o || !o.error().is<ArtifactError::NotFound>()) return OutcomeTask::point(o);
        return remoteKeepErrors(d, t, keep, [d, t] {
          if (!fs::exists(t->file)) return true;
          logMasked(t->url, [&d](const std::string& shown) { d->fields().logger->foundLocally(shown); });
          return false;
        });
      });
    });
  }
  return remoteKeepErrors(d, t, keep, [] { return true; });
}

// One URL's result, built once and shared by the steps that pass it on: a DownloadResult
// copies its path's component list, so it is copied only into the final result vector.
using SharedResult = std::shared_ptr<const DownloadResult>;

template <class R>
R resultAs(DownloadResult&& r) {
  if constexpr (std::is_same_v<R, SharedResult>) {
    return std::make_shared<const DownloadResult>(std::move(r));
  } else {
    return R(std::move(r));
  }
}

// The result of one URL, as a DownloadResult or as one shared by the steps after it.
template <class R = DownloadResult>
util::Task<R> downloadUrlOf(const Self& d, const std::string& url, bool keep) {
  const auto& f = d->fields();
  logMasked(url, [&f](const std::string& shown) { f.logger->checkingArtifact(shown, f.artifact); });
  fs::path file;
  try {
    file = d->localFile(url, f.artifact);
  } catch (const std::invalid_argument& e) {
    // A URL that maps to no cache path (a ".." in it, say) fails its own lookup.
    return util::Task<R>::point(resultAs<R>(DownloadResult{url, file, ArtifactError::downloadError(e.what())}));
  }
  // Besides the artifact's own URL, a downloader fetches only its checksum URLs.
  const auto maxBytes = url == f.artifact.url() ? f.maxBodyBytes : f.maxChecksumBytes;
  auto t = std::make_shared<const Target>(Target{url, std::move(file), maxBytes});
  if (f.artifact.changing() && !f.cachePolicy.acceptsChangingArtifacts()) {
    return util::Task<R>::point(
        resultAs<R>(DownloadResult{url, t->file, ArtifactError(ArtifactError::ForbiddenChangingArtifact{masked(url)})}));
  }
  return policyStep(d, t, keep).map([t](const Outcome& o) {
    return resultAs<R>(DownloadResult{t->url, t->file, o ? std::nullopt : std::optional<ArtifactError>(o.error())});
  });
}

}  // namespace

Downloader Downloader::apply(Fields fields) {
  fields.retryCount = DownloadDefaults::retryCount();
  fields.retryBackoffInitialDelay = DownloadDefaults::retryBackoffInitialDelay();
  fields.retryBackoffMultiplier = DownloadDefaults::retryBackoffMultiplier();
  return Downloader(std::move(fields));
}

fs::path Downloader::localFile(const std::string& url, const core::Artifact& artifact) const {
  std::optional<std::string> user;
  if (artifact.authentication()) user = artifact.authentication()->userOpt();
  auto r = paths::CachePath::localFile(url, f_.location.get(), user, f_.localArtifactsShouldBeCached);
  if (!r) throw std::invalid_argument(r.error().message());
  return std::move(*r);
}

std::optional<fs::path> Downloader::referenceFile() const {
  auto it = f_.artifact.extra().find("metadata");
  if (it == f_.artifact.extra().end()) return std::nullopt;
  return localFile(it->second.url(), it->second);
}

bool Downloader::checkNeededBlocking(const fs::path& file) const {
  if (!f_.ttl) return true;
  if (!f_.ttl->isFinite()) return false;
  auto last = lastCheck(file);
  if (!last) return true;
  return f_.clock() > *last + std::chrono::duration_cast<std::chrono::milliseconds>(f_.ttl->nanos()).count();
}

Outcome Downloader::errorFileCheck(const fs::path& file, const std::string& url) const {
  const fs::path err = errFile(file);
  auto ref = referenceFile();
  if (ref && fs::exists(*ref) && fs::exists(err)) return std::unexpected(ArtifactError::notFound(masked(url), true));
  if (cacheErrors_ && fs::exists(err)) {
    auto m = fileLastModified(err);
    if (!m) return {};
    if (f_.ttl && !f_.ttl->isFinite()) return std::unexpected(ArtifactError::notFound(masked(url)));
    std::int64_t ttlMs = f_.ttl ? std::chrono::duration_cast<std::chrono::milliseconds>(f_.ttl->nanos()).count() : 0;
    if (*m + ttlMs > f_.clock()) return std::unexpected(ArtifactError::notFound(masked(url)));
  }
  return {};
}

Outcome Downloader::checkSideArtifact() const {
  auto it = f_.artifact.extra().find("check");
  if (it == f_.artifact.extra().end()) return {};
  fs::path g = localFile(it->second.url(), it->second);
  if (fs::exists(g) || fs::exists(errFile(g))) return {};
  return std::unexpected(ArtifactError(ArtifactError::MissingOtherArtifactCheck{f_.artifact, it->second}));
}

util::Task<DownloadResult> Downloader::downloadUrl(const std::string& url, bool keepHeaderChecksums) const {
  auto d = std::make_shared<const Downloader>(*this);
  return hopOnce(d, downloadUrlOf(d, url, keepHeaderChecksums));
}

namespace {

util::Task<std::vector<DownloadResult>> downloadOf(const Self& d);

}  // namespace

util::Task<std::vector<DownloadResult>> Downloader::download() const& {
  auto d = std::make_shared<const Downloader>(*this);
  return hopOnce(d, downloadOf(d));
}

util::Task<std::vector<DownloadResult>> Downloader::download() && {
  auto d = std::make_shared<const Downloader>(std::move(*this));
  return hopOnce(d, downloadOf(d));
}

namespace {

util::Task<std::vector<DownloadResult>> downloadOf(const Self& d) {
  // The artifact's own result and each checksum's travel as shared results (none: nothing
  // for that type), so that none is copied before the final vector.
  using Part = util::Task<SharedResult>;
  return downloadUrlOf<SharedResult>(d, d->fields().artifact.url(), true).flatMap([d](const SharedResult& own) {
    const DownloadResult& r = *own;
    const auto& f = d->fields();
    std::vector<Part> parts;
    for (const auto& type : f.actualChecksums.get()) {
      auto declared = f.artifact.checksumUrls().find(type);
      const bool hasDeclared = declared != f.artifact.checksumUrls().end();
      if (r.errorOpt) {
        if (!hasDeclared) continue;
        parts.push_back(downloadUrlOf<SharedResult>(d, declared->second, false));
        continue;
      }
      std::string url = hasDeclared ? declared->second : f.artifact.url() + "." + paths::CachePath::keySuffix(type);
      std::optional<std::string> declaredUrl = hasDeclared ? std::optional(declared->second) : std::nullopt;
      std::string aux = paths::CachePath::auxiliaryFileText(r.file.native(), type);
      // fs::exists on the text, without making a path of it.
      auto probe = local<bool>([aux] {
        struct stat st {};
        if (::stat(aux.c_str(), &st) == 0) return true;
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throw fs::filesystem_error("status", aux, std::error_code(errno, std::generic_category()));
      });
      parts.push_back(probe.flatMap([d, url = std::move(url), aux = std::move(aux), declaredUrl = std::move(declaredUrl)](bool exists) {
        if (exists) return Part::point(std::make_shared<const DownloadResult>(DownloadResult{url, aux, std::nullopt}));
        if (!declaredUrl) return Part::point(nullptr);
        return downloadUrlOf<SharedResult>(d, *declaredUrl, false);
      }));
    }
    return Part::gather(std::move(parts)).map([own](const std::vector<SharedResult>& found) {
      std::vector<DownloadResult> all;
      all.reserve(1 + found.size());
      all.push_back(*own);
      for (const auto& x : found) {
        if (x) all.push_back(*x);
      }
      return all;
    });
  });
}

}  // namespace

}  // namespace pelorand::cache
