#include "pelorand/resolution/properties.h"

#include <gtest/gtest.h>

#include "pelorand/core/errors.h"
#include "pelorand/resolution/expansion_budget.h"
#include "pelorand/resolution/test_records.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;

TEST(Properties, SubstitutePropsTable) {
  struct Case {
    std::string input;
    PropertyMap props;
    bool trim;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"1.0", {{"v", "2"}}, false, "1.0"},
      {"$1.0", {}, false, "$1.0"},
      {"${v}", {{"v", " 2.0 "}}, false, " 2.0 "},
      {"${v}", {{"v", " 2.0 "}}, true, "2.0"},
      {"${v}", {{"v", "\t2.0\n"}}, true, "2.0"},
      {"a${x}b${y}c", {{"x", "1"}}, false, "a1b${y}c"},
      {"${v", {{"v", "1"}}, false, "${v"},
      {"x${", {{"v", "1"}}, false, "x${"},
      {"$${v}", {{"v", "1"}}, false, "$1"},
      {"${}", {{"", "empty"}}, false, "empty"},
      {"${}", {}, false, "${}"},
      {"${a${b}}", {{"b", "1"}}, false, "${a${b}}"},
      {"${a}", {{"a", "${b}"}, {"b", "2"}}, false, "${b}"},  // inserted values are not rescanned
      {"${a}-${a}", {{"a", "x"}}, false, "x-x"},
      {"$", {}, false, "$"},
      {"${x}$", {{"x", "1"}}, false, "1$"},
      // After the last "}" nothing closes: the rest is copied as written.
      {"${v}-${w-${v", {{"v", "1"}, {"w", "2"}}, false, "1-${w-${v"},
      {"${v${w}", {{"v${w", "3"}}, false, "3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substituteProps(c.input, c.props, c.trim), c.expected) << c.input;
    // Read by name, resolved properties give what the map of the same resolved list gives.
    const PropertyList list(c.props.begin(), c.props.end());
    EXPECT_EQ(substituteProps(c.input, resolvedProperties({&list}), c.trim),
              substituteProps(c.input, resolvedPropertyMap({&list}), c.trim))
        << c.input;
  }
}

// Lists split in parts, repeated names, chains, cycles and references nobody defines: the
// properties read by name answer as the map of the same parts, name for name.
TEST(Properties, ResolvedPropertiesAnswerAsTheirMap) {
  const std::vector<std::vector<PropertyList>> cases = {
      {},
      {{}},
      {{{"a", "${b}"}, {"b", "x${c}"}, {"c", "y"}}},
      {{{"v", "1"}}, {{"v", "2"}, {"w", "${v}"}}, {{"v", "${missing}"}}},
      {{{"a", "${b}"}, {"b", "${a}"}}, {{"c", "${d}{y}"}, {"d", "$"}, {"y", "z"}}},
      {{{"", "empty"}, {"p.q", "${}"}}, {{"p", "1"}, {"p.q", "${p}.${p}"}, {"zz", "${p.q}"}}},
  };
  for (const auto& parts : cases) {
    std::vector<const PropertyList*> pointers;
    for (const auto& part : parts) pointers.push_back(&part);
    const PropertyMap map = resolvedPropertyMap(pointers);
    const ResolvedProperties resolved = resolvedProperties(pointers);
    EXPECT_EQ(resolved.toMap(), map);
    EXPECT_EQ(resolved.size(), map.size());
    for (const auto& [name, value] : map) EXPECT_EQ(resolved.find(name), std::optional<std::string_view>(value)) << name;
    for (const std::string unknown : {"", "x", "p.", "zzz", "${p}"}) {
      if (!map.contains(unknown)) {
        EXPECT_EQ(resolved.find(unknown), std::nullopt) << unknown;
      }
    }
  }
}

// A project's resolved properties, parents' lists in front, read by name as the map of the
// same lists: with and without parent and packaging, built-ins winning over own entries.
TEST(Properties, ProjectResolvedPropertiesAnswerAsTheProjectMap) {
  const PropertyList parentList = {{"a", "${version}"}, {"v", "p"}, {"packaging.seen", "${project.packaging}"}};
  const std::vector<Project> projects = {
      project({.coords = "org.x:lib", .version = "1.0", .properties = {{"version", "own"}, {"q", "${v}-${version}"}}}),
      project({.coords = "org.x:lib",
               .version = "2.0",
               .properties = {{"q", "${project.parent.groupId}:${parent.version}"}, {"v", "own"}},
               .parent = std::pair("org.p:parent", "7"),
               .packaging = "bundle"}),
  };
  for (const auto& p : projects) {
    for (const std::vector<const PropertyList*>& before :
         {std::vector<const PropertyList*>{}, std::vector<const PropertyList*>{&parentList}}) {
      const PropertyMap map = projectPropertyMap(p, before);
      EXPECT_EQ(projectResolvedProperties(p, before).toMap(), map);
    }
  }
}

