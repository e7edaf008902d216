/*
 * Checks the descriptor reader by feeding it small XML texts and comparing the resulting project,
 * or the exact error text. Most tests build their input with ivyModule() and read it through
 * project(), which reports a failed read; tests that expect an error call IvyXml::project
 * directly. Dependencies are flattened into DepView values so that whole tables of cases can be
 * compared and printed. The tests share no state, and the later ones pin the size limits exactly
 * at and just past their edges.
 */
#include "pelorand/ivy/ivy_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/util/xml/xml_parse.h"

namespace pelorand::ivy {
namespace {

using core::Configuration;
using util::Xml::NodePtr;

NodePtr xml(const std::string& text) {
  auto root = util::compatibility::xmlParseDom(text);
  EXPECT_TRUE(root) << text;
  return *root;
}

// Binds the prefix e to the extra-attribute namespace and o to an unrelated one, so cases can show
// which attributes are picked up. The info element comes before the body, and the default one
// holds just the three required coordinates.
std::string ivyModule(const std::string& body, const std::string& info = R"(<info organisation="org" module="mod" revision="1.0"/>)") {
  return R"(<ivy-module version="2.0" xmlns:e="http://ant.apache.org/ivy/extra" xmlns:o="urn:other">)" + info + body +
         "</ivy-module>";
}

core::Project project(const std::string& text) {
  auto p = IvyXml::project(*xml(text));
  EXPECT_TRUE(p) << (p ? "" : p.error());
  return p ? *p : core::Project::apply(core::Module::apply(core::Organization("x"), core::ModuleName("x")), "", {}, {},
                                       std::nullopt, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt, false,
                                       std::nullopt, {}, core::Info::empty());
}

std::string pair(const Configuration& a, const Configuration& b) { return a.value() + "->" + b.value(); }

TEST(IvyXmlTest, Mappings) {
  struct Case {
    std::string text;
    std::vector<std::string> pairs;
  };
  // The odd rows fix how separators behave. "a;;b" keeps its empty middle group, which maps the
  // empty name to the default, whereas ";" has only trailing empties and gives no pairs. "a,->b"
  // loses the empty last piece, but in "a, ->b" the last piece is a blank, which survives the cut
  // and is trimmed to an empty name afterwards.
  const std::vector<Case> cases = {
      {"compile->default", {"compile->default"}},
      {"compile", {"compile->default(runtime)"}},
      {"a,b->c;d", {"a->c", "b->c", "d->default(runtime)"}},
      {"a->b,c", {"a->b", "a->c"}},
      {"a,b->c,d", {"a->c", "a->d", "b->c", "b->d"}},
      {"*->*", {"*->*"}},
      {" a , b -> c ", {"a->c", "b->c"}},
      {"a->", {"a->"}},
      {"->b", {"->b"}},
      {"->", {"->"}},
      {"a->b->c", {"a->b->c"}},
      {"a->,b", {"a->", "a->b"}},
      {"a,->b", {"a->b"}},
      {"a, ->b", {"a->b", "->b"}},
      {"a;;b", {"a->default(runtime)", "->default(runtime)", "b->default(runtime)"}},
      {"", {"->default(runtime)"}},
      {";", {}},
      {",->b", {}},
  };
  // The vectors are compared whole, so the order of the pairs is checked as well as their content.
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& [from, to] : IvyXml::mappings(c.text)) got.push_back(pair(from, to));
    EXPECT_EQ(got, c.pairs) << "'" << c.text << "'";
  }
}

