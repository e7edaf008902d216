#include "pelorand/cache/file/file_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "pelorand/cache/file/cache_defaults.h"
#include "pelorand/credentials/file_credentials.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand::cache {
namespace {

std::vector<std::string> namedOnce(const std::vector<std::optional<std::string>>& checksums) {
  std::vector<std::string> out;
  for (const auto& c : checksums) {
    if (c && std::find(out.begin(), out.end(), *c) == out.end()) out.push_back(*c);
  }
  return out;
}

bool sameSource(const std::shared_ptr<const credentials::Credentials>& a,
                const std::shared_ptr<const credentials::Credentials>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (auto* da = dynamic_cast<const credentials::DirectCredentials*>(a.get())) {
    auto* db = dynamic_cast<const credentials::DirectCredentials*>(b.get());
    return db && *da == *db;
  }
  if (auto* fa = dynamic_cast<const credentials::FileCredentials*>(a.get())) {
    auto* fb = dynamic_cast<const credentials::FileCredentials*>(b.get());
    return fb && *fa == *fb;
  }
  return false;
}

std::int32_t sourceHash(const std::shared_ptr<const credentials::Credentials>& c) {
  if (auto* d = dynamic_cast<const credentials::DirectCredentials*>(c.get())) return d->hashCode();
  if (auto* f = dynamic_cast<const credentials::FileCredentials*>(c.get())) return f->hashCode();
  return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(c.get()));
}

std::int32_t identityHash(const void* p) {
  const auto v = reinterpret_cast<std::uintptr_t>(p);
  return static_cast<std::int32_t>(v ^ (v >> 32));
}

std::string identityText(const char* name, const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "@%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return std::string(name) + buffer;
}

std::string doubleText(double v) {
  std::ostringstream out;
  out << v;
  std::string s = out.str();
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// The download engine's state machine for one artifact and policy.
class EngineStep final : public DownloadStep {
 public:
  util::Task<std::vector<DownloadResult>> download(const FileCache& cache, const core::Artifact& artifact,
                                                   CachePolicy policy) const override {
    const auto& f = cache.fields();
    // Every field named here, so that no default (a finished task, a logger) is made only
    // to be replaced.
    Downloader::Fields d{
        .artifact = artifact,
        .cachePolicy = policy,
        .location = f.location,
        .actualChecksums = cache.actualChecksums(),
        .allCredentials =
            util::Task<std::vector<credentials::DirectCredentials>>::delay([cache] { return cache.allCredentials0(); }),
        .logger = f.logger,
        .pool = f.pool.get(),
        .ttl = f.ttl,
        .localArtifactsShouldBeCached = f.localArtifactsShouldBeCached,
        .followHttpToHttpsRedirections = f.followHttpToHttpsRedirections,
        .followHttpsToHttpRedirections = f.followHttpsToHttpRedirections,
        .maxRedirections = f.maxRedirections,
        .sslRetry = f.sslRetry,
        .bufferSize = f.bufferSize,
        // The cache's fields outlive these: the credentials task above holds the cache.
        .clock = [clock = f.clock.get()] { return clock->millis(); },
    };
    if (f.sslSocketFactoryOpt && *f.sslSocketFactoryOpt) d.client = **f.sslSocketFactoryOpt;
    return Downloader::apply(std::move(d)).download();
  }
};

}  // namespace

std::shared_ptr<const DownloadStep> FileCache::defaultDownloadStep() {
  // Never destroyed: work still running on pool threads may read it while the process exits.
  static const std::shared_ptr<const DownloadStep>& step =
      *new std::shared_ptr<const DownloadStep>(std::make_shared<EngineStep>());
  return step;
}

FileCache::FileCache(Fields fields, std::shared_ptr<const DownloadStep> step)
    : step_(std::move(step)) {
  if (!fields.clock) fields.clock = Clock::system();
  f_ = std::make_shared<const Fields>(std::move(fields));
  derived_ = std::make_shared<Derived>(namedOnce(f_->checksums),
                                       Retry(f_->retry, f_->retryBackoffInitialDelay, f_->retryBackoffMultiplier));
}

std::expected<FileCache, SettingError> FileCache::apply() {
  auto location = CacheDefaults::location();
  if (!location) return std::unexpected(location.error());
  return apply(*location);
}

