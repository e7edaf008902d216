/*
 * Builds the immutable cache record, hands its settings to the download engine, and gives it
 * equality, hash and text form. A factory fills the fields from the cache defaults, and the
 * constructor freezes them behind a shared pointer and computes the derived values from them.
 * Setters that change a field go through copyWith, which runs the constructor again, so derived
 * values cannot go stale. Read limits and the text flag live outside the fields and are carried
 * over separately. The record members all walk one field list, whose order also fixes the element
 * indices.
 */
#include "pelorand/cache/file/file_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

#include "pelorand/cache/file/cache_defaults.h"
#include "pelorand/credentials/file_credentials.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand::cache {
namespace {

// Skips the unnamed entries and keeps the first of each repeated name, so SHA-1, none, MD5, SHA-1
// gives SHA-1, MD5. The linear search keeps the order given, and costs little on lists this short.
std::vector<std::string> namedOnce(const std::vector<std::optional<std::string>>& checksums) {
  std::vector<std::string> out;
  for (const auto& c : checksums) {
    if (c && std::find(out.begin(), out.end(), *c) == out.end()) out.push_back(*c);
  }
  return out;
}

// Two null pointers are equal by the first test, and one null against a source is unequal. sameAs
// therefore runs only when both are set.
bool sameSource(const std::shared_ptr<const credentials::Credentials>& a,
                const std::shared_ptr<const credentials::Credentials>& b) {
  return a == b || (a && b && a->sameAs(*b));
}

// Null hashes to 0, in step with sameSource, which calls two nulls equal.
std::int32_t sourceHash(const std::shared_ptr<const credentials::Credentials>& c) { return c ? c->hashCode() : 0; }

std::int32_t identityHash(const void* p) {
  const auto v = reinterpret_cast<std::uintptr_t>(p);
  // Folds the upper half of the address into the lower, so that both count in the 32-bit result:
  // 0x100000002 gives 1 ^ 2 = 3.
  return static_cast<std::int32_t>(v ^ (v >> 32));
}

std::string identityText(const char* name, const void* p) {
  char buffer[32];
  // The cast matches the %llx format whatever the width of uintptr_t. At most 18 bytes are written
  // ("@", 16 digits, terminator), so the buffer never truncates.
  std::snprintf(buffer, sizeof buffer, "@%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return std::string(name) + buffer;
}

// The stream prints six significant digits and drops a zero fraction: 2.0 comes out as "2" and
// gets its ".0" back, while 1.5 stays as it is. The "e" and "n" in the search keep exponents,
// "inf" and "nan" from getting a suffix. Close values can share one text, so it is for display,
// not comparison.
std::string doubleText(double v) {
  std::ostringstream out;
  out << v;
  std::string s = out.str();
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::optional<std::int64_t> bound(std::optional<std::size_t> limit) {
  if (!limit) return std::nullopt;
  // Capped before the cast, since a size above the signed maximum would otherwise turn negative.
  return static_cast<std::int64_t>(std::min<std::size_t>(*limit, std::numeric_limits<std::int64_t>::max()));
}

// The download engine's state machine for one artifact and policy.
class EngineStep final : public DownloadStep {
 public:
  // Copies the settings of one lookup into the downloader's fields. Credentials are passed as a
  // delayed task, so their sources are not read while the fields are being filled. The task
  // captures a copy of the cache, and copies share the derived values, so lookups of the same
  // record share one credentials read.
  util::Task<std::vector<DownloadResult>> download(const FileCache& cache, const core::Artifact& artifact,
                                                   CachePolicy policy) const override {
    const auto& f = cache.fields();
    // Every field named here, so that no default (a finished task, a logger) is made only
    // to be replaced.
    Downloader::Fields d{
        .artifact = artifact,
        .cachePolicy = policy,
        .location = SharedValue<std::filesystem::path>(cache.sharedLocation()),
        .actualChecksums = SharedValue<std::vector<std::string>>(cache.sharedActualChecksums()),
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
        .maxBodyBytes = bound(cache.maxBodyBytes()),
        .maxChecksumBytes = bound(cache.readLimits().checksum),
    };
    // An absent option and an option holding a null pointer both leave the downloader's own client
    // settings in place.
    if (f.sslSocketFactoryOpt && *f.sslSocketFactoryOpt) d.client = **f.sslSocketFactoryOpt;
    return Downloader::apply(std::move(d)).download();
  }
};

}  // namespace

std::shared_ptr<const DownloadStep> FileCache::defaultDownloadStep() {
  // One step serves every cache built without its own, which works because EngineStep has no
  // state. The function-local static makes the first call safe against concurrent ones.
  static const os::NeverDestroyed<std::shared_ptr<const DownloadStep>> step(std::make_shared<EngineStep>());
  return *step;
}

FileCache::FileCache(Fields fields, std::shared_ptr<const DownloadStep> step)
    : step_(std::move(step)) {
  // Replaced before the fields become const, because EngineStep calls millis() on the clock
  // without a null check.
  if (!fields.clock) fields.clock = Clock::system();
  f_ = std::make_shared<const Fields>(std::move(fields));
  // Reads from f_, since the parameter was moved from on the line above. A new Derived starts with
  // its credentials and root prefix unread, so a record with another location or other sources
  // never sees the old values.
  derived_ = std::make_shared<Derived>(namedOnce(f_->checksums),
                                       Retry(f_->retry, f_->retryBackoffInitialDelay, f_->retryBackoffMultiplier));
}

std::expected<FileCache, SettingError> FileCache::apply() {
  auto location = CacheDefaults::location();
  if (!location) return std::unexpected(location.error());
  return apply(*location);
}

// Fields not set here keep the initialisers in the struct, such as following HTTP to HTTPS
// redirections but not the reverse. The location is taken as given, and only the credentials step
// can fail.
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
  // Both counts start from the same default but are separate fields: withRetry changes this one
  // and leaves sslRetry alone.
  f.retry = CacheDefaults::retryCount();
  f.bufferSize = CacheDefaults::bufferSize;
  f.clock = Clock::system();
  f.retryBackoffInitialDelay = CacheDefaults::retryBackoffInitialDelay();
  f.retryBackoffMultiplier = CacheDefaults::retryBackoffMultiplier();
  return FileCache(std::move(f));
}

std::expected<FileCache, SettingError> FileCache::defaultCache() {
  static const os::NeverDestroyed<util::Lazy<FileCache>> cell;
  return cell->tryGet([]() -> std::expected<FileCache, SettingError> {
    // apply() reads the credential defaults even though they are dropped two lines below, so an
    // error in those settings also fails the default cache.
    auto built = apply();
    if (!built) return built;
    return built->noCredentials();
  });
}

// Joins the entries of all sources in list order, with duplicates kept. The result is held in the
// shared Derived, so plain copies of this record reuse it, while a copy made by a field setter
// reads the sources again.
std::vector<credentials::DirectCredentials> FileCache::allCredentials0() const {
  return derived_->allCredentials.get([this] {
    std::vector<credentials::DirectCredentials> all;
    // Sources must not be null here, although equality and hash accept null.
    for (const auto& source : f_->credentials) {
      auto entries = source->get();
      all.insert(all.end(), entries.begin(), entries.end());
    }
    return all;
  });
}

// Defines a setter that copies all fields, replaces one and rebuilds the record, leaving the
// original untouched. A Type with a comma outside parentheses would be split into two macro
// arguments, so such a type needs an alias, as CredentialsList has.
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

FileCache FileCache::withDownloadStep(std::shared_ptr<const DownloadStep> step) const {
  FileCache copy(*f_, std::move(step));
  // The constructor knows only the fields and the step, so both settings outside them must be
  // copied by hand. Without this the copy would fall back to the default limits and lose its text
  // flag.
  copy.limits_ = limits_;
  copy.readsText_ = readsText_;
  return copy;
}

// The common end of the field setters: keeps the step, limits and text flag, and lets the
// constructor derive the rest anew. Any new member outside Fields has to be carried over here and
// in withDownloadStep.
FileCache FileCache::copyWith(Fields fields) const {
  FileCache copy(std::move(fields), step_);
  copy.limits_ = limits_;
  copy.readsText_ = readsText_;
  return copy;
}

FileCache FileCache::withReadLimits(ReadLimits limits) const {
  // A plain copy shares the fields and derived values, so credentials already read stay read. That
  // is sound because nothing in Derived depends on the limits.
  FileCache copy = *this;
  copy.limits_ = limits;
  return copy;
}

FileCache FileCache::textReader() const {
  FileCache copy = *this;
  // The download step receives this copy as its cache argument and sees the flag through
  // maxBodyBytes().
  copy.readsText_ = true;
  return copy;
}

std::optional<std::size_t> FileCache::maxBodyBytes() const noexcept {
  if (!readsText_) return std::nullopt;
  return limits_.text;
}

// ---- Record glue ----

namespace {

namespace record = util::record;

// An optional object held for its behaviour: by identity, shown by its role alone.
template <class T>
std::int32_t optionalIdentityHash(const std::optional<std::shared_ptr<T>>& o) {
  // An absent option and an option holding null both hash to 0, a collision that a hash may have.
  return o ? identityHash(o->get()) : 0;
}

// The 21 fields in order. Settings objects (logger, pool, clock, client settings, host name
// verifier) compare by identity; credential sources of the two known kinds by value. The
// download step and the values derived from the fields (checksum list, retry, credentials
// read, root prefix) and the read limits take no part.
constexpr auto fileCacheShape() {
  using util::hashing::ofString;
  // The order must follow Fields, since it decides the hash and the index of each element:
  // location is 0 and sync is 20. A field left out here would be ignored by equality, hash and
  // text alike.
  return record::shape(
      "FileCache",
      PELORAND_FIELD(location)
          .hash([](const std::filesystem::path& p) { return ofString(p.string()); })
          .text([](const std::filesystem::path& p) { return p.string(); }),
      PELORAND_FIELD(cachePolicies), PELORAND_FIELD(checksums),
      PELORAND_FIELD(credentials)
          .equal([](const CredentialsList& a, const CredentialsList& b) {
            // The form with both ends compares lengths too, so a shorter list is unequal instead
            // of being read past its end.
            return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameSource);
          })
          .hash([](const CredentialsList& cs) {
            // Order counts here as it does in the comparison above, and equal lists hash alike
            // because sourceHash follows sameSource.
            util::hashing::Ordered h;
            for (const auto& c : cs) h.add(sourceHash(c));
            return h.result();
          })
          .text([](const CredentialsList& cs) {
            return util::text::listOf(cs, [](const auto& c) { return c->toString(); });
          }),
      PELORAND_FIELD(logger)
          .hash([](const std::shared_ptr<CacheLogger>& l) { return identityHash(l.get()); })
          .text([](const std::shared_ptr<CacheLogger>& l) { return identityText("CacheLogger", l.get()); }),
      PELORAND_FIELD(pool)
          .hash([](const std::shared_ptr<util::ThreadPool>& p) { return identityHash(p.get()); })
          .text([](const std::shared_ptr<util::ThreadPool>& p) {
            return p ? "ThreadPool(" + p->namePrefix() + ")" : std::string("null");
          }),
      PELORAND_FIELD(ttl), PELORAND_FIELD(localArtifactsShouldBeCached), PELORAND_FIELD(followHttpToHttpsRedirections),
      PELORAND_FIELD(followHttpsToHttpRedirections), PELORAND_FIELD(maxRedirections), PELORAND_FIELD(sslRetry),
      PELORAND_FIELD(sslSocketFactoryOpt)
          .hash([](const auto& o) { return optionalIdentityHash(o); })
          .text([](const auto& o) { return std::string(o ? "Some(SslSocketFactory)" : "None"); }),
      PELORAND_FIELD(hostnameVerifierOpt)
          .hash([](const auto& o) { return optionalIdentityHash(o); })
          .text([](const auto& o) { return std::string(o ? "Some(HostnameVerifier)" : "None"); }),
      PELORAND_FIELD(retry), PELORAND_FIELD(bufferSize), PELORAND_FIELD(classLoaders),
      PELORAND_FIELD(clock)
          .hash([](const std::shared_ptr<const Clock>& c) { return identityHash(c.get()); })
          .text([](const std::shared_ptr<const Clock>& c) { return c ? c->toString() : std::string("null"); }),
      PELORAND_FIELD(retryBackoffInitialDelay)
          .hash([](std::chrono::nanoseconds d) {
            const std::int64_t n = d.count();
            // Folds 64 bits into 32. The default of 10 ms is 10,000,000 ns, which fits the lower
            // half and hashes to itself.
            return static_cast<std::int32_t>(n ^ (n >> 32));
          })
          .text([](std::chrono::nanoseconds d) { return Duration::finite(d).toString(); }),
      PELORAND_FIELD(retryBackoffMultiplier)
          .hash([](double v) {
            std::uint64_t bits;
            // Copies the bit pattern, since reading a double through an integer pointer is
            // undefined. For 2.0 the bits are 0x4000000000000000, which fold to 0x40000000.
            std::memcpy(&bits, &v, sizeof bits);
            return static_cast<std::int32_t>(bits ^ (bits >> 32));
          })
          .text([](double v) { return doubleText(v); }),
      // Stateless: every cache's is the same.
      PELORAND_FIELD(sync)
          .hash([](const util::Sync&) { return ofString("Sync"); })
          .text([](const util::Sync&) { return std::string("Sync"); }));
}

}  // namespace

bool operator==(const FileCache& a, const FileCache& b) { return record::equal(fileCacheShape(), *a.f_, *b.f_); }
std::int32_t FileCache::hashCode() const { return record::hash(fileCacheShape(), *f_); }
std::string FileCache::toString() const { return record::text(fileCacheShape(), *f_); }
// Taken from the type of the shape alone, so no record is needed.
int FileCache::productArity() noexcept { return decltype(fileCacheShape())::kArity; }
record::Element FileCache::productElement(int i) const { return record::element(fileCacheShape(), *f_, i); }
std::string FileCache::productPrefix() const { return record::prefix(fileCacheShape(), *f_); }

}  // namespace pelorand::cache
