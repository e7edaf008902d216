/*
 * Checks the property rules as plain functions first, then the values that are kept for the life
 * of a process. The rule tests pass texts in directly and touch no process state. The once-only
 * tests set variables and properties, read a default, change the settings and read again, so each
 * needs a process in which nothing has been read yet. Credentials tests hand in standInStore
 * before their first read, because a list once computed is not computed again.
 */
#include "pelorand/cache/file/cache_defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "pelorand/util/props/system_properties.h"
#include "testing/fresh_process.h"
#include "testing/temp_dir.h"

namespace pelorand::cache {
namespace {

using namespace std::chrono_literals;
using Opt = std::optional<std::string>;

// A stand-in for the configuration store's reader, which sits above the cache: a file
// holding "{" does not parse, any other gives one entry for the host it holds.
std::expected<std::vector<credentials::DirectCredentials>, SettingError> standInStore(const std::filesystem::path& file) {
  // The whole file content becomes the host, so a test picks the entry, or the failure, by what it
  // writes.
  const std::string text = testing_support::readFile(file);
  if (text == "{") return std::unexpected(SettingError{"Error parsing config DB " + file.string()});
  std::vector<credentials::DirectCredentials> entries;
  entries.emplace_back(credentials::DirectCredentials::Fields{.host = text});
  return entries;
}

TEST(CacheDefaultsRules, Properties) {
  struct IntCase {
    Opt value;
    std::int32_t retry, count;
  };
  // Zero is a valid number of retries but not of threads, so "0" gives 0 and 6. "2147483648" is
  // one more than a 32-bit int holds and falls back to the defaults, as do blanks and a fraction,
  // while a plus sign is accepted.
  const IntCase ints[] = {
      {"0", 0, 6},   {"-1", 5, 6},       {"abc", 5, 6},         {" 3", 5, 6}, {"", 5, 6},
      {"12", 12, 12}, {"x", 5, 6},       {"+7", 7, 7},          {"2147483648", 5, 6},
      {std::nullopt, 5, 6}, {"3.0", 5, 6},
  };
  for (const auto& c : ints) {
    EXPECT_EQ(CacheDefaults::retryCountFrom(c.value), c.retry) << c.value.value_or("-");
    EXPECT_EQ(CacheDefaults::concurrentDownloadCountFrom(c.value), c.count) << c.value.value_or("-");
  }
  struct DelayCase {
    Opt value;
    std::chrono::nanoseconds delay;
  };
  // A unit is required except for zero: "100" falls back to 10 ms, "0" does not. A negative delay
  // passes through unchanged, and "Inf" falls back because the result must be a finite time.
  const DelayCase delays[] = {
      {"100ms", 100ms}, {"0", 0ns}, {"-5s", -5s}, {"Inf", 10ms}, {"100", 10ms}, {std::nullopt, 10ms},
  };
  for (const auto& c : delays) {
    EXPECT_EQ(CacheDefaults::retryBackoffInitialDelayFrom(c.value), c.delay) << c.value.value_or("-");
  }
  struct MultiplierCase {
    Opt value;
    double multiplier;
  };
  // Only numbers above zero are taken, infinity included; NaN, zero and negatives give 2.0. Unlike
  // the integer rules, this one accepts blanks around the number.
  const MultiplierCase multipliers[] = {
      {"1.5", 1.5}, {"0", 2.0}, {"-2", 2.0}, {"NaN", 2.0}, {" 3e0 ", 3.0}, {"Infinity", INFINITY}, {"x", 2.0},
  };
  for (const auto& c : multipliers) {
    EXPECT_EQ(CacheDefaults::retryBackoffMultiplierFrom(c.value), c.multiplier) << c.value.value_or("-");
  }
  // The first argument wins when it is a valid count, zero included; otherwise the second is
  // tried, then 20. A negative value counts as invalid in both places.
  EXPECT_EQ(CacheDefaults::maxRedirectionsFrom("abc", "5"), 5);
  EXPECT_EQ(CacheDefaults::maxRedirectionsFrom("0", "5"), 0);
  EXPECT_EQ(CacheDefaults::maxRedirectionsFrom("-1", "-1"), 20);
  EXPECT_EQ(CacheDefaults::maxRedirectionsFrom(std::nullopt, std::nullopt), 20);
}

TEST(CacheDefaultsRules, Checksums) {
  EXPECT_EQ(CacheDefaults::checksums(), (std::vector<std::optional<std::string>>{"SHA-1", std::nullopt}));
}

// Defaults are read once per process: each case runs in a fresh process of its own.
TEST(CacheDefaultsOnce, LaterChangesHaveNoEffect) {
  // The outer process returns here; the rest runs in the child, where no default has been computed
  // yet.
  if (testing_support::runInFreshProcess()) return;
  using util::SystemProperties;
  SystemProperties::set("pelorand.exception-retry", "3");
  SystemProperties::set("pelorand.parallel-download-count", "2");
  ::setenv("PELORAND_CACHE", "/tmp/somewhere", 1);
  ::setenv("PELORAND_TTL", "5s", 1);
  // This first read fixes the value; the later change to "4" must not show.
  EXPECT_EQ(CacheDefaults::retryCount(), 3);
  EXPECT_EQ(CacheDefaults::ttl(), Duration::finite(5s));
  SystemProperties::set("pelorand.exception-retry", "4");
  ::setenv("PELORAND_TTL", "6s", 1);
  EXPECT_EQ(CacheDefaults::ttl(), Duration::finite(5s));
  ::setenv("PELORAND_TTL", "7s", 1);
  auto pool = CacheDefaults::pool();
  EXPECT_EQ(CacheDefaults::retryCount(), 3);
  EXPECT_EQ(CacheDefaults::ttl(), Duration::finite(5s));
  // The pool is first asked for only now, yet it takes its size from the property set at the
  // start.
  EXPECT_EQ(pool->size(), 2u);
  // Compares the shared pointers: a second call must give the same pool, not another of equal
  // size.
  EXPECT_EQ(CacheDefaults::pool(), pool);
  EXPECT_EQ(CacheDefaults::location().value(), "/tmp/somewhere");
}

// Settings that name a folder or file, all set to the empty text: each default applies, in
// the per-user folders, and nothing lands in the working folder.
TEST(CacheDefaultsOnce, EmptyPathSettingsLeaveTheDefaults) {
  if (testing_support::runInFreshProcess()) return;
  using util::SystemProperties;
  testing_support::TempDir tmp("cache-defaults");
  testing_support::TempDir work("cache-defaults-work");
  // An empty path joined to a file name would resolve against the working folder, so an empty
  // folder is made current and checked at the end.
  std::filesystem::current_path(work.path());
  ::setenv("XDG_CACHE_HOME", (tmp / "xdg-cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (tmp / "xdg-config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (tmp / "xdg-data").c_str(), 1);
  for (const char* name : {"PELORAND_CACHE", "PELORAND_ARCHIVE_CACHE", "PELORAND_CREDENTIALS", "BRONDEL_CONFIG",
                           "PELORAND_CONFIG_DIR"}) {
    ::setenv(name, "", 1);
  }
  // Both halves of each pair are emptied, so a default can come neither from the variable nor from
  // the property.
  for (const char* name :
       {"pelorand.cache", "pelorand.archive.cache", "pelorand.credentials", "brondel.config", "pelorand.config-dir"}) {
    SystemProperties::set(name, "");
  }
  // The store of the default place is read: its credentials come first.
  tmp.write("xdg-data/brondel/secrets/config.json", "store.example");
  // Must come before credentials() below: without a reader the store would add nothing and the
  // list would hold one entry.
  CacheDefaults::readStoreWith(standInStore);
  EXPECT_EQ(CacheDefaults::location().value(), tmp / "xdg-cache/pelorand/v1");
  EXPECT_EQ(CacheDefaults::archiveCacheLocation().value(), tmp / "xdg-cache/pelorand/arc");
  auto credentials = CacheDefaults::credentials();
  ASSERT_TRUE(credentials.has_value()) << credentials.error().message();
  std::vector<std::string> texts;
  for (const auto& c : *credentials) texts.push_back(c->toString());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], credentials::DirectCredentials(credentials::DirectCredentials::Fields{.host = "store.example"})
                          .toString());
  // This file was never written; the default source is listed whether or not it exists.
  EXPECT_EQ(texts[1], "FileCredentials(" + (tmp / "xdg-config/pelorand/credentials.properties").string() + ", true)");
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

TEST(CacheDefaultsOnce, AFailedCredentialsReadIsRetried) {
  if (testing_support::runInFreshProcess()) return;
  testing_support::TempDir tmp("cache-defaults");
  // "{" makes standInStore fail, which must fail the whole credentials read.
  const auto store = tmp.write("config.json", "{");
  ::setenv("BRONDEL_CONFIG", store.c_str(), 1);
  ::setenv("PELORAND_CREDENTIALS", "h u:p", 1);
  CacheDefaults::readStoreWith(standInStore);
  EXPECT_FALSE(CacheDefaults::credentials().has_value());
  tmp.write("config.json", "g");
  auto repaired = CacheDefaults::credentials();
  ASSERT_TRUE(repaired.has_value());
  // One entry from the store, whose host is now "g", and one from the inline "h u:p".
  EXPECT_EQ(repaired->size(), 2u);
  tmp.write("config.json", "{");
  // The store is broken again, but the kept list answers, which shows that a success is not
  // computed twice.
  EXPECT_TRUE(CacheDefaults::credentials().has_value());
}

}  // namespace
}  // namespace pelorand::cache
