/*
 * Checks the hash rule, order, equality and table lookup of CustomList, and the reuse of cells by
 * its pool. Expected hashes come from two small helpers that recompute the rule apart from the
 * class, so a change to the rule shows up here.
 */
#include "pelorand/maven/custom_list.h"

#include <gtest/gtest.h>

#include <unordered_map>

namespace pelorand::maven {
namespace {

// Takes UTF-16 units directly, so it needs no decoding. Unsigned arithmetic makes the overflow
// wrap instead of being undefined.
std::int32_t javaHash(std::u16string_view s) {
  std::uint32_t h = 0;
  for (char16_t c : s) h = 31u * h + c;
  return static_cast<std::int32_t>(h);
}

std::int32_t cons(std::int32_t head, std::int32_t tail) {
  return static_cast<std::int32_t>(31u * (31u + static_cast<std::uint32_t>(head)) + static_cast<std::uint32_t>(tail));
}

TEST(CustomList, HashesFollowTheCellRule) {
  EXPECT_EQ(CustomList::Nil().hashCode(), 78321);
  const CustomList project = CustomList::Nil().prepend("project");
  EXPECT_EQ(project.hashCode(), cons(javaHash(u"project"), 78321));
  const CustomList groupId = project.prepend("groupId");
  EXPECT_EQ(groupId.hashCode(), cons(javaHash(u"groupId"), project.hashCode()));
  // Non-ASCII names hash over UTF-16 units, not over their UTF-8 bytes.
  EXPECT_EQ(CustomList::nameHash("caf\xc3\xa9"), javaHash(u"caf\u00e9"));
  // One code point but two units, 0xD83D and 0xDE00, so the hash is 31 * 55357 + 56832 = 1772899.
  EXPECT_EQ(CustomList::nameHash("\xf0\x9f\x98\x80"), javaHash(u"\U0001F600"));
}

TEST(CustomList, ApplyKeepsOrderAndEqualityIsStructural) {
  // The last name prepended is the head, so this chain reads in the opposite order to the `apply`
  // call below.
  const CustomList built = CustomList::Nil().prepend("project").prepend("parent").prepend("groupId");
  const CustomList applied = CustomList::apply({"groupId", "parent", "project"});
  EXPECT_EQ(built, applied);
  EXPECT_EQ(built.hashCode(), applied.hashCode());
  EXPECT_EQ(applied.head(), "groupId");
  EXPECT_EQ(applied.path(), "project/parent/groupId");
  EXPECT_EQ(applied.tail(), CustomList::apply({"parent", "project"}));

  // The unequal lists differ by a missing middle name, an extra outermost name and the case of one
  // letter.
  EXPECT_NE(applied, CustomList::apply({"groupId", "project"}));
  EXPECT_NE(applied, CustomList::apply({"groupId", "parent", "project", "x"}));
  EXPECT_NE(applied, CustomList::apply({"groupid", "parent", "project"}));
  EXPECT_NE(CustomList::apply({"project"}), CustomList::Nil());
  EXPECT_EQ(CustomList::apply({}), CustomList::Nil());
}

TEST(CustomList, TailOfEmptyListFails) {
  try {
    (void)CustomList::Nil().tail();
    FAIL() << "no error";
  } catch (const NoSuchElement& e) {
    EXPECT_STREQ(e.what(), "tail of empty list");
  }
}

TEST(CustomList, ProbeFindsTheSameKeyAsABuiltList) {
  // The transparent hash and equality types are what let find() take a probe without building a
  // list.
  std::unordered_map<CustomList, int, CustomListHash, CustomListEq> map;
  map.emplace(CustomList::apply({"*", "properties", "project"}), 1);
  map.emplace(CustomList::apply({"groupId", "project"}), 2);
  const CustomList properties = CustomList::apply({"properties", "project"});
  EXPECT_EQ(map.find(CustomListProbe("*", properties))->second, 1);
  EXPECT_EQ(map.find(CustomListProbe("groupId", CustomList::apply({"project"})))->second, 2);
  // "*" is an ordinary name to the map: the "*" key over the same tail does not match "groupId". A
  // caller that wants a wildcard has to probe for it separately.
  EXPECT_EQ(map.find(CustomListProbe("groupId", properties)), map.end());
  EXPECT_EQ(map.find(CustomListProbe("groupId", CustomList::Nil())), map.end());
}

TEST(CustomListCellPool, ReusesOnlyCellsThatNobodyElseHolds) {
  CustomList::CellPool pool;
  CustomList path = pool.prepend(CustomList::Nil(), "project", CustomList::nameHash("project"));
  path = pool.prepend(path, "dependencies", CustomList::nameHash("dependencies"));
  // This copy is a second owner of the first cell, so the next pop leaves the cell out of the pool
  // and the prepend after it has to make a new one.
  const CustomList kept = path;  // someone still holds project/dependencies
  pool.pop(path);
  path = pool.prepend(path, "properties", CustomList::nameHash("properties"));
  EXPECT_EQ(kept, CustomList::apply({"dependencies", "project"}));
  EXPECT_EQ(path, CustomList::apply({"properties", "project"}));
  EXPECT_EQ(path.hashCode(), CustomList::apply({"properties", "project"}).hashCode());

  // A cell only the path held is reused, and comes back with the new head and hash.
  pool.pop(path);
  // The cell that held "properties" is refilled here, so a stale hash or tail would show in the
  // two checks below.
  path = pool.prepend(path, "dependencyManagement", CustomList::nameHash("dependencyManagement"));
  EXPECT_EQ(path, CustomList::apply({"dependencyManagement", "project"}));
  EXPECT_EQ(path.hashCode(), CustomList::apply({"dependencyManagement", "project"}).hashCode());

  pool.pop(path);
  pool.pop(path);
  EXPECT_TRUE(path.isEmpty());
  // Popping an empty path throws instead of being ignored, so pushes and pops have to balance.
  EXPECT_THROW(pool.pop(path), NoSuchElement);
}

}  // namespace
}  // namespace pelorand::maven