std::expected<FileCache, SettingError> FileCache::apply(std::filesystem::path location) {
  Fields f;
  f.location = std::move(location);
  f.cachePolicies = CacheDefaults::cachePolicies();
  f.checksums = CacheDefaults::checksums();
  auto creds = CacheDefaults::credentials();
  if (!creds) return std::unexpected(creds.error());
  f.credentials = *creds;
  f.logger = std::make_shared<NoOpCacheLogger>();
  f.pool = CacheDefaults::pool();
  f.ttl = CacheDefaults::ttl();
  f.maxRedirections = CacheDefaults::maxRedirections();
  f.sslRetry = CacheDefaults::retryCount();
  f.retry = CacheDefaults::retryCount();
  f.bufferSize = CacheDefaults::bufferSize;
  f.clock = Clock::system();
  f.retryBackoffInitialDelay = CacheDefaults::retryBackoffInitialDelay();
  f.retryBackoffMultiplier = CacheDefaults::retryBackoffMultiplier();
  return FileCache(std::move(f));
}

std::expected<FileCache, SettingError> FileCache::defaultCache() {
  static const util::Lazy<FileCache>& cell = *new util::Lazy<FileCache>();
  return cell.tryGet([]() -> std::expected<FileCache, SettingError> {
    auto built = apply();
    if (!built) return built;
    return built->noCredentials();
  });
}

std::vector<credentials::DirectCredentials> FileCache::allCredentials0() const {
  return derived_->allCredentials.get([this] {
    std::vector<credentials::DirectCredentials> all;
    for (const auto& source : f_->credentials) {
      auto entries = source->get();
      all.insert(all.end(), entries.begin(), entries.end());
    }
    return all;
  });
}

#define PELORAND_FILE_CACHE_WITH(Name, field, Type)        \
  FileCache FileCache::Name(Type value) const {            \
    Fields f = *f_;                                        \
    f.field = std::move(value);                            \
    return copyWith(std::move(f));                         \
  }
PELORAND_FILE_CACHE_WITH(withCredentials, credentials, CredentialsList)
PELORAND_FILE_CACHE_WITH(withLogger, logger, std::shared_ptr<CacheLogger>)
PELORAND_FILE_CACHE_WITH(withLocation, location, std::filesystem::path)
PELORAND_FILE_CACHE_WITH(withCachePolicies, cachePolicies, std::vector<CachePolicy>)
PELORAND_FILE_CACHE_WITH(withChecksums, checksums, std::vector<std::optional<std::string>>)
PELORAND_FILE_CACHE_WITH(withTtl, ttl, std::optional<Duration>)
PELORAND_FILE_CACHE_WITH(withRetry, retry, std::int32_t)
PELORAND_FILE_CACHE_WITH(withPool, pool, std::shared_ptr<util::ThreadPool>)
PELORAND_FILE_CACHE_WITH(withLocalArtifactsShouldBeCached, localArtifactsShouldBeCached, bool)
#undef PELORAND_FILE_CACHE_WITH

FileCache FileCache::withDownloadStep(std::shared_ptr<const DownloadStep> step) const { return FileCache(*f_, std::move(step)); }

bool operator==(const FileCache& a, const FileCache& b) {
  const auto& x = *a.f_;
  const auto& y = *b.f_;
  if (x.credentials.size() != y.credentials.size()) return false;
  for (std::size_t i = 0; i < x.credentials.size(); ++i) {
    if (!sameSource(x.credentials[i], y.credentials[i])) return false;
  }
  return x.location == y.location && x.cachePolicies == y.cachePolicies && x.checksums == y.checksums &&
         x.logger == y.logger && x.pool == y.pool && x.ttl == y.ttl &&
         x.localArtifactsShouldBeCached == y.localArtifactsShouldBeCached &&
         x.followHttpToHttpsRedirections == y.followHttpToHttpsRedirections &&
         x.followHttpsToHttpRedirections == y.followHttpsToHttpRedirections && x.maxRedirections == y.maxRedirections &&
         x.sslRetry == y.sslRetry && x.sslSocketFactoryOpt == y.sslSocketFactoryOpt &&
         x.hostnameVerifierOpt == y.hostnameVerifierOpt && x.retry == y.retry && x.bufferSize == y.bufferSize &&
         x.classLoaders == y.classLoaders && x.clock == y.clock &&
         x.retryBackoffInitialDelay == y.retryBackoffInitialDelay &&
         x.retryBackoffMultiplier == y.retryBackoffMultiplier && x.sync == y.sync;
}

