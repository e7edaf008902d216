// The FileCache record: equality, copies, derived values and the text form, and the shared
// record contract over one-field changes.
#include <gtest/gtest.h>

#include "pelorand/cache/download/thread_util.h"
#include "pelorand/cache/file/file_cache.h"
#include "pelorand/credentials/file_credentials.h"
#include "pelorand/os/never_destroyed.h"
#include "testing/record_contract.h"

namespace pelorand::cache {
namespace {

using namespace std::chrono_literals;

// Builds FileCache records from plain Fields values and checks equality, hashing, copies, derived
// values and the text form. The second half feeds the typed RecordContract suite through
// RecordSamples: one base record, plus variants that each start from the same base fields and
// alter one of them. Loggers, pools and other settings compare by identity, so both halves control
// which instances are shared between records, and the comparisons depend on that.
FileCache::Fields fields() {
  FileCache::Fields f;
  f.location = "/c";
  f.cachePolicies = {CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing};
  f.checksums = {std::string("SHA-1"), std::nullopt};
  f.logger = std::make_shared<NoOpCacheLogger>();
  // The static makes every call hand out the same pool, while the logger above is new each time.
  // Two records built from separate calls therefore differ in their logger alone.
  static auto pool = ThreadUtil::fixedThreadPool(1, "record-test");
  f.pool = pool;
  f.ttl = Duration::finite(24h);
  f.maxRedirections = 20;
  return f;
}

struct CountingSource final : credentials::Credentials {
  // Mutable because get() is const; the count shows when a record really reads its sources.
  mutable int calls = 0;
  std::vector<credentials::DirectCredentials> get() const override {
    ++calls;
    return {};
  }
  std::string toString() const override { return "CountingSource"; }
};

TEST(FileCacheRecord, EqualityFollowsTheFields) {
  const FileCache a(fields());
  const FileCache b(fields());
  EXPECT_NE(a, b);  // each has its own no-op logger
  auto logger = std::make_shared<NoOpCacheLogger>();
  // One common logger removes the only difference between the two records, so they must now be
  // equal and hash alike.
  EXPECT_EQ(a.withLogger(logger), b.withLogger(logger));
  EXPECT_EQ(a.withLogger(logger).hashCode(), b.withLogger(logger).hashCode());
  EXPECT_EQ(a, a.withLogger(a.logger()));
  EXPECT_NE(a.withLogger(logger), a.withLogger(logger).withTtl(Duration::finite(1h)));
  // The two credentials are separate allocations with the same contents, so this holds only if
  // they are compared by value and not by pointer.
  EXPECT_EQ(a.withLogger(logger).withCredentials({std::make_shared<credentials::DirectCredentials>("h", "u", "p")}),
            a.withLogger(logger).withCredentials({std::make_shared<credentials::DirectCredentials>("h", "u", "p")}));
}

TEST(FileCacheRecord, DerivedValues) {
  auto f = fields();
  f.checksums = {std::string("SHA-1"), std::nullopt, std::string("SHA-1"), std::string("MD5")};
  // The empty entry and the repeated name drop out and first-seen order stays: SHA-1, none, SHA-1,
  // MD5 gives SHA-1, MD5.
  EXPECT_EQ(FileCache(f).actualChecksums(), (std::vector<std::string>{"SHA-1", "MD5"}));
  auto source = std::make_shared<CountingSource>();
  const FileCache withSource = FileCache(fields()).withCredentials({source});
  // Copied before any read, so there is no result yet that the copy could take over.
  const FileCache copy = withSource.withLogger(std::make_shared<NoOpCacheLogger>());
  EXPECT_EQ(source->calls, 0);
  (void)withSource.allCredentials0();
  (void)withSource.allCredentials0();
  // Two calls but one read: the record keeps the result of the first.
  EXPECT_EQ(source->calls, 1);
  (void)copy.allCredentials0();
  // The copy reads the source for itself, which takes the count from 1 to 2.
  EXPECT_EQ(source->calls, 2);
  EXPECT_EQ(withSource.noCredentials().credentials().size(), 0u);
}

TEST(FileCacheRecord, TextForm) {
  const std::string text = FileCache(fields()).toString();
  EXPECT_TRUE(text.starts_with("FileCache(/c, List(LocalUpdateChanging, FetchMissing), List(Some(SHA-1), None), List(), "))
      << text;
  // The 24h time to live prints as 1 day. The three checks leave out the text of the logger, the
  // pool and the clock, which stand between the pinned parts.
  EXPECT_NE(text.find(", Some(1 day), false, true, false, Some(20), 5, None, None, 5, 1048576, List(), "), std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(", 10 milliseconds, 2.0, Sync)")) << text;
  const FileCache cache(fields());
  EXPECT_EQ(cache.productArity(), 21);
  // A null pointer here would mean the element is not a bool, so this must stop the test before
  // the next line dereferences it.
  ASSERT_NE(cache.productElement(8).get<bool>(), nullptr);
  EXPECT_EQ(*cache.productElement(8).get<bool>(), true);
  // Indices start at zero, so with 21 elements the last valid one is 20.
  EXPECT_THROW((void)cache.productElement(21), std::out_of_range);
}

}  // namespace
}  // namespace pelorand::cache

