// The FileCache record: equality, copies, derived values and the text form.
#include <gtest/gtest.h>

#include "pelorand/cache/file/file_cache.h"
#include "pelorand/cache/download/thread_util.h"

namespace pelorand::cache {
namespace {

using namespace std::chrono_literals;

FileCache::Fields fields() {
  FileCache::Fields f;
  f.location = "/c";
  f.cachePolicies = {CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing};
  f.checksums = {std::string("SHA-1"), std::nullopt};
  f.logger = std::make_shared<NoOpCacheLogger>();
  static auto pool = ThreadUtil::fixedThreadPool(1, "record-test");
  f.pool = pool;
  f.ttl = Duration::finite(24h);
  f.maxRedirections = 20;
  return f;
}

struct CountingSource final : credentials::Credentials {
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
  EXPECT_EQ(a.withLogger(logger), b.withLogger(logger));
  EXPECT_EQ(a.withLogger(logger).hashCode(), b.withLogger(logger).hashCode());
  EXPECT_EQ(a, a.withLogger(a.logger()));
  EXPECT_NE(a.withLogger(logger), a.withLogger(logger).withTtl(Duration::finite(1h)));
  EXPECT_EQ(a.withLogger(logger).withCredentials({std::make_shared<credentials::DirectCredentials>("h", "u", "p")}),
            a.withLogger(logger).withCredentials({std::make_shared<credentials::DirectCredentials>("h", "u", "p")}));
}

TEST(FileCacheRecord, DerivedValues) {
  auto f = fields();
  f.checksums = {std::string("SHA-1"), std::nullopt, std::string("SHA-1"), std::string("MD5")};
  EXPECT_EQ(FileCache(f).actualChecksums(), (std::vector<std::string>{"SHA-1", "MD5"}));
  auto source = std::make_shared<CountingSource>();
  const FileCache withSource = FileCache(fields()).withCredentials({source});
  const FileCache copy = withSource.withLogger(std::make_shared<NoOpCacheLogger>());
  EXPECT_EQ(source->calls, 0);
  (void)withSource.allCredentials0();
  (void)withSource.allCredentials0();
  EXPECT_EQ(source->calls, 1);
  (void)copy.allCredentials0();
  EXPECT_EQ(source->calls, 2);
  EXPECT_EQ(withSource.noCredentials().credentials().size(), 0u);
}

TEST(FileCacheRecord, TextForm) {
  const std::string text = FileCache(fields()).toString();
  EXPECT_TRUE(text.starts_with("FileCache(/c, List(LocalUpdateChanging, FetchMissing), List(Some(SHA-1), None), List(), "))
      << text;
  EXPECT_NE(text.find(", Some(1 day), false, true, false, Some(20), 5, None, None, 5, 1048576, List(), "), std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(", 10 milliseconds, 2.0, Sync)")) << text;
  EXPECT_EQ(FileCache(fields()).productArity(), 21);
  EXPECT_EQ(std::any_cast<bool>(FileCache(fields()).productElement(8)), true);
  EXPECT_THROW((void)FileCache(fields()).productElement(21), std::out_of_range);
}

}  // namespace
}  // namespace pelorand::cache
