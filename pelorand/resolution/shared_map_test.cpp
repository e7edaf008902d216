/*
 * Checks that changing a map yields a new one and leaves the receiver as it was, and that equality
 * depends on content alone.
 */
#include "pelorand/resolution/shared_map.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorand::resolution {
namespace {

using Map = SharedMap<int, std::string>;

TEST(SharedMap, ChangesCopyOnlyWhatTheyTouch) {
  Map empty;
  Map a = empty.with({{1, "one"}, {2, "two"}, {1, "uno"}});
  EXPECT_EQ(a.size(), 2u);
  ASSERT_NE(a.find(1), nullptr);
  EXPECT_EQ(*a.find(1), "uno");  // a later entry for a key wins
  EXPECT_EQ(a.find(3), nullptr);
  EXPECT_TRUE(empty.empty());

  Map b = a.with({{3, "three"}});
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(a.size(), 2u);  // the receiver is unchanged
  EXPECT_FALSE(a.contains(3));
  EXPECT_TRUE(a.with({}).sameInstance(a));

  // Key 3 is overwritten in its copied shard, whose entry count stays the same, so the total stays
  // 3.
  Map replaced = b.with({{3, "drei"}});
  EXPECT_EQ(replaced.size(), 3u);
  EXPECT_EQ(*replaced.find(3), "drei");
  EXPECT_EQ(*b.find(3), "three");
}

TEST(SharedMap, EqualityIgnoresHowTheMapWasBuilt) {
  Map forward;
  Map backward;
  for (int i = 0; i < 200; ++i) forward = forward.with({{i, std::to_string(i)}});
  // The two chains share no filled shard, so equality must compare shard contents.
  for (int i = 199; i >= 0; --i) backward = backward.with({{i, std::to_string(i)}});
  EXPECT_EQ(forward, backward);
  // Both hold 200 entries, so only key 5's shard differs; the 201 entries below already fail on
  // size.
  EXPECT_NE(forward, backward.with({{5, "five"}}));
  EXPECT_NE(forward, forward.with({{500, "x"}}));
  int visited = 0;
  forward.forEach([&](int k, const std::string& v) {
    EXPECT_EQ(v, std::to_string(k));
    ++visited;
  });
  EXPECT_EQ(visited, 200);
  EXPECT_EQ(forward.entries().size(), 200u);
}

}  // namespace
}  // namespace pelorand::resolution