// With no sections at all, two defaults appear: the single configuration "default" and one jar
// named after the module, published under all configurations.
TEST(IvyXmlTest, MinimalDescriptor) {
  auto p = project(ivyModule(""));
  EXPECT_EQ(p.module().organization().value(), "org");
  EXPECT_EQ(p.module().name().value(), "mod");
  EXPECT_TRUE(p.module().attributes().empty());
  EXPECT_EQ(p.version0().repr(), "1.0");
  EXPECT_TRUE(p.dependencies0().empty());
  EXPECT_EQ(p.configurations(), (core::Project::Configurations{{Configuration::default_(), {}}}));
  EXPECT_TRUE(p.properties().empty());
  // Stops the test on a wrong size, because the next lines index the first element.
  ASSERT_EQ(p.publications0().size(), 1u);
  EXPECT_EQ(p.publications0()[0].first, core::Variant(core::Variant::Configuration(Configuration::all())));
  EXPECT_EQ(p.publications0()[0].second,
            core::Publication::apply("mod", core::Type::jar(), core::Extension::jar(), core::Classifier::empty()));
  EXPECT_EQ(p.info(), core::Info::empty());
  EXPECT_EQ(p.overrides(), core::Overrides::empty());
  EXPECT_FALSE(p.relocated());
  EXPECT_FALSE(p.actualVersionOpt0());
}

TEST(IvyXmlTest, CoordinateErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The row with only a module lacks both organisation and revision, and shows that the
  // organisation is reported first. The row with both a backslash and a slash expects the slash to
  // be named, although the backslash comes first in the text.
  const std::vector<Case> cases = {
      {"<ivy-module/>", "Info not found"},
      {ivyModule("", R"(<info organisation="o" module="m"/>)"), "Missing attribute revision"},
      {ivyModule("", R"(<info module="m"/>)"), "Missing attribute organisation"},
      {ivyModule("", R"(<info organisation="a/b" module="m" revision="1"/>)"), "organisation a/b contains invalid '/'"},
      {ivyModule("", R"(<info organisation="o" module="a\b" revision="1"/>)"), "module a\\b contains invalid '\\'"},
      {ivyModule("", R"(<info organisation="a\/b" module="m" revision="1"/>)"), "organisation a\\/b contains invalid '/'"},
      {ivyModule("", R"(<info organisation="o" module="m" revision="x/y"/>)"), "revision x/y contains invalid '/'"},
      {ivyModule("", R"(<info organisation="o" module="m" revision=".."/>)"), "revision .. contains invalid '..'"},
  };
  for (const auto& c : cases) {
    // Calls the reader directly, as the project() helper would count the expected error as a
    // failure.
    auto p = IvyXml::project(*xml(c.text));
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error(), c.error);
  }
  // An empty organisation passes; the root's own name plays no part.
  EXPECT_TRUE(IvyXml::project(*xml(R"(<other><info organisation="" module="m" revision="1"/></other>)")));
}

