/*
 * Pins down how patterns expand, print, compare and change shape. Expansion and prefix stripping
 * run through tables of cases, while the other tests build small patterns by hand. Comparisons
 * between patterns go chunk by chunk, so several tests also compare the text, to show where two
 * patterns read alike but are not equal. The last test calls the cached constant start from
 * several threads at once.
 */
#include "pelorand/ivy/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pelorand/ivy/properties_pattern.h"
#include "pelorand/util/record/record.h"

namespace pelorand::ivy {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in Pattern's own
// namespace and not in the unnamed one below.
inline void PrintTo(const Pattern& p, std::ostream* os) { *os << p.toString(); }
namespace {

using C = Pattern::Const;
using V = Pattern::Var;
using O = Pattern::Opt;
using Vars = Pattern::Variables;

// Exactly the variables that the default layout has outside its groups, so it expands with this
// map alone and all three groups vanish.
const Vars kBase = {{"organisation", "acme"}, {"module", "lib"}, {"revision", "1.0"},
                    {"type", "jar"},          {"artifact", "lib"}, {"ext", "jar"}};

// Works on its own copy, so kBase stays unchanged, and assigns, so a name given again replaces the
// base value.
Vars with(Vars v, std::initializer_list<std::pair<const std::string, std::string>> more) {
  for (const auto& [k, x] : more) v[k] = x;
  return v;
}

TEST(PatternTest, DefaultLayoutTextAndPrefixes) {
  const auto& d = Pattern::default_();
  EXPECT_EQ(d.chunks().size(), 14u);
  EXPECT_EQ(d.string(),
            "[organisation]/[module]/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[revision]/[type]s/[artifact](-[classifier]).[ext]");
  // The layout opens with a variable, so its constant start is empty and only the empty prefix
  // matches.
  EXPECT_EQ(d.constStart(), "");
  EXPECT_TRUE(d.startsWith(""));
  EXPECT_FALSE(d.startsWith("a"));
  auto rooted = d.addPrefix("root/");
  EXPECT_EQ(rooted.constStart(), "root/");
  EXPECT_TRUE(rooted.startsWith("root"));
  EXPECT_EQ(Pattern::default_().prepend(C("root/")), rooted);
}

TEST(PatternTest, Expansion) {
  struct Case {
    Pattern pattern;
    Vars vars;
    std::string expected;  // "!" + error text for a failure
  };
  auto vanishing = Pattern({V("a"), O({C("-"), V("b")})});
  // An empty value still counts as a value: classifier set to nothing keeps its group and leaves
  // the dash in lib-.jar. Names match by case, and unused variables are ignored.
  const std::vector<Case> cases = {
      {Pattern::default_(), kBase, "acme/lib/1.0/jars/lib.jar"},
      {Pattern::default_(), with(kBase, {{"scalaVersion", "2.12"}, {"sbtVersion", "1.0"}}),
       "acme/lib/scala_2.12/sbt_1.0/1.0/jars/lib.jar"},
      {Pattern::default_(), with(kBase, {{"classifier", "sources"}}), "acme/lib/1.0/jars/lib-sources.jar"},
      {Pattern::default_(), with(kBase, {{"classifier", ""}}), "acme/lib/1.0/jars/lib-.jar"},
      {Pattern::default_(), Vars{{"organisation", "acme"}, {"revision", "1.0"}, {"type", "jar"}, {"artifact", "lib"}},
       "!Variables not found: module, ext"},
      {Pattern({V("a"), C("/"), V("a")}), {}, "!Variables not found: a, a"},
      {Pattern({C("x"), O({V("b")})}), {}, "x"},
      {Pattern({O({V("a"), O({C("-"), V("b")})})}), {{"a", "A"}}, "A"},
      {Pattern({O({V("a"), O({C("-"), V("b")})})}), {{"b", "B"}}, ""},
      {Pattern({O({V("a"), O({C("-"), V("b")})})}), {{"a", "A"}, {"b", "B"}}, "A-B"},
      {vanishing, {{"a", "A"}}, "A"},
      {Pattern(), {{"a", "b"}}, ""},
      {Pattern({O({})}), {}, ""},
      {Pattern({V("organisation")}), {{"Organisation", "x"}}, "!Variables not found: organisation"},
      {Pattern({V("a"), V("b")}), {{"a", "x/y"}, {"b", "%2e"}, {"unused", "z"}}, "x/y%2e"},
      // A missing variable inside a group is not reported, also beside an outer one.
      {Pattern({O({V("z")}), V("y")}), {}, "!Variables not found: y"},
  };
  for (const auto& c : cases) {
    auto got = c.pattern.substituteVariables(c.vars);
    if (c.expected.starts_with("!")) {
      // The fatal form leaves the test here, so error() below is not read from a result that holds
      // a value.
      ASSERT_FALSE(got) << c.pattern.string();
      EXPECT_EQ(got.error(), c.expected.substr(1));
    } else {
      ASSERT_TRUE(got) << c.pattern.string() << ": " << got.error();
      EXPECT_EQ(*got, c.expected);
    }
  }
}

TEST(PatternTest, FilledValuesAreThoseThatStayed) {
  std::vector<Pattern::Filled> filled;
  const Vars vars = {{"a", "A"}, {"b", "B"}};
  // The text grows to r/A, then the group adds -B and records b at offset 4. The missing c cuts
  // the text back to 3 characters and the records back to one.
  auto got = Pattern({C("r/"), V("a"), O({C("-"), V("b"), V("c")})}).substituteVariables(vars, filled);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "r/A");
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0].name, "a");
  EXPECT_EQ(filled[0].offset, 2u);
}

