/*
 * Checks DependencySet through its public operations, comparing the flat view of members with the
 * group records beneath it. A helper walks every group and verifies that buckets, children and
 * parents agree. Small hand-built sets cover insertion order, promotion after removal, vanishing
 * groups and sharing between values. A seeded random run then applies add, remove and replace
 * steps to a set and to a plain hash set side by side, and compares the two after each step.
 */
#include "pelorand/resolution/dependency_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pelorand/resolution/test_records.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;

// Every dependency made here shares module, version and third argument, so the results differ only
// in exclusions and land in one group. Coverage can arise only inside such a group.
Dependency a(const std::vector<std::string>& exclusions) { return dep("org:a", "1.0", "", exclusions); }

bool has(const std::vector<Dependency>& v, const Dependency& d) { return std::find(v.begin(), v.end(), d) != v.end(); }

// The four invariants, checked over the whole structure.
void expectInvariants(const DependencySet& s) {
  // Summed over the groups and compared with size() at the end, so a stored count that drifts from
  // the group records shows up.
  std::size_t members = 0;
  for (const auto& [key, g] : s.groups()) {
    ASSERT_GT(g->size(), 0u) << "empty group kept";
    members += g->size();
    std::size_t inBuckets = 0;
    for (const auto& [count, bucket] : g->required) {
      ASSERT_FALSE(bucket.empty()) << "empty bucket kept";
      for (const auto& d : bucket) {
        EXPECT_EQ(d.minimizedExclusions().size(), count);
        EXPECT_TRUE(std::any_of(g->children.begin(), g->children.end(), [&](auto& c) { return c.first == d; }));
      }
      inBuckets += bucket.size();
    }
    // Each bucket entry was found among the children above. Equal totals then mean that no
    // uncovered member is missing from the buckets, as long as no bucket repeats one.
    EXPECT_EQ(inBuckets, g->children.size());
    for (const auto& [x, covered] : g->children) {
      EXPECT_EQ(x.clearExclusions(), key);
      EXPECT_TRUE(s.contains(x));
      // A member has one role: listed as uncovered in children or as covered in parents, never
      // both.
      EXPECT_TRUE(std::none_of(g->parents.begin(), g->parents.end(), [&](auto& p) { return p.first == x; }));
    }
    for (const auto& [d, cover] : g->parents) {
      EXPECT_EQ(d.clearExclusions(), key);
      EXPECT_TRUE(s.contains(d));
      // A cover must itself be uncovered, so coverage is one level deep and never forms a chain.
      // The covered member must also be recorded under that same cover.
      auto c = std::find_if(g->children.begin(), g->children.end(), [&](auto& e) { return e.first == cover; });
      ASSERT_NE(c, g->children.end()) << "cover is not uncovered";
      EXPECT_TRUE(has(c->second, d));
      EXPECT_TRUE(cover.minimizedExclusions().subsetOf(d.minimizedExclusions()));
    }
  }
  EXPECT_EQ(members, s.size());
}

// sameInstance compares the state pointer, so an equal but rebuilt set would fail here. Each call
// has nothing to change: the add filters its argument down to nothing, and setValues finds nothing
// new and nothing gone.
TEST(DependencySet, UnchangedOperationsReturnTheReceiver) {
  DependencySet s = DependencySet::empty().add({a({"g:a"})});
  EXPECT_TRUE(s.add({a({"g:a"})}).sameInstance(s));
  EXPECT_TRUE(s.addNoCheck({}).sameInstance(s));
  EXPECT_TRUE(s.removeNoCheck({}).sameInstance(s));
  EXPECT_TRUE(s.setValues({a({"g:a"})}).sameInstance(s));
}