TEST(Properties, HasPropsTable) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"${}", true},   {"x${y}z", true}, {"${", false},  {"$x{y}", false},
      {"x${", false},  {"}${y", false},  {"", false},    {"$${a}", true},
      {"${a}${", true}, {"${${${", false}, {"${}${", true}, {"$}{", false},
  };
  for (const auto& [s, expected] : cases) EXPECT_EQ(hasProps(s), expected) << s;
}

TEST(Properties, SubstituteResolvesChainsAndKeepsCycles) {
  EXPECT_EQ(substitute({{"a", "${b}"}, {"b", "x${c}"}, {"c", "y"}}),
            (PropertyList{{"a", "xy"}, {"b", "xy"}, {"c", "y"}}));
  EXPECT_EQ(substitute({{"a", "${b}"}, {"b", "${a}"}}), (PropertyList{{"a", "${b}"}, {"b", "${a}"}}));
  EXPECT_EQ(substitute({{"v", "1"}, {"v", "2"}, {"w", "${v}"}}),
            (PropertyList{{"v", "1"}, {"v", "2"}, {"w", "2"}}));
  // A later entry that still holds a reference does not hide an earlier plain one.
  EXPECT_EQ(substitute({{"v", "1"}, {"v", "${missing}"}, {"w", "${v}"}}),
            (PropertyList{{"v", "1"}, {"v", "${missing}"}, {"w", "1"}}));
  // A reference that a replacement puts together is resolved in a later pass; an
  // unterminated one stays.
  EXPECT_EQ(substitute({{"d", "$"}, {"y", "z"}, {"a", "${d}{y}"}, {"u", "${y"}}),
            (PropertyList{{"d", "$"}, {"y", "z"}, {"a", "z"}, {"u", "${y"}}));
  // Deep chains resolve whatever their order.
  EXPECT_EQ(substitute({{"a", "${b}${b}"}, {"b", "${c}-"}, {"c", "${d}"}, {"d", "q"}}),
            (PropertyList{{"a", "q-q-"}, {"b", "q-"}, {"c", "q"}, {"d", "q"}}));
  // A value that waits, unchanged, on names that gain values rounds later, while other
  // values change; and one whose reference a replacement puts together out of values that
  // are themselves worked out over several rounds.
  EXPECT_EQ(substitute({{"w", "${a}|${c}"}, {"a", "A"}, {"c", "${d}"}, {"d", "${e}"}, {"e", "C"}, {"x", "${w}"}}),
            (PropertyList{{"w", "A|C"}, {"a", "A"}, {"c", "C"}, {"d", "C"}, {"e", "C"}, {"x", "A|C"}}));
  EXPECT_EQ(substitute({{"o", "${"}, {"k", "}"}, {"q", "${r}"}, {"r", "${s}"}, {"s", "Q"}, {"w", "${o}q${k}"}}),
            (PropertyList{{"o", "${"}, {"k", "}"}, {"q", "Q"}, {"r", "Q"}, {"s", "Q"}, {"w", "Q"}}));
  // A waiting value sees a name's later plain entry once that entry loses its reference.
  EXPECT_EQ(substitute({{"w", "${m}-${v}"}, {"v", "1"}, {"v", "${t}"}, {"t", "${u}"}, {"u", "2"}, {"m", "${t}"}}),
            (PropertyList{{"w", "2-1"}, {"v", "1"}, {"v", "2"}, {"t", "2"}, {"u", "2"}, {"m", "2"}}));
  EXPECT_TRUE(substitute({}).empty());
}

TEST(Properties, StaticProjectProperties) {
  Project plain = project({.coords = "org.g:lib", .version = "1.2"});
  PropertyList props = staticProjectProperties(plain);
  ASSERT_EQ(props.size(), 10u);
  EXPECT_EQ(props[0], (std::pair<std::string, std::string>("pom.groupId", "org.g")));
  EXPECT_EQ(props[5], (std::pair<std::string, std::string>("version", "1.2")));
  EXPECT_EQ(props[9], (std::pair<std::string, std::string>("project.packaging", "jar")));

  Project child = project({.coords = "org.g:lib", .version = "1.2", .parent = std::pair("org.p:parent", "7"),
                           .packaging = "bundle"});
  props = staticProjectProperties(child);
  ASSERT_EQ(props.size(), 16u);
  EXPECT_EQ(props[9].second, "bundle");
  EXPECT_EQ(props[12], (std::pair<std::string, std::string>("project.parent.version", "7")));
  EXPECT_EQ(props[15], (std::pair<std::string, std::string>("parent.version", "7")));
}

