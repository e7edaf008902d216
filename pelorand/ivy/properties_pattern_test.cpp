/*
 * Checks pattern parsing, property substitution and the text form of the records. Two tables feed
 * short inputs through parsed(), one comparing the element tree and the other the resulting
 * Pattern or error text. A separate test pushes nesting past its limit with inputs deep enough to
 * overflow the stack if recursion were unbounded.
 */
#include "pelorand/ivy/properties_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorand::ivy {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// namespace of their types; inside the unnamed namespace below they would not be found.
inline void PrintTo(const PropertiesPattern::ChunkOrProperty& c, std::ostream* os) { *os << c.toString(); }
inline void PrintTo(const Pattern& p, std::ostream* os) { *os << p.toString(); }
namespace {

using PP = PropertiesPattern;
using C = Pattern::Const;
using V = Pattern::Var;
using O = Pattern::Opt;

PP parsed(std::string_view text) {
  auto p = PP::parse(text);
  EXPECT_TRUE(p);
  return *p;
}

TEST(PropertiesPatternTest, ParseTable) {
  struct Case {
    std::string text;
    PP::Chunks expected;
  };
  // Malformed rows expect the prefix before the first incomplete element. In "x/(a/(b)/[c" the
  // open "[" stops the group's content, the group then lacks its ")", and only "x/" remains
  // although "(b)" was whole.
  const std::vector<Case> cases = {
      {"", {}},
      {"[organisation]/[module]/[revision]",
       {PP::Var("organisation"), PP::Const("/"), PP::Var("module"), PP::Const("/"), PP::Var("revision")}},
      {"[a-b]", {PP::Var("a-b")}},
      {"[]", {}},
      {"a$b", {PP::Const("a")}},
      {"a]b", {PP::Const("a")}},
      {"a)b", {PP::Const("a")}},
      {"a{b", {PP::Const("a")}},
      {"a}b", {PP::Const("a")}},
      {"a(b", {PP::Const("a")}},
      {"a[b", {PP::Const("a")}},
      {"abc/${x", {PP::Const("abc/")}},
      {"x/(a/(b)/[c", {PP::Const("x/")}},
      {"${}", {}},
      {"${-a}", {}},
      {"${a b}", {PP::Prop("a b", std::nullopt)}},
      {"()", {PP::Opt({})}},
      {"((a))", {PP::Opt(PP::Chunks{PP::Opt({PP::Const("a")})})}},
      {"${a-b-c}", {PP::Prop("a", PP::Chunks{PP::Const("b-c")})}},
      {"${a-}", {PP::Prop("a", PP::Chunks{})}},
      {"${a-[b]}x", {PP::Prop("a", PP::Chunks{PP::Var("b")}), PP::Const("x")}},
      {"日本/[x]", {PP::Const("日本/"), PP::Var("x")}},
      {"$ {a}", {}},
      {"${a]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text).chunks(), c.expected) << c.text;
}

TEST(PropertiesPatternTest, NestingIsBounded) {
  auto nested = [](int depth) { return std::string(depth, '(') + "x" + std::string(depth, ')'); };
  // Counts groups by following the first element of each level, and stops at the first one that is
  // not a group or at an empty level.
  auto depthOf = [](const PP& p) {
    int d = 0;
    const PP::Chunks* chunks = &p.chunks();
    while (!chunks->empty()) {
      const auto* opt = std::get_if<PP::Opt>(&chunks->front().value());
      if (!opt) break;
      ++d;
      chunks = &opt->content();
    }
    return d;
  };
  EXPECT_EQ(depthOf(parsed(nested(PP::kMaxNesting))), PP::kMaxNesting);
  // One level deeper fails like an unclosed group, and so does every group around it.
  EXPECT_TRUE(parsed(nested(PP::kMaxNesting + 1)).chunks().empty());
  // The constant before the group shows that only the group is lost, not the text already read.
  EXPECT_EQ(parsed("a" + nested(100000)).chunks(), PP::Chunks{PP::Const("a")});
  // Builds "a${p-${p-..." with nothing closed, which drives the recursion through alternatives
  // instead of groups.
  std::string alternatives = "a";
  for (int i = 0; i < 100000; ++i) alternatives += "${p-";
  EXPECT_EQ(parsed(alternatives).chunks(), PP::Chunks{PP::Const("a")});
}

TEST(PropertiesPatternTest, SubstituteTable) {
  struct Case {
    std::string text;
    Pattern::Chunks expected;
    std::string error;
  };
  // An empty error means success is expected. "(${x})/${y}" shows that a missing name inside a
  // group still fails the whole substitution instead of just dropping the group.
  const std::vector<Case> cases = {
      {"", {}, ""},
      {"[organisation]/[module]", {V("organisation"), C("/"), V("module")}, ""},
      {"()", {O({})}, ""},
      {"${a-}", {}, ""},
      {"x/${a-b}/y", {C("x/"), C("b"), C("/y")}, ""},
      {"${a-[b]}", {V("b")}, ""},
      {"${a-(c)}", {O({C("c")})}, ""},
      {"(a/[b])", {O({C("a/"), V("b")})}, ""},
      {"${x}", {}, "Property(ies) not found: x"},
      {"${x}/${y}/${x}", {}, "Property(ies) not found: x, y, x"},
      {"(${x})/${y}", {}, "Property(ies) not found: x, y"},
      {"${a-${b}}", {}, "Property(ies) not found: b"},
  };
  for (const auto& c : cases) {
    auto got = parsed(c.text).substituteProperties({});
    if (!c.error.empty()) {
      // ASSERT is needed here, since error() may only be read when there is no value.
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), c.error);
    } else {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, Pattern(c.expected)) << c.text;
    }
  }
  // The table substitutes with no properties at all, so this is the case where a supplied value is
  // used.
  auto found = parsed("${home}/x").substituteProperties({{"home", "/h"}});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, Pattern({C("/h"), C("/x")}));
}

TEST(PropertiesPatternTest, RecordText) {
  EXPECT_EQ(parsed("a${b-c}").toString(), "PropertiesPattern(List(Const(a), Prop(b, Some(List(Const(c))))))");
  EXPECT_EQ(parsed("${b}").chunks().front().toString(), "Prop(b, None)");
  EXPECT_EQ(parsed("a[b]").hashCode(), parsed("a[b]").hashCode());
}

}  // namespace
}  // namespace pelorand::ivy
