// The per-artifact state machine: which policy step runs for a URL, the update check with
// its markers and time-to-live, and the remembered not-found answers.
#include "pelorand/cache/download/downloader.h"

#include "pelorand/cache/download/download_defaults.h"
#include "pelorand/paths/cache_path.h"

#include <algorithm>
#include <cctype>

namespace pelorand::cache {
namespace fs = std::filesystem;
namespace {

using Self = std::shared_ptr<const Downloader>;
using OutcomeTask = util::Task<Outcome>;
using BoolOutcome = std::expected<bool, ArtifactError>;
using BoolTask = util::Task<BoolOutcome>;

std::string masked(const std::string& url) { return core::Artifact::maskUserInfo(url); }

template <class T, class F>
util::Task<T> onPool(const Self& d, F f) {
  if (d->fields().pool != nullptr) return util::Task<T>::schedule(*d->fields().pool, std::move(f));
  return util::Task<T>::delay(std::move(f));
}

// A file used in place costs a stat to look at, so those looks run on the run's own
// executor rather than waiting for a turn on the download pool and hopping back.
bool usedInPlace(const Self& d, const std::string& url) {
  return url.starts_with("file:/") && !d->fields().localArtifactsShouldBeCached;
}

OutcomeTask checkFileExists(const Self& d, const fs::path& file, const std::string& url, bool onLocal = false) {
  auto check = [d, file, url]() -> Outcome {
    if (fs::exists(file)) {
      d->fields().logger->foundLocally(masked(url));
      return {};
    }
    return std::unexpected(ArtifactError::notFound(file.string()));
  };
  if (onLocal) return OutcomeTask::delay(std::move(check));
  return onPool<Outcome>(d, std::move(check));
}

BoolTask shouldDownload(const Self& d, const fs::path& file, const std::string& url, bool checkRemote) {
  // none: go on to the remote check; otherwise the answer.
  auto local = onPool<std::optional<BoolOutcome>>(d, [d, file, url, checkRemote]() -> std::optional<BoolOutcome> {
    if (auto e = d->errorFileCheck(file, url); !e) return BoolOutcome(std::unexpect, e.error());
    if (auto e = d->checkSideArtifact(); !e) return BoolOutcome(std::unexpect, e.error());
    if (!fs::exists(file)) return BoolOutcome(true);
    if (!d->checkNeededBlocking(file)) return BoolOutcome(false);
    if (!checkRemote) return BoolOutcome(true);
    return std::nullopt;
  });
  return local.flatMap([d, file, url](const std::optional<BoolOutcome>& decided) -> BoolTask {
    if (decided) return BoolTask::point(*decided);
    return d->fields().allCredentials.flatMap([d, file, url](const std::vector<credentials::DirectCredentials>& creds) {
      return onPool<BoolOutcome>(d, [d, file, url, creds]() -> BoolOutcome {
        auto localTime = Downloader::fileLastModified(file);
        auto remoteTime = d->urlLastModified(url, localTime, *d->fields().logger, creds);
        if (!remoteTime) return std::unexpected(remoteTime.error());
        bool newer = !localTime || !*remoteTime || **remoteTime > *localTime;
        if (!newer) d->doTouchCheckFile(file, url, false);
        return newer;
      });
    });
  });
}

OutcomeTask remoteKeepErrors(const Self& d, const fs::path& file, const std::string& url, bool keepHeaderChecksums,
                             std::function<bool()> recheck) {
  return d->fields().allCredentials.flatMap(
      [d, file, url, keepHeaderChecksums, recheck](const std::vector<credentials::DirectCredentials>& creds) {
        return onPool<Outcome>(d, [d, file, url, keepHeaderChecksums, recheck, creds]() -> Outcome {
          Outcome outcome = d->remote(file, url, keepHeaderChecksums, recheck, creds);
          const fs::path err = Downloader::errFile(file);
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

OutcomeTask updateStep(const Self& d, const fs::path& file, const std::string& url, bool keepHeaderChecksums) {
  return shouldDownload(d, file, url, true).flatMap([d, file, url, keepHeaderChecksums](const BoolOutcome& r) {
    if (!r) return OutcomeTask::point(Outcome(std::unexpect, r.error()));
    if (!*r) return OutcomeTask::point(Outcome());
    return remoteKeepErrors(d, file, url, keepHeaderChecksums,
                            [d, file] { return !fs::exists(file) || d->checkNeededBlocking(file); });
  });
}

OutcomeTask policyStep(const Self& d, const std::string& url, const fs::path& file, bool keep) {
  if (usedInPlace(d, url)) return checkFileExists(d, file, url, true);
  auto then = [](OutcomeTask first, std::function<OutcomeTask()> next) {
    return first.flatMap([next](const Outcome& o) { return o ? next() : OutcomeTask::point(o); });
  };
  const CachePolicy p = d->actualCachePolicy();
  if (p == CachePolicy::LocalOnly) return checkFileExists(d, file, url);
  if (p == CachePolicy::LocalUpdate || p == CachePolicy::LocalUpdateChanging) {
    return then(checkFileExists(d, file, url), [d, file, url, keep] { return updateStep(d, file, url, keep); });
  }
  if (p == CachePolicy::LocalOnlyIfValid) {
    return then(checkFileExists(d, file, url), [d, file, url] {
      return shouldDownload(d, file, url, false).map([file](const BoolOutcome& r) -> Outcome {
        if (!r) return std::unexpected(r.error());
        if (*r) return std::unexpected(ArtifactError(ArtifactError::FileTooOldOrNotFound{file.string()}));
        return {};
      });
    });
  }
  if (p == CachePolicy::Update || p == CachePolicy::UpdateChanging) return updateStep(d, file, url, keep);
  if (p == CachePolicy::FetchMissing) {
    auto side = onPool<Outcome>(d, [d] { return d->checkSideArtifact(); });
    return then(side, [d, file, url, keep] {
      return checkFileExists(d, file, url).flatMap([d, file, url, keep](const Outcome& o) {
        if (o || !o.error().is<ArtifactError::NotFound>()) return OutcomeTask::point(o);
        return remoteKeepErrors(d, file, url, keep, [d, file, url] {
          if (!fs::exists(file)) return true;
          d->fields().logger->foundLocally(masked(url));
          return false;
        });
      });
    });
  }
  return remoteKeepErrors(d, file, url, keep, [] { return true; });
}

std::string checksumSuffix(const std::string& type) {
  std::string out;
  for (char c : type) {
    if (c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

util::Task<DownloadResult> downloadUrlOf(const Self& d, const std::string& url, bool keep) {
  const auto& f = d->fields();
  f.logger->checkingArtifact(masked(url), f.artifact);
  fs::path file;
  try {
    file = d->localFile(url, f.artifact);
  } catch (const std::invalid_argument& e) {
    // A URL that maps to no cache path (a ".." in it, say) fails its own lookup.
    return util::Task<DownloadResult>::point(DownloadResult{url, file, ArtifactError::downloadError(e.what())});
  }
  if (f.artifact.changing() && !f.cachePolicy.acceptsChangingArtifacts()) {
    return util::Task<DownloadResult>::point(
        DownloadResult{url, file, ArtifactError(ArtifactError::ForbiddenChangingArtifact{masked(url)})});
  }
  return policyStep(d, url, file, keep).map([url, file](const Outcome& o) {
    return DownloadResult{url, file, o ? std::nullopt : std::optional<ArtifactError>(o.error())};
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
  auto r = paths::CachePath::localFile(url, f_.location, user, f_.localArtifactsShouldBeCached);
  if (!r) throw std::invalid_argument(r.error().message());
  return *r;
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
  return downloadUrlOf(std::make_shared<const Downloader>(*this), url, keepHeaderChecksums);
}

util::Task<std::vector<DownloadResult>> Downloader::download() const {
  Self d = std::make_shared<const Downloader>(*this);
  return downloadUrlOf(d, f_.artifact.url(), true).flatMap([d](const DownloadResult& r) {
    const auto& f = d->fields();
    std::vector<util::Task<std::optional<DownloadResult>>> parts;
    for (const auto& type : f.actualChecksums) {
      auto declared = f.artifact.checksumUrls().find(type);
      const bool hasDeclared = declared != f.artifact.checksumUrls().end();
      if (r.errorOpt) {
        if (!hasDeclared) continue;
        parts.push_back(downloadUrlOf(d, declared->second, false).map([](const DownloadResult& x) {
          return std::optional<DownloadResult>(x);
        }));
        continue;
      }
      std::string url = hasDeclared ? declared->second : f.artifact.url() + "." + checksumSuffix(type);
      std::optional<std::string> declaredUrl = hasDeclared ? std::optional(declared->second) : std::nullopt;
      fs::path aux = paths::CachePath::auxiliaryFile(r.file, type);
      auto exists = [aux] { return fs::exists(aux); };
      auto probe = usedInPlace(d, r.url) ? util::Task<bool>::delay(exists) : onPool<bool>(d, exists);
      parts.push_back(probe.flatMap([d, url, aux, declaredUrl](bool exists) {
        using T = util::Task<std::optional<DownloadResult>>;
        if (exists) return T::point(DownloadResult{url, aux, std::nullopt});
        if (!declaredUrl) return T::point(std::nullopt);
        return downloadUrlOf(d, *declaredUrl, false).map([](const DownloadResult& x) {
          return std::optional<DownloadResult>(x);
        });
      }));
    }
    return util::Task<std::optional<DownloadResult>>::gather(std::move(parts))
        .map([r](const std::vector<std::optional<DownloadResult>>& found) {
          std::vector<DownloadResult> all{r};
          for (const auto& x : found) {
            if (x) all.push_back(*x);
          }
          return all;
        });
  });
}

}  // namespace pelorand::cache