std::int32_t FileCache::hashCode() const {
  using namespace util::hashing;
  Ordered policies, checksums, creds, loaders;
  for (auto p : f_->cachePolicies) policies.add(p.hashCode());
  for (const auto& c : f_->checksums) checksums.add(c ? ofString(*c) : 0);
  for (const auto& c : f_->credentials) creds.add(sourceHash(c));
  for (const auto& l : f_->classLoaders) loaders.add(ofString(l));
  const std::int64_t delay = f_->retryBackoffInitialDelay.count();
  std::uint64_t bits;
  std::memcpy(&bits, &f_->retryBackoffMultiplier, sizeof bits);
  return Record("FileCache")
      .addString(f_->location.string())
      .add(policies.result())
      .add(checksums.result())
      .add(creds.result())
      .add(identityHash(f_->logger.get()))
      .add(identityHash(f_->pool.get()))
      .add(f_->ttl ? f_->ttl->hashCode() : 0)
      .addBool(f_->localArtifactsShouldBeCached)
      .addBool(f_->followHttpToHttpsRedirections)
      .addBool(f_->followHttpsToHttpRedirections)
      .add(f_->maxRedirections.value_or(0))
      .add(f_->sslRetry)
      .add(f_->sslSocketFactoryOpt ? identityHash(f_->sslSocketFactoryOpt->get()) : 0)
      .add(f_->hostnameVerifierOpt ? identityHash(f_->hostnameVerifierOpt->get()) : 0)
      .add(f_->retry)
      .add(f_->bufferSize)
      .add(loaders.result())
      .add(identityHash(f_->clock.get()))
      .add(static_cast<std::int32_t>(delay ^ (delay >> 32)))
      .add(static_cast<std::int32_t>(bits ^ (bits >> 32)))
      .add(ofString("Sync"))
      .result();
}

std::string FileCache::toString() const {
  using util::text::show;
  std::vector<std::string> credTexts;
  for (const auto& c : f_->credentials) credTexts.push_back(c->toString());
  std::vector<std::string> policyTexts;
  for (auto p : f_->cachePolicies) policyTexts.push_back(p.toString());
  const std::string pool = f_->pool ? "ThreadPool(" + f_->pool->namePrefix() + ")" : "null";
  return util::text::framed(
      "FileCache",
      {f_->location.string(), util::text::framed("List", policyTexts), show(f_->checksums),
       util::text::framed("List", credTexts), identityText("CacheLogger", f_->logger.get()), pool,
       f_->ttl ? "Some(" + f_->ttl->toString() + ")" : "None", show(f_->localArtifactsShouldBeCached),
       show(f_->followHttpToHttpsRedirections), show(f_->followHttpsToHttpRedirections), show(f_->maxRedirections),
       std::to_string(f_->sslRetry), f_->sslSocketFactoryOpt ? "Some(SslSocketFactory)" : "None",
       f_->hostnameVerifierOpt ? "Some(HostnameVerifier)" : "None", std::to_string(f_->retry),
       std::to_string(f_->bufferSize), show(f_->classLoaders), f_->clock ? f_->clock->toString() : "null",
       Duration::finite(f_->retryBackoffInitialDelay).toString(), doubleText(f_->retryBackoffMultiplier), "Sync"});
}

std::any FileCache::productElement(int i) const {
  switch (i) {
    case 0: return f_->location;
    case 1: return f_->cachePolicies;
    case 2: return f_->checksums;
    case 3: return f_->credentials;
    case 4: return f_->logger;
    case 5: return f_->pool;
    case 6: return f_->ttl;
    case 7: return f_->localArtifactsShouldBeCached;
    case 8: return f_->followHttpToHttpsRedirections;
    case 9: return f_->followHttpsToHttpRedirections;
    case 10: return f_->maxRedirections;
    case 11: return f_->sslRetry;
    case 12: return f_->sslSocketFactoryOpt;
    case 13: return f_->hostnameVerifierOpt;
    case 14: return f_->retry;
    case 15: return f_->bufferSize;
    case 16: return f_->classLoaders;
    case 17: return f_->clock;
    case 18: return f_->retryBackoffInitialDelay;
    case 19: return f_->retryBackoffMultiplier;
    case 20: return f_->sync;
    default: throw std::out_of_range(std::to_string(i));
  }
}

}  // namespace pelorand::cache