namespace testing_support {
using namespace pelorand::cache;
namespace {

// Settings objects compare by identity, so the samples share one of each; the credential
// sources are built anew each time, as they compare by value.
struct SharedSettings {
  std::shared_ptr<CacheLogger> logger = std::make_shared<NoOpCacheLogger>();
  std::shared_ptr<CacheLogger> otherLogger = std::make_shared<NoOpCacheLogger>();
  std::shared_ptr<pelorand::util::ThreadPool> pool = ThreadUtil::fixedThreadPool(1, "contract-a");
  std::shared_ptr<pelorand::util::ThreadPool> otherPool = ThreadUtil::fixedThreadPool(1, "contract-b");
  std::shared_ptr<const Clock> otherClock = std::make_shared<SystemClock>();
  std::shared_ptr<const HttpClientSettings> client = std::make_shared<HttpClientSettings>();
  std::shared_ptr<const HostnameVerifier> verifier =
      std::make_shared<const HostnameVerifier>([](const std::string&) { return true; });
};

const SharedSettings& shared() {
  // Built on the first call and the same object afterwards, so records made at different times
  // hold identical instances.
  static const pelorand::os::NeverDestroyed<SharedSettings> s;
  return *s;
}

FileCache::Fields baseFields() {
  using namespace std::chrono_literals;
  FileCache::Fields f;
  f.location = "/nonexistent/pelorand-samples/cache";
  f.cachePolicies = {CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing};
  f.checksums = {std::string("SHA-1"), std::nullopt};
  f.credentials = {std::make_shared<pelorand::credentials::DirectCredentials>("h", "u", "p"),
                   std::make_shared<pelorand::credentials::FileCredentials>("/nonexistent/credentials.properties")};
  f.logger = shared().logger;
  f.pool = shared().pool;
  f.ttl = Duration::finite(24h);
  f.maxRedirections = 20;
  f.clock = Clock::system();
  return f;
}

template <class Change>
FileCache withChange(Change change) {
  // Each change works on its own fresh fields, so no sample carries over the change of another.
  FileCache::Fields f = baseFields();
  change(f);
  return FileCache(std::move(f));
}

}  // namespace

template <>
struct RecordSamples<FileCache> {
  using F = FileCache::Fields;
  static FileCache base() { return FileCache(baseFields()); }
  // One sample per field but `sync`, which has one value only.
  static std::vector<FileCache> changed() {
    using namespace std::chrono_literals;
    // Each value must differ from what the base record holds, or the sample would equal the base.
    // The credentials sample alters just the password of the first entry, from p to q. A new field
    // in the record needs a sample of its own here.
    return {
        withChange([](F& f) { f.location = "/nonexistent/pelorand-samples/other"; }),
        withChange([](F& f) { f.cachePolicies = {CachePolicy::FetchMissing}; }),
        withChange([](F& f) { f.checksums = {std::string("SHA-256")}; }),
        withChange([](F& f) { f.credentials.front() = std::make_shared<pelorand::credentials::DirectCredentials>("h", "u", "q"); }),
        withChange([](F& f) { f.logger = shared().otherLogger; }),
        withChange([](F& f) { f.pool = shared().otherPool; }),
        withChange([](F& f) { f.ttl = std::nullopt; }),
        withChange([](F& f) { f.localArtifactsShouldBeCached = true; }),
        withChange([](F& f) { f.followHttpToHttpsRedirections = false; }),
        withChange([](F& f) { f.followHttpsToHttpRedirections = true; }),
        withChange([](F& f) { f.maxRedirections = 3; }),
        withChange([](F& f) { f.sslRetry = 2; }),
        withChange([](F& f) { f.sslSocketFactoryOpt = shared().client; }),
        withChange([](F& f) { f.hostnameVerifierOpt = shared().verifier; }),
        withChange([](F& f) { f.retry = 2; }),
        withChange([](F& f) { f.bufferSize = 4096; }),
        withChange([](F& f) { f.classLoaders = {"loader"}; }),
        withChange([](F& f) { f.clock = shared().otherClock; }),
        withChange([](F& f) { f.retryBackoffInitialDelay = 20ms; }),
        withChange([](F& f) { f.retryBackoffMultiplier = 1.5; }),
    };
  }
};

using CacheRecords = ::testing::Types<FileCache>;
INSTANTIATE_TYPED_TEST_SUITE_P(Cache, RecordContract, CacheRecords);

}  // namespace testing_support
