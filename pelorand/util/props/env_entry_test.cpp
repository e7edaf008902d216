/*
 * Checks that an `EnvEntry` reports its variable and its property separately and as they are at
 * the moment of the call. The fixture gives the tests that touch the process state a clean start,
 * and the table of path settings compares `readPath` with `read().withoutEmpty()`. Equality, hash
 * and text are checked on plain values. The samples at the end feed both types to the shared
 * `RecordContract` suite.
 */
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

// The environment and the property table belong to the whole process, so both are cleared before
// and after a test; otherwise a value left by one test would show up in the next.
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

// A setting that names a folder or file: an empty value is absent, anything else untouched.
TEST_F(EnvEntryTest, PathSettingsCountAnEmptyValueAsUnset) {
  struct Case {
    std::optional<std::string> env, prop;
    EnvValues expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, EnvValues(std::nullopt, std::nullopt)},
      {"", "", EnvValues(std::nullopt, std::nullopt)},
      {"", "/p", EnvValues(std::nullopt, "/p")},
      {"rel/cache", "", EnvValues("rel/cache", std::nullopt)},
      {" ", " /p ", EnvValues(" ", " /p ")},  // not trimmed: only the empty text is unset
  };
  for (const auto& c : cases) {
    // Both sources are set or cleared in each round, since an absent value must also remove what
    // the previous case left behind.
    if (c.env) ::setenv(kEnv, c.env->c_str(), 1);
    else ::unsetenv(kEnv);
    if (c.prop) SystemProperties::set("pelorand.test.env-entry", *c.prop);
    else SystemProperties::remove("pelorand.test.env-entry");
    EXPECT_EQ(entry_.readPath(), c.expected) << c.env.value_or("-") << " " << c.prop.value_or("-");
    EXPECT_EQ(entry_.read().withoutEmpty(), c.expected);
  }
  EXPECT_EQ(nonEmptyPath(std::string()), std::nullopt);
  EXPECT_EQ(nonEmptyPath(std::string(".")), ".");
}

// Thread 0 alternates between two values while all four threads read, so a torn or mixed text
// would match neither. The environment is left alone here, because `setenv` running beside
// `getenv` is a data race.
TEST_F(EnvEntryTest, ReadsFromManyThreadsWhileThePropertyChanges) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t == 0) SystemProperties::set("pelorand.test.env-entry", i % 2 ? "aaaa" : "bbbb");
        auto prop = entry_.read().prop();
        // A reader may run before thread 0 has made its first write, so an absent value is
        // accepted.
        if (prop) {
          EXPECT_TRUE(*prop == "aaaa" || *prop == "bbbb") << *prop;
        }
      }
    });
  }
  // The threads use `entry_` by reference and must end before the fixture goes away; destroying a
  // joinable `std::thread` would also terminate the process.
  for (auto& th : threads) th.join();
}

TEST(EnvEntry, EqualityHashAndText) {
  const EnvEntry a("PELORAND_CACHE", "pelorand.cache");
  EXPECT_EQ(a, EnvEntry("PELORAND_CACHE", "pelorand.cache"));
  EXPECT_EQ(std::hash<EnvEntry>()(a), std::hash<EnvEntry>()(EnvEntry("PELORAND_CACHE", "pelorand.cache")));
  EXPECT_NE(a, EnvEntry("PELORAND_CACHE", "pelorand.cache2"));
  EXPECT_NE(a, EnvEntry("PELORAND_CACHE2", "pelorand.cache"));
  // The first two elements are equal, so three inserts leave two entries.
  std::unordered_set<EnvEntry> set{a, EnvEntry("PELORAND_CACHE", "pelorand.cache"), EnvEntry("X", "x")};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(a.envName(), "PELORAND_CACHE");
  EXPECT_EQ(a.propName(), "pelorand.cache");
  EXPECT_EQ(a.toString(), "EnvEntry(PELORAND_CACHE, pelorand.cache)");
  EXPECT_EQ(EnvValues("x", std::nullopt).toString(), "EnvValues(Some(x), None)");
  // The same text on the other side is a different value: equality depends on which source gave
  // it.
  EXPECT_NE(EnvValues("x", std::nullopt), EnvValues(std::nullopt, "x"));
}

}  // namespace
}  // namespace pelorand::util

namespace testing_support {

// Each sample in `changed` differs from `base` in exactly one field, so a field left out of the
// comparison would show. A new field needs a sample of its own here.
template <>
struct RecordSamples<pelorand::util::EnvEntry> {
  static constexpr bool ownHash = true;  // the names' std::hash
  static pelorand::util::EnvEntry base() { return pelorand::util::EnvEntry("PELORAND_CACHE", "pelorand.cache"); }
  static std::vector<pelorand::util::EnvEntry> changed() {
    return {pelorand::util::EnvEntry("PELORAND_TTL", "pelorand.cache"),
            pelorand::util::EnvEntry("PELORAND_CACHE", "pelorand.ttl")};
  }
};

// Starting from "a" and no property, the first sample drops the variable and the second adds a
// property.
template <>
struct RecordSamples<pelorand::util::EnvValues> {
  static constexpr bool ownHash = true;
  static pelorand::util::EnvValues base() { return pelorand::util::EnvValues("a", std::nullopt); }
  static std::vector<pelorand::util::EnvValues> changed() {
    return {pelorand::util::EnvValues(std::nullopt, std::nullopt), pelorand::util::EnvValues("a", "b")};
  }
};

using EnvRecords = ::testing::Types<pelorand::util::EnvEntry, pelorand::util::EnvValues>;
// The `RecordSamples` specializations have to be declared before this point, as instantiating the
// suite uses them.
INSTANTIATE_TYPED_TEST_SUITE_P(EnvEntry, RecordContract, EnvRecords);

}  // namespace testing_support
