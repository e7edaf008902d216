#include "pelorand/resolution/shared_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace pelorand::resolution {
namespace {

using Table = SharedTable<int, std::string>;

TEST(SharedTable, ChangesLeaveTheReceiverAsItWas) {
  Table empty;
  Table a = empty.with({{1, "one"}, {2, "two"}, {1, "uno"}});
  EXPECT_EQ(a.size(), 2u);
  ASSERT_NE(a.find(1), nullptr);
  EXPECT_EQ(*a.find(1), "uno");  // a later entry for a key wins
  EXPECT_EQ(a.find(3), nullptr);
  EXPECT_TRUE(empty.empty());

  Table b = a.with({{3, "three"}});
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_FALSE(a.contains(3));
  EXPECT_TRUE(a.with({}).sameInstance(a));

  Table replaced = b.with({{3, "drei"}});
  EXPECT_EQ(replaced.size(), 3u);
  EXPECT_EQ(*replaced.find(3), "drei");
  EXPECT_EQ(*b.find(3), "three");
}

// Thousands of keys, one at a time and in batches larger and smaller than the point where a
// change tracks its copied shards in a table: every map holds exactly what a plain map of the
// same changes holds, and equality ignores how either was built.
TEST(SharedTable, ManyKeysInAnyBatchesMatchAPlainMap) {
  std::map<int, std::string> plain;
  Table oneByOne;
  Table batched;
  std::vector<std::pair<int, std::string>> batch;
  for (int i = 0; i < 5000; ++i) {
    const int key = (i * 7919) % 6007;
    const std::string value = std::to_string(i);
    plain[key] = value;
    oneByOne = oneByOne.with({{key, value}});
    batch.emplace_back(key, value);
    if (batch.size() == static_cast<std::size_t>(1 + i % 50)) {
      batched = batched.with(batch);
      batch.clear();
    }
  }
  batched = batched.with(batch);
  for (const Table* t : {&oneByOne, &batched}) {
    EXPECT_EQ(t->size(), plain.size());
    std::size_t visited = 0;
    t->forEach([&](int k, const std::string& v) {
      EXPECT_EQ(plain.at(k), v);
      ++visited;
    });
    EXPECT_EQ(visited, plain.size());
    for (const auto& [k, v] : plain) {
      ASSERT_NE(t->find(k), nullptr) << k;
      EXPECT_EQ(*t->find(k), v);
    }
  }
  EXPECT_EQ(oneByOne, batched);
  EXPECT_FALSE(oneByOne.sameInstance(batched));
  EXPECT_NE(oneByOne, batched.with({{5, "changed"}}));
  EXPECT_NE(oneByOne, oneByOne.with({{7000, "new"}}));
  EXPECT_EQ(oneByOne.entries().size(), plain.size());
}

}  // namespace
}  // namespace pelorand::resolution
