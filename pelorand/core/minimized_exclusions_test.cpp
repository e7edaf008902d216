/*
 * Checks exclusion sets first with fixed examples and then against a plain scan of random pairs.
 * The helpers build values through the real factory, so each test starts from normalised data.
 * Where an operation should hand back an existing value the tests compare instances with
 * sameInstance; elsewhere they compare contents.
 */
#include "pelorand/core/minimized_exclusions.h"

#include <gtest/gtest.h>

#include <random>

namespace pelorand::core {
namespace {

using Kind = MinimizedExclusions::ExclusionData::Kind;

// The result is an ordered set, so the order of the listed pairs does not matter and repeated
// pairs merge.
ExclusionSet pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
  ExclusionSet out;
  for (auto [o, n] : list) out.emplace(Organization(o), ModuleName(n));
  return out;
}
MinimizedExclusions ex(std::initializer_list<std::pair<const char*, const char*>> list) {
  return MinimizedExclusions::apply(pairs(list));
}
bool allowed(const MinimizedExclusions& e, const char* o, const char* n) { return e.apply(Organization(o), ModuleName(n)); }

TEST(MinimizedExclusions, FactoryNormalises) {
  EXPECT_TRUE(MinimizedExclusions::apply({}).sameInstance(MinimizedExclusions::zero()));
  EXPECT_TRUE(ex({{"*", "*"}}).sameInstance(MinimizedExclusions::one()));
  // The full wildcard wins wherever it stands among the pairs.
  EXPECT_TRUE(ex({{"a", "b"}, {"*", "*"}, {"c", "*"}}).sameInstance(MinimizedExclusions::one()));

  // org.a:y is already covered by org.a:* but is still stored, so the size is 1 organization + 1
  // name + 2 pairs = 4.
  MinimizedExclusions e = ex({{"org.a", "*"}, {"*", "lib"}, {"org.b", "x"}, {"org.a", "y"}});
  ASSERT_EQ(e.data().kind(), Kind::ExcludeSpecific);
  EXPECT_EQ(e.data().byOrg(), MinimizedExclusions::OrgSet{Organization("org.a")});
  EXPECT_EQ(e.data().byModule(), MinimizedExclusions::NameSet{ModuleName("lib")});
  EXPECT_EQ(e.data().specific(), (MinimizedExclusions::PairSet{{Organization("org.b"), ModuleName("x")},
                                                               {Organization("org.a"), ModuleName("y")}}));
  EXPECT_EQ(e.size(), 4u);
  // Only the exact text "*" is a wildcard.
  EXPECT_EQ(ex({{"**", ""}}).data().specific().size(), 1u);
}

TEST(MinimizedExclusions, ApplyTable) {
  MinimizedExclusions e = ex({{"org.a", "*"}, {"*", "lib"}, {"org.b", "x"}, {"org.a", "y"}});
  struct Case {
    const MinimizedExclusions* set;
    const char *org, *name;
    bool allowed;
  };
  // The first three rows hit the name set, the organization set and the exact pair in turn.
  // org.b:y and org.c:x each match only half of the pair (org.b, x), which must not exclude them.
  const std::vector<Case> cases = {
      {&e, "org.c", "lib", false}, {&e, "org.a", "z", false}, {&e, "org.b", "x", false},
      {&e, "org.b", "y", true},    {&e, "org.c", "x", true},  {&MinimizedExclusions::zero(), "a", "b", true},
      {&MinimizedExclusions::one(), "a", "b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(*c.set, c.org, c.name), c.allowed) << c.org << ":" << c.name;
}

TEST(MinimizedExclusions, JoinKeepsOperandsWhenNothingChanges) {
  MinimizedExclusions x = ex({{"a", "b"}});
  const auto& zero = MinimizedExclusions::zero();
  const auto& one = MinimizedExclusions::one();
  // Instances are compared, not just values, because a join that changes nothing should keep the
  // operand's cached hash and text.
  EXPECT_TRUE(zero.join(x).sameInstance(x));
  EXPECT_TRUE(x.join(zero).sameInstance(x));
  EXPECT_TRUE(x.join(one).sameInstance(one));
  EXPECT_TRUE(one.join(x).sameInstance(one));
  EXPECT_TRUE(zero.join(one).sameInstance(one));
  EXPECT_TRUE(zero.join(zero).sameInstance(zero));
  EXPECT_FALSE(x.join(ex({{"a", "b"}})).sameInstance(x));  // two specifics always merge anew
}

TEST(MinimizedExclusions, JoinTable) {
  struct Case {
    MinimizedExclusions a, b;
    MinimizedExclusions::OrgSet byOrg;
    MinimizedExclusions::PairSet specific;
  };
  // The first two rows swap the operands to show that a pair is dropped whichever side holds the
  // wildcard. In the last row the name wildcard y removes org.c:y and leaves org.c:z.
  const std::vector<Case> cases = {
      {ex({{"org.b", "x"}}), ex({{"org.b", "*"}}), {Organization("org.b")}, {}},
      {ex({{"org.b", "*"}}), ex({{"org.b", "x"}}), {Organization("org.b")}, {}},
      // The receiver's pair covered by its own byOrg stays.
      {ex({{"org.b", "x"}, {"org.b", "*"}}),
       ex({{"org.c", "y"}}),
       {Organization("org.b")},
       {{Organization("org.b"), ModuleName("x")}, {Organization("org.c"), ModuleName("y")}}},
      {ex({{"*", "y"}}), ex({{"org.c", "y"}, {"org.c", "z"}}), {}, {{Organization("org.c"), ModuleName("z")}}},
  };
  for (const auto& c : cases) {
    MinimizedExclusions j = c.a.join(c.b);
    EXPECT_EQ(j.data().byOrg(), c.byOrg) << j.toString();
    EXPECT_EQ(j.data().specific(), c.specific) << j.toString();
  }
}

TEST(MinimizedExclusions, SubsetOfTable) {
  const auto& zero = MinimizedExclusions::zero();
  const auto& one = MinimizedExclusions::one();
  MinimizedExclusions ab = ex({{"a", "b"}});
  MinimizedExclusions aAny = ex({{"a", "*"}});
  MinimizedExclusions abc = ex({{"a", "b"}, {"a", "c"}});
  struct Case {
    const MinimizedExclusions *a, *b;
    bool subset;
  };
  // The comparison is between stored forms, so ab is within neither one nor aAny, though both
  // exclude a:b. It is within abc, which stores that very pair.
  const std::vector<Case> cases = {
      {&zero, &zero, true}, {&zero, &one, true},  {&zero, &ab, true},   {&one, &zero, false},
      {&one, &one, true},   {&one, &ab, false},   {&ab, &zero, false},  {&ab, &one, false},
      {&ab, &aAny, false},  {&ab, &abc, true},    {&abc, &ab, false},   {&ab, &ab, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a->subsetOf(*c.b), c.subset) << c.a->toString() << " <= " << c.b->toString();
}

TEST(MinimizedExclusions, SizeToSetMapHasPropertiesAndText) {
  EXPECT_EQ(MinimizedExclusions::one().toSet(), pairs({{"*", "*"}}));
  EXPECT_EQ(MinimizedExclusions::one().size(), 1u);
  EXPECT_EQ(MinimizedExclusions::zero().size(), 0u);
  EXPECT_TRUE(MinimizedExclusions::zero().toSet().empty());
  // One pair of each form: organization wildcard, name wildcard and exact. Each lands in a
  // different set, and toSet has to put the "*" back in the right place.
  auto set = pairs({{"a", "*"}, {"*", "n"}, {"o", "p"}});
  EXPECT_EQ(MinimizedExclusions::apply(set).toSet(), set);

  // Replaces only a text that is exactly "${org}" and returns others as they are, so "lib" must
  // come through unchanged.
  auto sub = [](const std::string& s) { return s == "${org}" ? std::string("org.x") : s; };
  EXPECT_EQ(ex({{"${org}", "lib"}}).map(sub), ex({{"org.x", "lib"}}));
  EXPECT_TRUE(MinimizedExclusions::zero().map(sub).sameInstance(MinimizedExclusions::zero()));
  EXPECT_TRUE(MinimizedExclusions::one().map(sub).sameInstance(MinimizedExclusions::one()));
  // A name mapped to "*" stays a literal element, not a wildcard.
  auto star = [](const std::string&) { return std::string("*"); };
  EXPECT_EQ(ex({{"a", "b"}}).map(star).data().specific().size(), 1u);

  EXPECT_TRUE(ex({{"*", "${name}"}}).hasProperties());
  // No braces are needed: the "$" alone counts.
  EXPECT_TRUE(ex({{"o", "$n"}}).hasProperties());
  EXPECT_FALSE(ex({{"o", "n"}}).hasProperties());
  EXPECT_FALSE(MinimizedExclusions::one().hasProperties());

  EXPECT_EQ(MinimizedExclusions::zero().toString(), "MinimizedExclusions(ExcludeNone)");
  EXPECT_EQ(MinimizedExclusions::one().toString(), "MinimizedExclusions(ExcludeAll)");
  // With one element in each set, the expected text does not depend on hash iteration order.
  EXPECT_EQ(ex({{"a", "*"}, {"*", "n"}, {"o", "p"}}).toString(),
            "MinimizedExclusions(ExcludeSpecific(Set(Organization(a)), Set(ModuleName(n)), "
            "Set((Organization(o),ModuleName(p)))))");
}

TEST(MinimizedExclusions, EqualityAndHash) {
  // The same pairs listed in a different order must give equal values, and equal values must have
  // equal hashes.
  MinimizedExclusions a = ex({{"a", "b"}, {"c", "*"}});
  MinimizedExclusions b = ex({{"c", "*"}, {"a", "b"}});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_NE(a, ex({{"a", "b"}}));
  EXPECT_NE(MinimizedExclusions::zero(), MinimizedExclusions::one());
  EXPECT_NE(MinimizedExclusions::zero(), MinimizedExclusions::apply(pairs({{"a", "b"}})));
}

// apply and join against a direct reading of the pairs on random sets.
TEST(MinimizedExclusions, PropertyAgainstBruteForce) {
  // Only 16 different pairs can be drawn from these lists, so wildcards, repeats and pairs covered
  // by the other operand turn up often.
  const std::vector<std::string> orgs{"a", "b", "c", "*"};
  const std::vector<std::string> names{"x", "y", "z", "*"};
  // "d" and "w" occur in no pair, so only a wildcard can exclude them. "*" is also tried as the
  // literal text of a module.
  const std::vector<std::string> modOrgs{"a", "b", "c", "d", "*"};
  const std::vector<std::string> modNames{"x", "y", "z", "w", "*"};
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 rng(20240607);
  auto randomSet = [&] {
    ExclusionSet s;
    // Zero draws give the empty set and so zero(). Repeated draws merge, so the set may hold fewer
    // than n pairs.
    int n = std::uniform_int_distribution<int>(0, 5)(rng);
    for (int i = 0; i < n; ++i) {
      s.emplace(Organization(orgs[rng() % orgs.size()]), ModuleName(names[rng() % names.size()]));
    }
    return s;
  };
  // The reference answer: a linear scan in which "*" is a wildcard only on the pair's side. A
  // module named "*" is therefore matched only by a "*" in the pair.
  auto excludedBy = [](const ExclusionSet& s, const std::string& o, const std::string& n) {
    for (const auto& [po, pn] : s) {
      if ((po.value() == "*" || po.value() == o) && (pn.value() == "*" || pn.value() == n)) return true;
    }
    return false;
  };
  for (int round = 0; round < 2000; ++round) {
    ExclusionSet sa = randomSet(), sb = randomSet();
    MinimizedExclusions a = MinimizedExclusions::apply(sa);
    MinimizedExclusions b = MinimizedExclusions::apply(sb);
    MinimizedExclusions j = a.join(b);
    // The plain union is what join must agree with. Answers are compared rather than stored sets,
    // since join drops pairs that the other side's wildcards cover.
    ExclusionSet both = sa;
    both.insert(sb.begin(), sb.end());
    for (const auto& o : modOrgs) {
      for (const auto& n : modNames) {
        Organization org(o);
        ModuleName name(n);
        // Stops at the first mismatch, which keeps 2000 rounds of 25 modules from flooding the
        // output; the message names the set and the module.
        ASSERT_EQ(a.apply(org, name), !excludedBy(sa, o, n)) << a.toString() << " " << o << ":" << n;
        ASSERT_EQ(j.apply(org, name), !excludedBy(both, o, n))
            << a.toString() << " + " << b.toString() << " = " << j.toString() << " at " << o << ":" << n;
      }
    }
    // No listed name equals "\x01", so only the pair ("*", "*") can exclude it. Sets with that
    // pair are skipped because apply reduces them to one(): {a:x, *:*} comes back as just {*:*}.
    if (!excludedBy(sa, "\x01", "\x01")) {
      ASSERT_EQ(a.toSet(), sa);
    }
    // Two laws that hold for any set: nothing is within everything, and each set is within itself.
    ASSERT_TRUE(MinimizedExclusions::zero().subsetOf(a));
    ASSERT_TRUE(a.subsetOf(a));
  }
}

}  // namespace
}  // namespace pelorand::core