TEST(DependencySet, CoverageDependsOnInsertionOrder) {
  Dependency one = a({"g:a"});
  Dependency two = a({"g:a", "h:b"});
  DependencySet s = DependencySet::empty().add({one, two});
  EXPECT_EQ(s.minimizedSet(), std::vector<Dependency>{one});
  // The queried dependency is not a member. It is covered because {g:a} is a subset of {g:a, h:b,
  // k:c}; the next query has no exclusions, and {g:a} is not a subset of the empty set.
  EXPECT_TRUE(s.covers(a({"g:a", "h:b", "k:c"})));
  EXPECT_FALSE(s.covers(a({})));
  expectInvariants(s);

  // More exclusions first: the later member with fewer does not take over.
  DependencySet r = DependencySet::empty().add({two, one});
  EXPECT_EQ(r.minimizedSet().size(), 2u);
  // Equality and hash look at the members alone, so the two sets are equal although one has one
  // uncovered member and the other has two.
  EXPECT_EQ(r, s);
  EXPECT_EQ(r.hashCode(), s.hashCode());
  expectInvariants(r);

  // Removing the cover uncovers the covered member.
  DependencySet removed = s.removeNoCheck({one});
  EXPECT_EQ(removed.minimizedSet(), std::vector<Dependency>{two});
  expectInvariants(removed);

  // Removing a covered member keeps its cover's entry, one member fewer.
  DependencySet lessCovered = s.removeNoCheck({two});
  ASSERT_EQ(lessCovered.groups().size(), 1u);
  const auto* g = lessCovered.groups()[0].second;
  ASSERT_EQ(g->children.size(), 1u);
  // The uncovered member keeps its children entry with an empty list, since size() counts one
  // entry per uncovered member.
  EXPECT_TRUE(g->children[0].second.empty());
  EXPECT_TRUE(g->parents.empty());
}

TEST(DependencySet, GroupsDisappearWithTheirLastMember) {
  Dependency x = a({});
  Dependency y = dep("org:b", "1.0");
  DependencySet s = DependencySet::empty().add({x, y});
  EXPECT_NE(s.toString().find(", 2 groups)"), std::string::npos) << s.toString();
  DependencySet t = s.removeNoCheck({y});
  EXPECT_NE(t.toString().find(", 1 groups)"), std::string::npos) << t.toString();
  EXPECT_TRUE(t.containsModule(mod("org:a")));
  EXPECT_FALSE(t.containsModule(mod("org:b")));
  // The removal built a new value, so the set it started from still holds org:b.
  EXPECT_TRUE(s.containsModule(mod("org:b")));
}

TEST(DependencySet, SetValuesAddsBeforeRemoving) {
  Dependency one = a({"g:a"});
  Dependency two = a({"g:a", "h:b"});
  // The new value enters while {g:a} is still present and is recorded as covered by it. Removing
  // {g:a} must then promote it, or the minimized set would come out empty.
  DependencySet s = DependencySet::empty().add({one}).setValues({two});
  EXPECT_EQ(s.minimizedSet(), std::vector<Dependency>{two});
  EXPECT_EQ(s.size(), 1u);
  expectInvariants(s);
}

TEST(DependencySet, SetValuesTable) {
  Dependency x = a({});
  Dependency y = dep("org:b", "1.0");
  Dependency z = dep("org:c", "1.0");
  DependencySet s = DependencySet::empty().add({x, y});
  struct Case {
    const char* name;
    std::vector<Dependency> values;
    std::vector<Dependency> expected;
  };
  const std::vector<Case> cases = {
      {"to empty", {}, {}},
      {"duplicates count once", {x, x, y, y}, {x, y}},
      {"one replaced", {x, z}, {x, z}},
      {"all new", {z}, {z}},
  };
  for (const auto& c : cases) {
    DependencySet t = s.setValues(c.values);
    EXPECT_EQ(t.size(), c.expected.size()) << c.name;
    for (const auto& d : c.expected) EXPECT_TRUE(t.contains(d)) << c.name;
    // Compares members only, so the invariant check that follows is what examines the group
    // records.
    EXPECT_EQ(t, DependencySet::empty().add(c.expected)) << c.name;
    expectInvariants(t);
  }
  // Neither order nor repetition counts as a change, so the receiver itself comes back.
  EXPECT_TRUE(s.setValues({y, x, x}).sameInstance(s));
}

TEST(DependencySet, ExcludeAllAndExcludeNothing) {
  Dependency all = a({"*:*"});
  Dependency none = a({});
  Dependency some = a({"g:a"});
  EXPECT_EQ(all.minimizedExclusions().size(), 1u);
  // Exclude-all covers nothing else.
  DependencySet s = DependencySet::empty().add({all, some});
  EXPECT_EQ(s.minimizedSet().size(), 2u);
  // A member without exclusions covers every other, exclude-all included, when first.
  DependencySet t = DependencySet::empty().add({none, all, some});
  EXPECT_EQ(t.minimizedSet(), std::vector<Dependency>{none});
  expectInvariants(t);
}