TEST(Properties, ProjectPropertiesLetBuiltInsWin) {
  Project p = project({.coords = "org.g:lib", .version = "1.2",
                       .properties = {{"version", "9"}, {"full", "${project.groupId}:${version}"}}});
  PropertyMap map = toPropertyMap(projectProperties(p));
  EXPECT_EQ(map["version"], "1.2");
  EXPECT_EQ(map["full"], "org.g:1.2");
}

TEST(Properties, DependencyPairSubstitution) {
  PropertyMap props = {{"g", "org.x"}, {"v", " 2.0 "}, {"c", "tests"}, {"scope", "test"}};
  Entry unchanged(cfg("compile"), dep("org.a:a", "1.0"));
  Entry same = withProperties(unchanged, props);
  EXPECT_EQ(same.second.identity(), unchanged.second.identity());

  Dependency templ = Dependency::apply(
      mod("${g}", "lib"), vc("${v}"), core::VariantSelector::ConfigurationBased(Configuration("${scope}")),
      excl({"${g}:other"}), core::Publication::apply("", core::Type("jar"), core::Extension::empty(), core::Classifier("${c}")),
      true, true);
  auto [variant, d] = withProperties(Entry(cfg("${scope}"), templ), props);
  EXPECT_EQ(variant, cfg("test"));
  EXPECT_EQ(d.module(), mod("org.x", "lib"));
  EXPECT_EQ(d.versionConstraint().asString(), "2.0");
  EXPECT_EQ(d.publication().classifier().value(), "tests");
  EXPECT_EQ(*d.variantSelector().asConfiguration(), Configuration("test"));
  EXPECT_EQ(d.minimizedExclusions(), excl({"org.x:other"}));
  EXPECT_TRUE(d.optional());

  // Only an exclusion holds a reference: the constraint stays the same record.
  Dependency exclOnly = dep("org.a:a", "1.0").withMinimizedExclusions(excl({"${g}:y"}));
  Dependency rebuilt = withProperties(Entry(cfg(""), exclOnly), props).second;
  EXPECT_TRUE(rebuilt.versionConstraint().sameRecord(exclOnly.versionConstraint()));
  EXPECT_EQ(rebuilt.minimizedExclusions(), excl({"org.x:y"}));
}

