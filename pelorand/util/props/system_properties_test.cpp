/*
 * Exercises the process-wide table through its public functions: platform entries, overrides, the
 * user name added on demand, and use from several threads. The tests share that one table, so each
 * begins and ends with `reset`. Values that depend on the machine are checked for presence or
 * against an earlier read, not against fixed texts.
 */
#include "pelorand/util/props/system_properties.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pelorand::util {
namespace {

TEST(SystemProperties, PlatformEntriesAndOverrides) {
  SystemProperties::reset();
  EXPECT_EQ(SystemProperties::get("os.name"), "Linux");
  EXPECT_TRUE(SystemProperties::get("os.version").has_value());
  EXPECT_FALSE(SystemProperties::get("java.home").has_value());

  SystemProperties::set("os.version", "5.15-microsoft-standard-WSL2");
  SystemProperties::set("empty", "");
  EXPECT_EQ(SystemProperties::get("os.version"), "5.15-microsoft-standard-WSL2");
  EXPECT_EQ(SystemProperties::get("empty"), "");
  SystemProperties::remove("empty");
  EXPECT_FALSE(SystemProperties::get("empty").has_value());
  SystemProperties::reset();
  EXPECT_NE(SystemProperties::get("os.version"), "5.15-microsoft-standard-WSL2");
}

// The user name is looked up when first read, and a value set or removed before that stays.
TEST(SystemProperties, UserNameIsThereWhenReadUnlessSetOrRemovedFirst) {
  SystemProperties::reset();
  // The name read here is the reference for the later checks, as it differs between machines.
  const std::optional<std::string> name = SystemProperties::get("user.name");
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(name->empty());
  SystemProperties::reset();
  // After the reset the name is pending again, so `all` has to add it without a `get` before it.
  EXPECT_EQ(SystemProperties::all().at("user.name"), *name);

  SystemProperties::reset();
  SystemProperties::set("user.name", "someone");
  EXPECT_EQ(SystemProperties::get("user.name"), "someone");
  EXPECT_EQ(SystemProperties::all().at("user.name"), "someone");

  // Entries picked by name: the user name is among them when it is wanted.
  SystemProperties::reset();
  SystemProperties::set("VORN_A", "1");
  // The filter refuses "user.name", so the result holds the one matching entry and the name stays
  // pending.
  const auto vorn = SystemProperties::matching([](std::string_view n) { return n.starts_with("VORN_"); });
  EXPECT_EQ(vorn, (std::map<std::string, std::string, std::less<>>{{"VORN_A", "1"}}));
  // The same table, now with a filter that accepts the pending name: `matching` must add it before
  // collecting.
  const auto user = SystemProperties::matching([](std::string_view n) { return n.starts_with("user."); });
  EXPECT_EQ(user.at("user.name"), *name);
  EXPECT_EQ(user.count("user.home"), 1u);
  EXPECT_EQ(user.count("VORN_A"), 0u);

  SystemProperties::reset();
  // Removed while still pending: neither `get` nor `all` may bring it back.
  SystemProperties::remove("user.name");
  EXPECT_FALSE(SystemProperties::get("user.name").has_value());
  EXPECT_EQ(SystemProperties::all().count("user.name"), 0u);
  SystemProperties::reset();
}

TEST(SystemProperties, ConcurrentReadersAndWritersSeeWholeValues) {
  SystemProperties::reset();
  std::vector<std::thread> threads;
  // Each thread writes its own key and reads its neighbour's, with thread 3 reading `k0`. Values
  // are runs of zero to six `x`, so any other character would show a damaged read.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        SystemProperties::set("k" + std::to_string(t), std::string(static_cast<size_t>(i % 7), 'x'));
        auto v = SystemProperties::get("k" + std::to_string((t + 1) % 4));
        // The neighbour may not have written yet, so an absent value is fine.
        if (v) {
          EXPECT_EQ(v->find_first_not_of('x'), std::string::npos);
        }
        (void)SystemProperties::all();
      }
    });
  }
  for (auto& th : threads) th.join();
  // Checked after the joins, when thread 0 has surely written its key.
  EXPECT_EQ(SystemProperties::all().count("k0"), 1u);
  SystemProperties::reset();
}

}  // namespace
}  // namespace pelorand::util