TEST(DependencySet, DifferentNonExclusionFieldsNeverCover) {
  // The first member has no exclusions and would cover the other two if they shared its group. A
  // different version or third argument gives a different exclusion-free form, hence three groups.
  DependencySet s = DependencySet::empty().add({dep("org:a", "1.0"), dep("org:a", "2.0", "", {"g:a"}),
                                                dep("org:a", "1.0", "compile", {"g:a"})});
  EXPECT_EQ(s.minimizedSet().size(), 3u);
  EXPECT_EQ(s.groupCount(), 3u);
}

TEST(DependencySet, ChangedValueSharesUnchangedGroups) {
  std::vector<Dependency> deps;
  for (int i = 0; i < 200; ++i) deps.push_back(dep("org:m" + std::to_string(i), "1.0"));
  DependencySet s = DependencySet::empty().add(deps);
  std::vector<Dependency> next = deps;
  // Version 2.0 has another exclusion-free form, so the old group for org:m7 goes and a new one
  // appears. The other 199 must remain the very same records, not equal copies.
  next[7] = dep("org:m7", "2.0");
  DependencySet t = s.setValues(next);
  EXPECT_EQ(t.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    if (i == 7) continue;
    EXPECT_TRUE(t.sharesGroup(s, deps[i])) << i;
  }
  EXPECT_FALSE(t.contains(deps[7]));
  EXPECT_TRUE(t.contains(next[7]));
}

TEST(DependencySet, SeededRandomSequenceKeepsInvariants) {
  // The fixed seed repeats the same draws, so a step number in a failure message can be reached
  // again.
  std::mt19937 rng(20261226);
  const std::vector<std::string> pool = {"g:a", "h:b", "k:c", "g:*", "*:b", "*:*"};
  std::vector<Dependency> universe;
  for (const std::string module : {"org:a", "org:b"}) {
    // Each mask picks a subset of the pool: mask 5 has bits 0 and 2 set and gives {g:a, k:c}. The
    // bounds 64 and 6 follow from the six pool entries and must change with them.
    for (int mask = 0; mask < 64; ++mask) {
      std::vector<std::string> ex;
      for (int bit = 0; bit < 6; ++bit)
        if (mask & (1 << bit)) ex.push_back(pool[bit]);
      universe.push_back(dep(module, "1.0", "", ex));
    }
  }
  DependencySet s = DependencySet::empty();
  std::unordered_set<Dependency> model;
  for (int step = 0; step < 600; ++step) {
    std::vector<Dependency> batch;
    int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) batch.push_back(universe[rng() % universe.size()]);
    switch (rng() % 3) {
      case 0:
        s = s.add(batch);
        model.insert(batch.begin(), batch.end());
        break;
      case 1: {
        // Keeps only current members, each once, because a batch may draw the same dependency
        // twice or draw one that is absent.
        std::vector<Dependency> present;
        for (const auto& d : batch)
          if (model.contains(d) && !has(present, d)) present.push_back(d);
        s = s.removeNoCheck(present);
        for (const auto& d : present) model.erase(d);
        break;
      }
      default: {
        std::vector<Dependency> values(model.begin(), model.end());
        std::shuffle(values.begin(), values.end(), rng);
        // Keeps the first half of the shuffled members, rounded down: of five values, two stay.
        // The appended batch may repeat them, which also exercises duplicates in setValues.
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
        values.insert(values.end(), batch.begin(), batch.end());
        s = s.setValues(values);
        model = std::unordered_set<Dependency>(values.begin(), values.end());
      }
    }
    ASSERT_EQ(s.size(), model.size()) << "step " << step;
    for (const auto& d : model) ASSERT_TRUE(s.contains(d));
    expectInvariants(s);
    // A failed ASSERT inside the helper returns from the helper alone, so the loop has to stop
    // itself here.
    if (HasFatalFailure()) return;
    // The addresses of the uncovered members come in the minimized set's order.
    std::vector<const Dependency*> addresses;
    // The pointers lead into the current set and are read before the next step reassigns it.
    s.minimizedInto(addresses);
    std::vector<Dependency> walked;
    for (const Dependency* d : addresses) walked.push_back(*d);
    ASSERT_EQ(walked, s.minimizedSet()) << "step " << step;
    // Every member is in the minimized set or covered by a member of it.
    for (const auto& d : model) {
      const auto& min = s.minimizedSet();
      bool ok = has(min, d) || std::any_of(min.begin(), min.end(), [&](const Dependency& x) {
                  return x.clearExclusions() == d.clearExclusions() &&
                         x.minimizedExclusions().subsetOf(d.minimizedExclusions());
                });
      ASSERT_TRUE(ok) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace pelorand::resolution
