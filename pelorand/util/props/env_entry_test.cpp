#include "pelorand/util/props/env_entry.h"

#include "pelorand/util/props/system_properties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "testing/record_contract.h"

namespace pelorand::util {
namespace {

class EnvEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(kEnv);
    SystemProperties::reset();
  }
  void TearDown() override {
    ::unsetenv(kEnv);
    SystemProperties::reset();
  }
  static constexpr const char* kEnv = "PELORAND_TEST_ENV_ENTRY";
  const EnvEntry entry_{kEnv, "pelorand.test.env-entry"};
};

TEST_F(EnvEntryTest, ReadsBothValuesAsTheyAreNow) {
  EXPECT_EQ(entry_.read(), EnvValues(std::nullopt, std::nullopt));
  ::setenv(kEnv, "", 1);
  EXPECT_EQ(entry_.read(), EnvValues(std::string(), std::nullopt));  // empty is present
  ::setenv(kEnv, " /tmp/cache ", 1);
  SystemProperties::set("pelorand.test.env-entry", "");
  EXPECT_EQ(entry_.read(), EnvValues(" /tmp/cache ", std::string()));  // untrimmed
  SystemProperties::set("pelorand.test.env-entry", "/var/cache");
  EXPECT_EQ(entry_.read().prop(), "/var/cache");  // set after an earlier read
  ::unsetenv(kEnv);
  SystemProperties::remove("pelorand.test.env-entry");
  EXPECT_EQ(entry_.read(), EnvValues(std::nullopt, std::nullopt));
}

TEST_F(EnvEntryTest, ReadsFromManyThreadsWhileThePropertyChanges) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t == 0) SystemProperties::set("pelorand.test.env-entry", i % 2 ? "aaaa" : "bbbb");
        auto prop = entry_.read().prop();
        if (prop) {
          EXPECT_TRUE(*prop == "aaaa" || *prop == "bbbb") << *prop;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
}

TEST(EnvEntry, EqualityHashAndText) {
  const EnvEntry a("PELORAND_CACHE", "pelorand.cache");
  EXPECT_EQ(a, EnvEntry("PELORAND_CACHE", "pelorand.cache"));
  EXPECT_EQ(std::hash<EnvEntry>()(a), std::hash<EnvEntry>()(EnvEntry("PELORAND_CACHE", "pelorand.cache")));
  EXPECT_NE(a, EnvEntry("PELORAND_CACHE", "pelorand.cache2"));
  EXPECT_NE(a, EnvEntry("PELORAND_CACHE2", "pelorand.cache"));
  std::unordered_set<EnvEntry> set{a, EnvEntry("PELORAND_CACHE", "pelorand.cache"), EnvEntry("X", "x")};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(a.envName(), "PELORAND_CACHE");
  EXPECT_EQ(a.propName(), "pelorand.cache");
  EXPECT_EQ(a.toString(), "EnvEntry(PELORAND_CACHE, pelorand.cache)");
  EXPECT_EQ(EnvValues("x", std::nullopt).toString(), "EnvValues(Some(x), None)");
  EXPECT_NE(EnvValues("x", std::nullopt), EnvValues(std::nullopt, "x"));
}

}  // namespace
}  // namespace pelorand::util

namespace pelorand::testing {

template <>
struct RecordSamples<util::EnvEntry> {
  static constexpr bool ownHash = true;  // the names' std::hash
  static util::EnvEntry base() { return util::EnvEntry("PELORAND_CACHE", "pelorand.cache"); }
  static std::vector<util::EnvEntry> changed() {
    return {util::EnvEntry("PELORAND_TTL", "pelorand.cache"), util::EnvEntry("PELORAND_CACHE", "pelorand.ttl")};
  }
};

template <>
struct RecordSamples<util::EnvValues> {
  static constexpr bool ownHash = true;
  static util::EnvValues base() { return util::EnvValues("a", std::nullopt); }
  static std::vector<util::EnvValues> changed() { return {util::EnvValues(std::nullopt, std::nullopt), util::EnvValues("a", "b")}; }
};

using EnvRecords = ::testing::Types<util::EnvEntry, util::EnvValues>;
INSTANTIATE_TYPED_TEST_SUITE_P(EnvEntry, RecordContract, EnvRecords);

}  // namespace pelorand::testing
