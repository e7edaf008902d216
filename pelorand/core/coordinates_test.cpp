/*
 * Pins down what callers may rely on in the coordinate text types: equality and hashing, printed
 * form, the texts of named constants, ordering, and mapping. Each test builds its own values and
 * shares no state with the others. Texts are compared exactly, so a respelled constant or a
 * changed print format fails here.
 */
#include "pelorand/core/coordinates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pelorand::core {
namespace {

TEST(Coordinates, EqualityStaysWithinOneType) {
  EXPECT_EQ(Configuration("compile"), Configuration("compile"));
  EXPECT_EQ(Configuration("compile").hashCode(), Configuration("compile").hashCode());
  // A freshly built value and the named constant must hash alike, or one could not find the other
  // in a hashed container.
  EXPECT_EQ(std::hash<Configuration>{}(Configuration("compile")), std::hash<Configuration>{}(Configuration::compile()));
  EXPECT_NE(Configuration("compile"), Configuration("Compile"));
  // Configuration("compile") == Classifier("compile") does not compile: the types never meet.
  static_assert(!std::equality_comparable_with<Configuration, Classifier>);
  // Wrapping a raw string has to be spelled out, so a plain text cannot slip in where an
  // organization is expected.
  static_assert(!std::is_convertible_v<std::string, Organization>);
}

TEST(Coordinates, TextForms) {
  struct Case {
    std::string got, want;
  };
  const std::vector<Case> cases = {
      {Configuration::compile().toString(), "Configuration(compile)"},
      {Organization("org.example").toString(), "Organization(org.example)"},
      {Classifier::empty().toString(), "Classifier()"},
      {Type::source().toString(), "Type(src)"},
      {Extension::empty().toString(), "Extension()"},
      {ModuleName("lib").toString(), "ModuleName(lib)"},
      {Configuration::default_().toString(), "Configuration(default)"},
      {Configuration::all().toString(), "Configuration(*)"},
      {Type::testJar().toString(), "Type(test-jar)"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Coordinates, ConstantTexts) {
  EXPECT_EQ(Configuration::defaultCompile().value(), "default(compile)");
  EXPECT_EQ(Configuration::defaultRuntime().value(), "default(runtime)");
  EXPECT_EQ(Configuration::import().value(), "import");
  EXPECT_EQ(Type::javaSource().value(), "java-source");
  EXPECT_EQ(Type::all().value(), "*");
  EXPECT_EQ(Extension::pom().value(), "pom");
  EXPECT_EQ(Classifier::sources().value(), "sources");
}

TEST(Coordinates, OrderingIsByCharacterCode) {
  std::vector<Organization> orgs{Organization("b"), Organization("a"), Organization("ab"), Organization("B")};
  // By code, "B" (0x42) precedes "a" (0x61); "a" is a prefix of "ab" and comes first; "b" (0x62)
  // is last.
  std::sort(orgs.begin(), orgs.end(), Organization::ordering());
  std::vector<std::string> texts;
  for (const auto& o : orgs) texts.push_back(o.value());
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "a", "ab", "b"}));
  // Bytes above 0x7f sort after ASCII (unsigned comparison).
  EXPECT_TRUE(ModuleName::ordering()(ModuleName("z"), ModuleName("\xc3\xa9")));
}

TEST(Coordinates, MapAndEmptiness) {
  EXPECT_EQ(Organization("a").map([](const std::string& s) { return s + ".x"; }), Organization("a.x"));
  EXPECT_FALSE(Configuration::empty().nonEmpty());
  EXPECT_TRUE(Type::empty().isEmpty());
  EXPECT_TRUE(Classifier::tests().nonEmpty());
}

}  // namespace
}  // namespace pelorand::core