TEST(IvyXmlTest, InfoAttributesDescriptionLicencesDate) {
  // Several near misses are packed into one element: e:Info.z and e:info lack the exact "info."
  // prefix and stay attributes, o:w is in the wrong namespace, homepage on the info element is not
  // the one that is read, the second description is passed over, and the licence without a name is
  // dropped.
  auto p = project(ivyModule(
      "", R"(<info organisation="o" module="m" revision="1" e:x="X" e:info.y="Y" e:Info.z="Z" e:info="I" o:w="W" homepage="h"
              publication="20240102030405">
               <description homepage="http://home">  Some text 
</description>
               <description>second</description>
               <license name="A" url="u"/><license url="v"/></info>)"));
  EXPECT_EQ(p.module().attributes(), (core::Module::AttributeMap{{"x", "X"}, {"Info.z", "Z"}, {"info", "I"}}));
  EXPECT_EQ(p.properties(), (core::Project::Properties{{"info.y", "Y"}}));
  EXPECT_EQ(p.info().description(), "Some text");
  EXPECT_EQ(p.info().homePage(), "http://home");
  ASSERT_EQ(p.info().licenseInfo().size(), 1u);
  EXPECT_EQ(p.info().licenseInfo()[0].name, "A");
  EXPECT_EQ(p.info().licenseInfo()[0].url, std::optional<std::string>("u"));
  ASSERT_TRUE(p.info().publication());
  const auto& when = *p.info().publication();
  // Compared through toString(), which checks that the 14 digits are read as year, month, day,
  // hour, minute and second.
  EXPECT_EQ(when.toString(), (util::DateTime{2024, 1, 2, 3, 4, 5}).toString());
  // One digit short, one digit too many, the right length with wrong characters, and empty: each
  // leaves the date unset without failing the descriptor.
  for (std::string stamp : {"2024010203040", "202401020304050", "2024-01-02T030", ""}) {
    auto q = project(ivyModule("", R"(<info organisation="o" module="m" revision="1" publication=")" + stamp + R"("/>)"));
    EXPECT_FALSE(q.info().publication()) << stamp;
  }
}

TEST(IvyXmlTest, ConfigurationsAndPublications) {
  auto configured = [](const std::string& confs, const std::string& artifacts) {
    return project(ivyModule("<configurations>" + confs + "</configurations><publications>" + artifacts + "</publications>"));
  };
  // Writes each publication as "configuration:name" in project order, so the expectations below
  // also pin the order.
  auto text = [](const core::Project& p) {
    std::vector<std::string> out;
    for (const auto& [v, pub] : p.publications0()) out.push_back(v.asConfiguration()->value() + ":" + pub.name());
    return out;
  };
  // The nameless configuration disappears, "a, b" keeps the blank in front of its second parent,
  // and extends="" gives one parent with an empty name rather than no parent.
  auto p = configured(R"(<conf name="compile"/><conf name="runtime" extends="compile"/><conf name="test" extends="runtime,compile"/><conf extends="x"/><conf name="s" extends="a, b"/><conf name="e" extends=""/>)",
                      "");
  using Cs = std::vector<Configuration>;
  EXPECT_EQ(p.configurations(), (core::Project::Configurations{{Configuration("compile"), {}},
                                                              {Configuration("runtime"), Cs{Configuration("compile")}},
                                                              {Configuration("test"), Cs{Configuration("runtime"), Configuration("compile")}},
                                                              {Configuration("s"), Cs{Configuration("a"), Configuration(" b")}},
                                                              {Configuration("e"), Cs{Configuration("")}}}));
  EXPECT_TRUE(p.publications0().empty());

  // B names no configuration and so appears under both, after the artifact that belongs to the
  // configuration itself: "compile:C" comes before "compile:B" although C is written last.
  EXPECT_EQ(text(configured(R"(<conf name="compile"/><conf name="test"/>)",
                            R"(<artifact name="A" conf="test"/><artifact name="B"/><artifact name="C" conf="compile"/>)")),
            (std::vector<std::string>{"compile:C", "compile:B", "test:A", "test:B"}));
  // A repeated configuration is walked twice when artifacts are spread, so each artifact shows up
  // twice, while the configuration map checked next keeps one entry with the last "extends".
  EXPECT_EQ(text(configured(R"(<conf name="a" extends="b"/><conf name="a"/>)", R"(<artifact name="A" conf="a"/><artifact name="S"/>)")),
            (std::vector<std::string>{"a:A", "a:S", "a:A", "a:S"}));
  EXPECT_EQ(configured(R"(<conf name="a" extends="b"/><conf name="a"/>)", "").configurations(),
            (core::Project::Configurations{{Configuration("a"), {}}}));
  // Only exact names match. Y is filed under "compile" and " test", Z under an undeclared name and
  // W under the empty name, so just X reaches "test".
  EXPECT_EQ(text(configured(R"(<conf name="compile"/><conf name="test"/>)",
                            R"(<artifact name="X" conf="compile,test"/><artifact name="Y" conf="compile, test"/><artifact name="Z" conf="other"/><artifact name="W" conf=""/>)")),
            (std::vector<std::string>{"compile:X", "compile:Y", "test:X"}));
  // An empty section differs from a missing one, which would give the configuration "default".
  EXPECT_TRUE(project(ivyModule("<configurations/>")).configurations().empty());
  // Without configurations, artifacts must name "default", "*" or nothing.
  EXPECT_EQ(text(project(ivyModule(R"(<publications><artifact name="D" conf="default"/><artifact name="T" conf="test"/><artifact name="S" conf="*"/></publications>)"))),
            (std::vector<std::string>{"default:D", "default:S"}));

  auto publication = [](const std::string& attrs) { return IvyXml::publication(*xml("<artifact " + attrs + "/>")); };
  EXPECT_EQ(publication(""), core::Publication::apply("", core::Type("jar"), core::Extension("jar"), core::Classifier("")));
  EXPECT_EQ(publication(R"(type="source")"), core::Publication::apply("", core::Type("source"), core::Extension("source"), core::Classifier("")));
  EXPECT_EQ(publication(R"(ext="zip")"), core::Publication::apply("", core::Type("jar"), core::Extension("zip"), core::Classifier("")));
  // The prefixed attribute is still found when the reader asks for plain "classifier".
  EXPECT_EQ(publication(R"(xmlns:m="urn:m" name="n" m:classifier="c")"),
            core::Publication::apply("n", core::Type("jar"), core::Extension("jar"), core::Classifier("c")));
}

// A flat copy of one dependency entry, made of strings so that a table row can spell it out. The
// defaulted comparison lets whole vectors be compared in one expectation.
struct DepView {
  std::string from;
  std::string module;
  std::string to;
  std::string publication;
  bool transitive;
  std::set<std::string> exclusions;
  friend bool operator==(const DepView&, const DepView&) = default;
};

// Lets the test framework print a readable entry when a comparison fails; it is found by argument
// lookup, so it has to stay in the namespace of DepView.
std::ostream& operator<<(std::ostream& os, const DepView& d) {
  os << d.from << " " << d.module << " ->" << d.to << " pub=" << d.publication << " t=" << d.transitive << " ex={";
  for (const auto& e : d.exclusions) os << e << ";";
  return os << "}";
}

// Keeps the entries in project order, but puts the exclusions into a sorted set of
// "organisation:name" texts, so their order within an entry does not matter. Both configurations
// are read without a check, which relies on the reader producing configuration-based variants and
// selectors only.
std::vector<DepView> views(const core::Project& p) {
  std::vector<DepView> out;
  for (const auto& [v, d] : p.dependencies0()) {
    std::set<std::string> ex;
    for (const auto& [o, n] : d.minimizedExclusions().toSet()) ex.insert(o.value() + ":" + n.value());
    out.push_back({v.asConfiguration()->value(), d.module().repr(), d.variantSelector().asConfiguration()->value(),
                   d.publication().name(), d.transitive(), ex});
  }
  return out;
}

TEST(IvyXmlTest, DependencyTable) {
  struct Case {
    std::string body;  // children of <dependencies>
    std::vector<DepView> expected;
  };
  // Two groups of rows are easy to confuse. An exclude inside a dependency is carried by it but
  // does not remove it, even when it names the dependency itself, as with g:a. An exclude directly
  // under the section does both: it drops the matching dependency and is carried by the others.
  // With conf="compile" it drops g:a from "compile" only, and the entry for "test" remains.
  const std::vector<Case> cases = {
      {R"(<dependency org="g" name="a" rev="1" conf="compile->default"/>)", {{"compile", "g:a", "default", "", true, {}}}},
      {R"(<dependency org="g" name="a" rev="1" conf="a;b"><artifact name="x"/><artifact name="y"/></dependency>)",
       {{"a", "g:a", "default(runtime)", "x", true, {}},
        {"a", "g:a", "default(runtime)", "y", true, {}},
        {"b", "g:a", "default(runtime)", "x", true, {}},
        {"b", "g:a", "default(runtime)", "y", true, {}}}},
      {R"(<dependency org="g" name="a" rev="1" conf="compile->"/>)", {{"compile", "g:a", "", "", true, {}}}},
      {R"(<dependency org="g" name="a" rev="1"/>)", {}},
      {R"(<dependency org="g" name="a" conf="c"/>)", {}},
      {R"(<dependency name="a" rev="1" conf="c"/>)", {}},
      {R"(<dependency org="g" rev="1" conf="c"/>)", {}},
      {R"(<dependency org="g" name="a" rev="x\y" conf="c"/>)", {}},
      {R"(<dependency org="g" name="a" rev="1" conf=";"/>)", {}},
      {R"(<dependency org="" name="" rev="" conf="c->d"/>)", {{"c", ":", "d", "", true, {}}}},
      {R"(<dependency org="g" name="a" rev="1" conf="c->d" transitive="false"/><dependency org="g" name="b" rev="1" conf="c->d" transitive="False"/><dependency org="g" name="c" rev="1" conf="c->d" transitive=""/>)",
       {{"c", "g:a", "d", "", false, {}}, {"c", "g:b", "d", "", true, {}}, {"c", "g:c", "d", "", true, {}}}},
      {R"(<dependency org="g" name="a" rev="1" e:scalaVersion="2.13" o:x="y" conf="c->d"/>)",
       {{"c", "g:a;scalaVersion=2.13", "d", "", true, {}}}},
      {R"(<dependency org="g" name="a" rev="1" conf="compile,test->d"><exclude org="x"/><exclude org="t" conf="test"/><exclude org="b" conf=" test"/><exclude org="g" module="a"/></dependency>)",
       {{"compile", "g:a", "d", "", true, {"x:*", "g:a"}}, {"test", "g:a", "d", "", true, {"x:*", "t:*", "g:a"}}}},
      {R"(<dependency org="g" name="a" rev="1" conf="c->d"><exclude module="m" name="n"/><exclude name="n"/><exclude/><exclude org="q" conf=","/></dependency>)",
       {{"c", "g:a", "d", "", true, {"*:*"}}}},
      {R"(<exclude org="g" module="a"/><dependency org="g" name="a" rev="1" conf="c->d"/><dependency org="g" name="b" rev="1" conf="c->d"/>)",
       {{"c", "g:b", "d", "", true, {"g:a"}}}},
      {R"(<exclude org="g" module="a" conf="compile"/><exclude org="z" conf="test"/><dependency org="g" name="a" rev="1" conf="compile,test->d"/>)",
       {{"test", "g:a", "d", "", true, {"z:*"}}}},
      {R"(<exclude org="o" conf="test"/><dependency org="o" name="a" rev="1" conf="compile,test->d"/>)",
       {{"compile", "o:a", "d", "", true, {}}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // The body goes in as children of one dependencies element, so a row can mix section-wide
    // excludes with dependencies.
    auto got = views(project(ivyModule("<dependencies>" + c.body + "</dependencies>")));
    EXPECT_EQ(got, c.expected) << c.body;
  }
}

TEST(IvyXmlTest, ARefusedDependencyOrganisationOrNameFailsTheDescriptor) {
  struct Case {
    std::string body;  // children of <dependencies>
    std::string error;
  };
  // The name " . " is refused with its blanks intact in the message, and a line feed in a name is
  // shown escaped so that the error stays on one line.
  const std::vector<Case> cases = {
      {R"(<dependency org="a/b" name="a" rev="1" conf="c"/>)", "dependency org a/b contains invalid '/'"},
      {R"(<dependency org=".." name="a" rev="1" conf="c"/>)", "dependency org .. contains invalid '..'"},
      {R"(<dependency org="g" name="x\y" rev="1" conf="c"/>)", "dependency name x\\y contains invalid '\\'"},
      {R"(<dependency org="g" name=" . " rev="1" conf="c"/>)", "dependency name  .  contains invalid '.'"},
      // Refused even where the rest would leave the dependency out, and after good ones.
      {R"(<dependency org="../../x" name="a"/>)", "dependency org ../../x contains invalid '/'"},
      {R"(<dependency org="g" name="a" rev="1" conf="c->d"/><dependency org="g" name="a&#10;b" rev="1" conf="c"/>)",
       "dependency name a\\u000ab contains invalid '\\u000a'"},
  };
  for (const auto& c : cases) {
    // Nothing of the project is returned on such an error, not even the dependencies read before
    // the refused one.
    auto p = IvyXml::project(*xml(ivyModule("<dependencies>" + c.body + "</dependencies>")));
    ASSERT_FALSE(p) << c.body;
    EXPECT_EQ(p.error(), c.error) << c.body;
  }
}

TEST(IvyXmlTest, OverridesReachEveryDependency) {
  // The second override has an empty revision and must leave no trace in the map compared below.
  auto p = project(ivyModule(
      R"(<dependencies><override org="o" module="m" rev="2.0"/><override rev=""/><dependency org="g" name="a" rev="1" conf="c->d"/><dependency org="g" name="b" rev="1" conf="c->d"/></dependencies>)"));
  // The overrides sit on the dependencies and not on the project, so the project's own set is
  // expected to be empty.
  EXPECT_EQ(p.overrides(), core::Overrides::empty());
  core::DependencyManagement::Map expected;
  // An override is keyed as a plain jar without a classifier; of its values only the version
  // constraint comes from the descriptor.
  expected.insert_or_assign(core::DependencyManagement::Key(core::Organization("o"), core::ModuleName("m"), core::Type::jar(),
                                                            core::Classifier::empty()),
                            core::DependencyManagement::Values(Configuration::empty(), version::VersionConstraint("2.0"),
                                                               core::MinimizedExclusions::zero(), false, false));
  ASSERT_EQ(p.dependencies0().size(), 2u);
  for (const auto& [v, d] : p.dependencies0()) EXPECT_EQ(d.overridesMap(), core::Overrides::apply(expected));

  // Called directly to see the "*" defaults for organisation and module, and that an element
  // without a revision gives nothing.
  auto only = IvyXml::override0(*xml(R"(<override rev="1.0"/>)"));
  ASSERT_TRUE(only);
  EXPECT_EQ(std::get<0>(*only).value(), "*");
  EXPECT_EQ(std::get<1>(*only).value(), "*");
  EXPECT_EQ(std::get<2>(*only).asString(), "1.0");
  EXPECT_FALSE(IvyXml::override0(*xml(R"(<override org="o"/>)")));
}

// Mappings and artifact lists multiply: a descriptor is read up to kMaxEntries entries of
// either kind, and past that refused rather than expanded into millions.
TEST(IvyXmlTest, ExpansionIsBounded) {
  // Gives distinct names joined by commas: names("c", 3) is "c0,c1,c2".
  auto names = [](const std::string& prefix, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + prefix + std::to_string(i);
    return out;
  };
  // Serves for both "override" and "exclude". The numbered organisations keep the elements
  // distinct, since equal ones would merge into one entry and lower the count; "rev" matters to
  // overrides alone.
  auto elements = [](const std::string& element, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "<" + element + R"( org="x)" + std::to_string(i) + R"(" rev="1"/>)";
    return out;
  };
  // The entry count of the result is froms x tos x artifacts, with zero artifacts counting as one,
  // because the reader then adds an empty publication.
  auto dependency = [&](std::size_t froms, std::size_t tos, std::size_t artifacts, std::size_t excludes = 0) {
    std::string out = R"(<dependency org="g" name="a" rev="1" conf=")" + names("c", froms) + "->" + names("d", tos) + R"(">)";
    for (std::size_t i = 0; i < artifacts; ++i) out += "<artifact/>";
    return out + elements("exclude", excludes) + "</dependency>";
  };
  // The sizes in the cases are worked out from these two limits, so changing either one stops the
  // build here until the cases are worked out again.
  static_assert(IvyXml::kMaxEntries == 4096 && IvyXml::kMaxCarried == 16384);
  const std::string tooManyDependencies = "Dependencies expand to more than 4096 entries; descriptor not read";
  const std::string tooMuchCarried =
      "Dependencies carry more than 16384 overrides and exclusions in all; descriptor not read";
  struct Case {
    std::string dependencies;
    std::variant<std::size_t, std::string> outcome;  // the entries read, or the error
  };
  // 64 x 64 and 32 x 64 x 2 both reach 4096; 65 x 64 is 4160. For the carried total, 1024 entries
  // with 16 items each make 16384, and a 17th item makes 17408. In the last two rows, 512 x (8 +
  // 16) is 12288, and the second dependency adds 512 x 8 = 4096 to reach the limit, or 512 x 9 =
  // 4608 to pass it.
  const std::vector<Case> cases = {
      {dependency(64, 64, 0), 4096uz},
      {dependency(65, 64, 0), tooManyDependencies},
      {dependency(32, 64, 2), 4096uz},
      {dependency(32, 64, 2) + dependency(1, 1, 0), tooManyDependencies},
      {dependency(64, 64, 1) + R"(<dependency org="g" name="b" rev="1"/>)", 4096uz},  // no conf: adds nothing
      // Counted before the exclusion filter.
      {R"(<exclude org="g"/>)" + dependency(65, 64, 0), tooManyDependencies},
      // Each entry carries the overrides and its exclusions.
      {elements("override", 16) + dependency(32, 32, 0), 1024uz},
      {elements("override", 17) + dependency(32, 32, 0), tooMuchCarried},
      {elements("exclude", 8) + dependency(32, 32, 0, 8), 1024uz},
      {elements("exclude", 8) + dependency(32, 32, 0, 9), tooMuchCarried},
      {elements("override", 8) + dependency(16, 32, 0, 16) + dependency(16, 32, 0), 1024uz},
      {elements("override", 8) + dependency(16, 32, 0, 16) + dependency(16, 32, 0, 1), tooMuchCarried},
  };
  // The outcome's type picks the check: a number is the expected count of entries, a text the
  // expected error.
  for (const auto& c : cases) {
    auto p = IvyXml::project(*xml(ivyModule("<dependencies>" + c.dependencies + "</dependencies>")));
    if (const auto* entries = std::get_if<std::size_t>(&c.outcome)) {
      ASSERT_TRUE(p) << p.error();
      EXPECT_EQ(p->dependencies0().size(), *entries);
    } else {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error(), std::get<std::string>(c.outcome));
    }
  }

  // Every configuration gets its own artifacts and the unconfigured ones.
  std::string confs;
  // 64 configurations and 64 artifacts without a configuration multiply to exactly 4096
  // publications.
  for (std::size_t i = 0; i < 64; ++i) confs += R"(<conf name="c)" + std::to_string(i) + R"("/>)";
  std::string shared;
  for (std::size_t i = 0; i < 64; ++i) shared += "<artifact/>";
  auto published = [&](const std::string& artifacts) {
    return IvyXml::project(*xml(ivyModule("<configurations>" + confs + "</configurations><publications>" + artifacts +
                                          "</publications>")));
  };
  auto atLimit = published(shared);
  ASSERT_TRUE(atLimit) << atLimit.error();
  EXPECT_EQ(atLimit->publications0().size(), 4096u);
  // Each addition passes the limit by another route: one artifact for a single configuration gives
  // 4097, while one listed for all 64 names, or filed under "*", adds 64 and gives 4160.
  for (const std::string& more : std::vector<std::string>{R"(<artifact conf="c0"/>)",
                                                          R"(<artifact conf=")" + names("c", 64) + R"("/>)",
                                                          R"(<artifact conf="*"/>)"}) {
    auto refused = published(shared + more);
    ASSERT_FALSE(refused) << more;
    EXPECT_EQ(refused.error(), "Publications expand to more than 4096 entries; descriptor not read");
  }
}

// The second sections are well formed, so their absence from the result comes from their position
// alone. With no configurations section there is just "default", hence a single publication for
// p1.
TEST(IvyXmlTest, OnlyFirstSectionsAreRead) {
  auto p = project(ivyModule(
      R"(<dependencies><dependency org="g" name="a" rev="1" conf="default->d"/></dependencies><dependencies><dependency org="g" name="b" rev="1" conf="default->d"/></dependencies>)"
      R"(<publications><artifact name="p1"/></publications><publications><artifact name="p2"/></publications>)"));
  ASSERT_EQ(p.dependencies0().size(), 1u);
  EXPECT_EQ(p.dependencies0()[0].second.module().name().value(), "a");
  ASSERT_EQ(p.publications0().size(), 1u);
  EXPECT_EQ(p.publications0()[0].second.name(), "p1");
}

}  // namespace
}  // namespace pelorand::ivy