TEST(Properties, SubstitutedCoordinateThatTheModelRefusesRaises) {
  // Substitution itself never fails, but the record it builds validates its coordinates.
  for (const std::string bad : {"..", "a/b", "."}) {
    PropertyMap props = {{"g", bad}};
    try {
      (void)withProperties(Entry(cfg(""), dep("${g}:lib", "1.0")), props);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const core::InvalidCoordinate& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

TEST(Properties, ManagementMapSubstitution) {
  PropertyMap props = {{"g", "x"}, {"v", " 3.0"}};
  DependencyManagement::Map plain = {{key("x:a"), values("compile", "1.0")}};
  EXPECT_FALSE(withProperties(plain, props).has_value());

  DependencyManagement::Map merging = {{key("${g}:a"), values("", "${v}", {}, true)},
                                       {key("x:a"), values("test", "", {"o:n"})}};
  auto out = withProperties(merging, props);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 1u);
  const auto& merged = out->at(key("x:a"));
  EXPECT_EQ(merged.versionConstraint().asString(), "3.0");
  EXPECT_TRUE(merged.optional());
  EXPECT_EQ(merged.minimizedExclusions(), excl({"o:n"}));

  Overrides none = overrides({{key("x:a"), values("compile", "1.0")}});
  EXPECT_TRUE(withProperties(none, props).sameInstance(none));
  Overrides withRef = overrides({{key("x:a"), values("", "${v}")}});
  Overrides substituted = withProperties(withRef, props);
  EXPECT_EQ(substituted.get(key("x:a"))->versionConstraint().asString(), "3.0");
  Overrides unknownRef = overrides({{key("x:a"), values("", "${nope}")}});
  EXPECT_TRUE(withProperties(unknownRef, props).sameInstance(unknownRef));
}


// p0 of 1,000 characters, then p<i> = "${p<i-1>}${p<i-1>}": p10 is 1,024,000 characters,
// p11 would be twice that.
PropertyList doubling(int levels) {
  PropertyList list = {{"p0", std::string(1000, 'x')}};
  for (int i = 1; i <= levels; ++i) {
    const std::string previous = "${p" + std::to_string(i - 1) + "}";
    list.emplace_back("p" + std::to_string(i), previous + previous);
  }
  return list;
}

template <class F>
std::optional<PropertyExpansionTooLarge> raised(F f) {
  try {
    f();
  } catch (const PropertyExpansionTooLarge& e) {
    return e;
  }
  return std::nullopt;
}

TEST(PropertyExpansionBounds, AValueOverOneMebibyteStopsTheSubstitutionNamingItsProperty) {
  // Ten levels fit, the eleventh does not; forty would be a terabyte.
  EXPECT_EQ(substitute(doubling(10)).back().second.size(), 1'024'000u);
  auto e = raised([] { (void)substitute(doubling(40)); });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->property(), "p11");
  EXPECT_FALSE(e->total());
  EXPECT_STREQ(e->what(), "Property \"p11\" expands to more than 1 MiB");
  EXPECT_EQ(std::string(e->of("org:a:1.0").what()), "Property \"p11\" of org:a:1.0 expands to more than 1 MiB");

  // Read by name, the same list fails the same way, and the next list is worked out whole.
  const PropertyList deep = doubling(40);
  e = raised([&] { (void)resolvedProperties({&deep}); });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->property(), "p11");
  const PropertyList small = {{"a", "${b}"}, {"b", "1"}};
  EXPECT_EQ(resolvedProperties({&small}).toMap(), (PropertyMap{{"a", "1"}, {"b", "1"}}));

  // A text substituted once: the reference that crosses the bound is named.
  const PropertyMap half = {{"half", std::string(600'000, 'h')}, {"v", "1"}};
  EXPECT_EQ(substituteProps("${v}-${half}", half).size(), 600'002u);
  e = raised([&] { (void)substituteProps("${v}${half}${half}", half); });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->property(), "half");
  EXPECT_FALSE(e->total());
}

TEST(PropertyExpansionBounds, InsertionsShareSixteenMebibytesWithinOneBudget) {
  // Twenty copies of a 1,024,000-character value: each one fits, together they do not.
  PropertyList list = doubling(10);
  for (int i = 0; i < 20; ++i) list.emplace_back("q" + std::to_string(i), "${p10}");
  auto e = raised([&] { (void)substitute(list); });
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->total());
  EXPECT_EQ(std::string(e->of("org:a:1.0").what()).find("Properties of org:a:1.0 expand to more than 16 MiB in all"), 0u)
      << e->what();

  // Outside a scope every call has a budget of its own; inside one they all draw on it.
  const PropertyMap big = {{"big", std::string(1'000'000, 'b')}};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(substituteProps("${big}", big).size(), 1'000'000u);
  const ExpansionBudget scope;
  {
    const ExpansionBudget nested;  // the outer scope stays in force
    EXPECT_EQ(ExpansionBudget::current(), &scope);
  }
  e = raised([&] {
    for (int i = 0; i < 20; ++i) (void)substituteProps("${big}", big);
  });
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->total());
  EXPECT_EQ(e->property(), "big");
}

// A value of about a mebibyte that gains an empty value in each of many rounds is built again
// in each of them: those rebuilds count, so a few kilobytes of properties cannot make the
// substitution copy gigabytes. Values that only wait, unchanged, cost nothing.
TEST(PropertyExpansionBounds, AValueBuiltAgainInLaterRoundsCountsAgain) {
  auto chained = [](int rounds, bool waiting) {
    PropertyList list = doubling(10);
    list.emplace_back("e0", "");
    std::string big = "${p10}";
    for (int i = 1; i < rounds; ++i) {
      list.emplace_back("e" + std::to_string(i), "${e" + std::to_string(i - 1) + "}");
      if (!waiting) big += "${e" + std::to_string(i) + "}";
    }
    if (waiting) big += "${nobody}";
    list.emplace_back("big", big);
    return list;
  };
  // "${p10}" goes in in the eleventh round; with the doubling's own 3 MB, nine rebuilds of
  // 1,024,000 bytes after it fit in 16 MiB, nineteen do not.
  EXPECT_EQ(substitute(chained(20, false)).back().second.size(), 1'024'000u);
  auto e = raised([&] { (void)substitute(chained(30, false)); });
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->total());
  EXPECT_EQ(e->property(), "big");
  // The same value left waiting on a name nobody gives is built once, however many rounds
  // the others take.
  const PropertyList waited = substitute(chained(400, true));
  EXPECT_EQ(waited.back().second, std::string(1'024'000, 'x') + "${nobody}");
  EXPECT_EQ(waited[waited.size() - 2].second, "");
}

}  // namespace
}  // namespace pelorand::resolution