TEST(PatternTest, TextFormRecordsAndEquality) {
  EXPECT_EQ(Pattern({O({})}).string(), "()");
  // Brackets in constant text are not escaped, so this prints the same as a constant a followed by
  // a variable b. The text alone does not tell patterns apart.
  EXPECT_EQ(Pattern({C("a[b]")}).string(), "a[b]");
  EXPECT_EQ(Pattern::Chunk(C("a")).toString(), "Const(a)");
  EXPECT_EQ(Pattern::Chunk(V("x")).toString(), "Var(x)");
  EXPECT_EQ(Pattern({C("a"), O({V("b")})}).toString(), "Pattern(List(Const(a), Opt(List(Var(b)))))");
  EXPECT_EQ(Pattern::Chunk(O({})).productPrefix(), "Opt");

  // The same text cut at different places: unequal as patterns, equal once printed or expanded.
  auto split = Pattern({C("a"), C("b")});
  auto joined = Pattern({C("ab")});
  EXPECT_NE(split, joined);
  EXPECT_EQ(split.string(), joined.string());
  EXPECT_EQ(split.substituteVariables({}), joined.substituteVariables({}));
  EXPECT_EQ(Pattern({C("a"), C("b")}), split);
  EXPECT_EQ(Pattern({C("a"), C("b")}).hashCode(), split.hashCode());
  // 37 * (37 * (17 + H("Const")) + H(value)), in wrapping arithmetic.
  const auto h = [](std::uint32_t name, std::uint32_t field) {
    // Unsigned arithmetic wraps on overflow where signed would be undefined; the cast comes last.
    return static_cast<std::int32_t>(37u * (37u * (17u + name) + field));
  };
  EXPECT_EQ(C("a").hashCode(),
            h(static_cast<std::uint32_t>(util::hashing::ofString("Const")), static_cast<std::uint32_t>(util::hashing::ofString("a"))));

  EXPECT_EQ(split.productElement(0).name(), "chunks");
  // A pattern has one element, chunks at index 0, so 1 is the first index out of range, and the
  // exception's text is that index.
  try {
    (void)split.productElement(1);
    FAIL() << "no element 1";
  } catch (const util::record::IndexOutOfBounds& e) {
    EXPECT_STREQ(e.what(), "1");
  }
}

TEST(PatternTest, StructuralSubstitution) {
  auto d = Pattern::default_();
  EXPECT_EQ(Pattern({V("defaultPattern")}).substituteDefault(), d);
  auto rooted = Pattern({C("root/"), V("defaultPattern")}).substituteDefault();
  EXPECT_EQ(rooted, d.addPrefix("root/"));
  auto grouped = Pattern({O({V("defaultPattern")})}).substituteDefault();
  // The replacement's chunks go straight into the existing group, with no extra group around them.
  EXPECT_EQ(grouped, Pattern({O(d.chunks())}));
  EXPECT_EQ(Pattern({V("DefaultPattern")}).substituteDefault(), Pattern({V("DefaultPattern")}));
  // The replacement is not searched again.
  EXPECT_EQ(Pattern({V("x")}).substitute("x", {V("x"), C("!")}), Pattern({V("x"), C("!")}));
}

TEST(PatternTest, StripPrefix) {
  struct Case {
    Pattern pattern;
    std::string prefix;
    Pattern expected;
  };
  // The leading constants are joined before the prefix is compared: a/b/ and c/ become a/b/c/, and
  // taking off a/ leaves b/c/. They are joined even when the prefix does not match, and an empty
  // Const stays when nothing is left.
  const std::vector<Case> cases = {
      {Pattern({C("a/b/"), C("c/"), V("x")}), "a/", Pattern({C("b/c/"), V("x")})},
      {Pattern({C("a/"), V("x")}), "a/b", Pattern({C("a/"), V("x")})},
      {Pattern({C("a/"), C("b/"), V("x")}), "z", Pattern({C("a/b/"), V("x")})},
      {Pattern(), "", Pattern({C("")})},
      {Pattern({C("a/"), V("x")}), "a/", Pattern({C(""), V("x")})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.pattern.stripPrefix(c.prefix), c.expected) << c.pattern.toString();

  auto stripped = Pattern::default_().stripPrefix("");
  // The 14 chunks of the layout plus the empty Const put in front.
  EXPECT_EQ(stripped.chunks().size(), 15u);
  EXPECT_EQ(stripped.string(), Pattern::default_().string());
  EXPECT_NE(stripped, Pattern::default_());

  auto moved = Pattern({C("root/"), V("x")}).stripPrefix("root/").addPrefix("mirror/");
  // The Const emptied by stripping stays behind the new prefix, so there are three chunks though
  // the text shows no trace of it.
  EXPECT_EQ(moved, Pattern({C("mirror/"), C(""), V("x")}));
  EXPECT_EQ(moved.string(), "mirror/[x]");
}

TEST(PatternTest, ConstStartOnceUnderThreads) {
  for (int round = 0; round < 20; ++round) {
    // The start is computed once per pattern, so each round needs a new one for the threads to
    // meet on a first call.
    Pattern p({C("file:/"), C("repo/"), V("x"), C("/")});
    std::vector<std::thread> threads;
    std::vector<const std::string*> seen(8);
    // Each thread writes only its own slot, and the slots are read after the joins, so the vector
    // needs no lock. The index is captured by value because the loop goes on changing it.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = &p.constStart(); });
    for (auto& t : threads) t.join();
    for (const auto* s : seen) {
      // Compares addresses: all threads must get the one stored string, not equal copies.
      EXPECT_EQ(s, seen[0]);
      EXPECT_EQ(*s, "file:/repo/");
    }
  }
}

}  // namespace
}  // namespace pelorand::ivy
