/*
 * Feeds small POM texts through `PomParser` and checks the project or the exact error text that
 * comes out. Many tests go through `read`, which parses with a fresh parser, or `readOk`, which
 * also records a failure when no project results; tables of cases pair an XML text with a check or
 * an expected error. Other tests drive the callbacks by hand, compare `project()` with
 * `takeFields()`, hold the handler table to a written list of paths, and run readers on several
 * threads and on a very deep document. The fixture tests need the files below `VORN_TESTDATA`.
 */
#include "pelorand/maven/pom_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pelorand/util/xml/xml_parse.h"
#include "pelorand/version/version_parse.h"
#include "testing/temp_dir.h"

namespace pelorand::maven {
namespace {

using core::Configuration;
using core::Project;

// Uses a new parser for each text, so no state carries over between cases. Problems in the POM's
// content come back as the error value, while malformed XML leaves this function as an exception
// from `xmlParseSax`.
[[nodiscard]] std::expected<Project, std::string> read(const std::string& xml) {
  PomParser parser;
  util::compatibility::xmlParseSax(xml, parser);
  return parser.project();
}

// These three elements satisfy the checks of the project's own coordinates, so the outcome of a
// case built with `pom` depends on its body alone.
const std::string kCoordinates = "<groupId>g</groupId><artifactId>a</artifactId><version>1.0</version>";

// A POM with the project's own coordinates and `body`.
std::string pom(const std::string& body) { return "<project>" + kCoordinates + body + "</project>"; }

// A failed read is recorded with its error and the XML, and the bare `g:a` project is returned in
// its place. The caller can then go on without dereferencing an `expected` that holds an error;
// the test still counts as failed.
Project readOk(const std::string& xml) {
  auto p = read(xml);
  if (!p) ADD_FAILURE() << "error: " << p.error() << "\n" << xml;
  return p ? *p : *read(pom(""));
}

// Turns the kind into a word, so that the expected rows stay plain string pairs and a mismatch
// prints readably.
std::string kindName(PomHandler::Kind k) {
  switch (k) {
    case PomHandler::Kind::Content: return "content";
    case PomHandler::Kind::Section: return "section";
    case PomHandler::Kind::Property: return "property";
  }
  return "?";
}

// The eleven rows of one place where dependencies are read, with `p` as the path of the
// `dependency` element. The order matters, because the table test compares by index. `exclusions`
// has no row of its own: it only adds a step to the path of `exclusion`.
std::vector<std::pair<std::string, std::string>> dependencyRows(const std::string& p) {
  return {{p, "section"},
          {p + "/groupId", "content"},
          {p + "/artifactId", "content"},
          {p + "/version", "content"},
          {p + "/optional", "content"},
          {p + "/scope", "content"},
          {p + "/type", "content"},
          {p + "/classifier", "content"},
          {p + "/exclusions/exclusion", "section"},
          {p + "/exclusions/exclusion/groupId", "content"},
          {p + "/exclusions/exclusion/artifactId", "content"}};
}

// Holds the table to a written list, in order. A path added to, removed from or moved within the
// table needs the same change here, and the two counts of 78 follow it.
TEST(PomHandlerTable, HoldsTheSeventyEightPathsInBuildingOrder) {
  std::vector<std::pair<std::string, std::string>> expected = {
      {"project/groupId", "content"},
      {"project/artifactId", "content"},
      {"project/version", "content"},
      {"project/parent/groupId", "content"},
      {"project/parent/artifactId", "content"},
      {"project/parent/version", "content"},
      {"project/description", "content"},
      {"project/url", "content"},
      {"project/packaging", "content"},
      {"project/distributionManagement/relocation/groupId", "content"},
      {"project/distributionManagement/relocation/artifactId", "content"},
      {"project/distributionManagement/relocation/version", "content"},
  };
  // Appends a group of rows at the end, so the calls below must stay in the table's own order.
  auto add = [&](const std::vector<std::pair<std::string, std::string>>& rows) {
    expected.insert(expected.end(), rows.begin(), rows.end());
  };
  // The same eleven rows appear at four places: plain and managed dependencies, each for the
  // project and for a profile.
  add(dependencyRows("project/dependencies/dependency"));
  add(dependencyRows("project/dependencyManagement/dependencies/dependency"));
  add({{"project/properties/*", "property"},
       {"project/profiles/profile", "section"},
       {"project/profiles/profile/id", "content"},
       {"project/profiles/profile/activation/activeByDefault", "content"},
       {"project/profiles/profile/activation/property", "section"},
       {"project/profiles/profile/activation/property/name", "content"},
       {"project/profiles/profile/activation/property/value", "content"},
       {"project/profiles/profile/activation/os/arch", "content"},
       {"project/profiles/profile/activation/os/family", "content"},
       {"project/profiles/profile/activation/os/name", "content"},
       {"project/profiles/profile/activation/os/version", "content"},
       {"project/profiles/profile/activation/jdk", "content"}});
  add(dependencyRows("project/profiles/profile/dependencies/dependency"));
  add(dependencyRows("project/profiles/profile/dependencyManagement/dependencies/dependency"));
  add({{"project/profiles/profile/properties/*", "property"},
       {"project/scm", "section"},
       {"project/scm/url", "content"},
       {"project/scm/connection", "content"},
       {"project/scm/developerConnection", "content"},
       {"project/licenses/license", "section"},
       {"project/licenses/license/name", "content"},
       {"project/licenses/license/url", "content"},
       {"project/licenses/license/distribution", "content"},
       {"project/licenses/license/comments", "content"}});
  // Checks the written list itself before it is used: 12 rows at the start, 22 for the project's
  // dependencies, 12 for properties and profiles, 22 for profile dependencies and 10 at the end
  // make 78.
  ASSERT_EQ(expected.size(), 78u);

  const PomHandlerList& handlers = PomHandlers::handlers();
  // Must be an assertion that stops the test, since the loop below indexes `expected` up to the
  // size of `handlers`.
  ASSERT_EQ(handlers.size(), expected.size());
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    // The key's `path()` is written outermost first, as in `project/groupId`, while the handler's
    // own `path()` begins with the innermost name, here `groupId`.
    EXPECT_EQ(handlers[i]->key().path(), expected[i].first) << "entry " << i;
    EXPECT_EQ(kindName(handlers[i]->kind()), expected[i].second) << expected[i].first;
    EXPECT_EQ(handlers[i]->path().front(), handlers[i]->key().head()) << "paths are held innermost first";
  }
  // Every path is distinct, and the map answers each with its own entry.
  const PomHandlerMap& map = PomParser::handlerMap();
  // The map holds one entry per key, so a repeated path would make it smaller than the 78
  // handlers. The loop then compares addresses, so an equal but separate handler would not pass.
  EXPECT_EQ(map.size(), 78u);
  for (const auto& h : handlers) EXPECT_EQ(map.at(h->key()), h.get());
}

TEST(PomParserLookup, ExactEntryFirstThenStarInTheInnermostPlaceOnly) {
  // Lists are given innermost name first, so this one stands for `project/properties`.
  const CustomList properties = CustomList::apply({"properties", "project"});
  // `anything` has no entry of its own under `project/properties`, so the second probe, with `*`
  // in its place, finds the property handler.
  const PomHandler* star = PomParser::lookup("anything", properties);
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->kind(), PomHandler::Kind::Property);
  // The exact entry `project/groupId` answers at the first probe.
  EXPECT_EQ(PomParser::lookup("groupId", CustomList::apply({"project"}))->kind(), PomHandler::Kind::Content);
  // "*" is never tried in an outer position.
  EXPECT_EQ(PomParser::lookup("b", CustomList::apply({"a", "properties", "project"})), nullptr);
  EXPECT_EQ(PomParser::lookup("groupId", CustomList::apply({"x"})), nullptr);
}

// Effects of the entries on the project, one case per behaviour.
struct EffectCase {
  // Shown through `SCOPED_TRACE` with each failure, as the loop that runs the cases has only one
  // source line for all of them.
  std::string name;
  std::string xml;
  // Receives the project of a POM that is expected to read without error; POMs that must fail have
  // their own table with error texts.
  std::function<void(const Project&)> check;
};

// Each case sends one POM text through the whole reader and looks at the finished project, so
// handlers, parser state and project assembly are covered together.
TEST(PomParserEffects, EntriesFillTheProject) {
  const std::vector<EffectCase> cases = {
      {"project coordinates are trimmed", "<project><groupId> g </groupId><artifactId>\n a\n</artifactId>"
                                          "<version>\t1.0 </version></project>",
       [](const Project& p) {
         // Content texts lose the blanks, tabs and line breaks at both ends before the handler
         // sees them: the tab and blank around `1.0` go, and the `a` on its own line stays alone.
         EXPECT_EQ(p.module().organization().value(), "g");
         EXPECT_EQ(p.module().name().value(), "a");
         EXPECT_EQ(p.version0().repr(), "1.0");
         EXPECT_FALSE(p.parent0());
       }},
      {"last of repeated texts stands", pom("<description>one</description><description>two</description>"),
       [](const Project& p) { EXPECT_EQ(p.info().description(), "two"); }},
      {"parent", pom("<parent><groupId>pg</groupId><artifactId>pa</artifactId><version>2</version></parent>"),
       [](const Project& p) {
         // Stops this case before the dereference when no parent was built. The parent is a pair
         // of module and version.
         ASSERT_TRUE(p.parent0());
         EXPECT_EQ(p.parent0()->first.repr(), "pg:pa");
         EXPECT_EQ(p.parent0()->second.repr(), "2");
       }},
      {"description and url", pom("<description>  d  </description><url>http://x</url>"),
       [](const Project& p) {
         // Both texts are content and so are trimmed; `url` ends up as the home page of the
         // project's info.
         EXPECT_EQ(p.info().description(), "d");
         EXPECT_EQ(p.info().homePage(), "http://x");
         EXPECT_TRUE(p.info().developers().empty());
         EXPECT_FALSE(p.info().publication());
       }},
      {"packaging", pom("<packaging> bundle </packaging>"),
       [](const Project& p) { EXPECT_EQ(p.packagingOpt(), core::Type("bundle")); }},
      {"empty packaging is the empty type", pom("<packaging/>"),
       [](const Project& p) { EXPECT_EQ(p.packagingOpt(), core::Type("")); }},
      {"no packaging", pom(""), [](const Project& p) {
         // Without the element the packaging stays unset, which differs from `<packaging/>` in the
         // case above, where it is set to the empty type.
         EXPECT_FALSE(p.packagingOpt());
         EXPECT_FALSE(p.relocated());
         EXPECT_TRUE(p.dependencies0().empty());
         EXPECT_TRUE(p.configurations().empty());
         EXPECT_EQ(p.overrides(), core::Overrides::empty());
       }},
      {"relocation with version only",
       pom("<dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId></dependency></dependencies>"
           "<distributionManagement><relocation><version>[1.0,2.0)</version></relocation></distributionManagement>"),
       [](const Project& p) {
         // The relocation gives only a version, so organization and name come from the project
         // itself, `g:a`. The result has two dependencies: the relocation and `x:y`.
         EXPECT_TRUE(p.relocated());
         ASSERT_EQ(p.dependencies0().size(), 2u);
         // The relocation stands first although its element comes after the dependencies in the
         // document, because the project assembly puts it in front.
         EXPECT_EQ(p.dependencies0()[0].first, core::Variant::emptyConfiguration());
         const core::Dependency& d = p.dependencies0()[0].second;
         EXPECT_EQ(d.module().repr(), "g:a");
         EXPECT_EQ(d.versionConstraint().asString(), "[1.0,2.0)");  // kept as a range text
         EXPECT_EQ(d.attributes(), core::Attributes::empty());
         // These two answers come from the fixed `false, true` at the end of the call that builds
         // the relocation dependency.
         EXPECT_TRUE(d.transitive());
         EXPECT_FALSE(d.optional());
         EXPECT_EQ(p.dependencies0()[1].second.module().repr(), "x:y");
       }},
      {"relocation to another module keeps the project version",
       pom("<distributionManagement><relocation><groupId>n</groupId><artifactId>m</artifactId></relocation>"
           "</distributionManagement>"),
       [](const Project& p) {
         // No relocation version is given, so the constraint is made from the project's own
         // version, `1.0`, while organization and name are replaced.
         ASSERT_EQ(p.dependencies0().size(), 1u);
         EXPECT_EQ(p.dependencies0()[0].second.module().repr(), "n:m");
         EXPECT_EQ(p.dependencies0()[0].second.versionConstraint().asString(), "1.0");
       }},
      {"an empty relocation element relocates nothing",
       pom("<distributionManagement><relocation/></distributionManagement>"),
       [](const Project& p) {
         // The table has entries only for the three children of `relocation`, not for the element
         // itself. With no child, none of the three optionals is set and no dependency is added.
         EXPECT_FALSE(p.relocated());
         EXPECT_TRUE(p.dependencies0().empty());
       }},
      {"dependency defaults",
       pom("<dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId></dependency></dependencies>"),
       [](const Project& p) {
         // Only groupId and artifactId are required. The checks below fix what the other fields
         // hold when their elements are missing.
         ASSERT_EQ(p.dependencies0().size(), 1u);
         EXPECT_EQ(p.dependencies0()[0].first, core::Variant(core::Variant::Configuration(Configuration::empty())));
         const core::Dependency& d = p.dependencies0()[0].second;
         // A dependency without a version is no error here; it carries an empty constraint text.
         EXPECT_EQ(d.versionConstraint().asString(), "");
         EXPECT_EQ(d.publication().type(), core::Type::empty());
         EXPECT_EQ(d.publication().classifier(), core::Classifier::empty());
         EXPECT_EQ(d.publication().ext(), core::Extension::empty());
         EXPECT_EQ(d.publication().name(), "");
         EXPECT_EQ(d.variantSelector(), core::VariantSelector::emptyConfiguration());
         EXPECT_EQ(d.minimizedExclusions(), core::MinimizedExclusions::zero());
         EXPECT_FALSE(d.optional());
         EXPECT_TRUE(d.transitive());
       }},
      {"dependency fields",
       pom("<dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId><version> [1.0,2.0) </version>"
           "<scope> test </scope><type>test-jar</type><classifier>tests</classifier><optional> true </optional>"
           "</dependency></dependencies>"),
       [](const Project& p) {
         // The version, scope and optional texts are padded with blanks in the XML; trimming makes
         // `[1.0,2.0)`, `test` and `true` of them before they are interpreted.
         ASSERT_EQ(p.dependencies0().size(), 1u);
         // The scope becomes the configuration in the first half of the pair, not a field of the
         // dependency.
         EXPECT_EQ(p.dependencies0()[0].first, core::Variant(core::Variant::Configuration(Configuration("test"))));
         const core::Dependency& d = p.dependencies0()[0].second;
         EXPECT_EQ(d.versionConstraint().asString(), "[1.0,2.0)");
         EXPECT_EQ(d.attributes(), core::Attributes(core::Type("test-jar"), core::Classifier("tests")));
         EXPECT_TRUE(d.optional());
       }},
      {"optional only for exactly true",
       pom("<dependencies>"
           "<dependency><groupId>x</groupId><artifactId>a</artifactId><optional>TRUE</optional></dependency>"
           "<dependency><groupId>x</groupId><artifactId>b</artifactId><optional>yes</optional></dependency>"
           "<dependency><groupId>x</groupId><artifactId>c</artifactId><optional/></dependency>"
           "</dependencies>"),
       [](const Project& p) {
         // None of `TRUE`, `yes` and the empty text equals `true`, so all three dependencies stay
         // required. The loop prints the module of one that does not.
         ASSERT_EQ(p.dependencies0().size(), 3u);
         for (const auto& [v, d] : p.dependencies0()) EXPECT_FALSE(d.optional()) << d.module().repr();
       }},
      {"exclusions with wildcards",
       pom("<dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId><exclusions>"
           "<exclusion><groupId>eg</groupId></exclusion><exclusion><artifactId>ea</artifactId></exclusion>"
           "</exclusions><exclusions><exclusion><groupId>o</groupId><artifactId>n</artifactId></exclusion>"
           "</exclusions></dependency></dependencies>"),
       [](const Project& p) {
         // The half that an exclusion leaves out becomes `*`. The second one gives `*:ea` and not
         // `eg:ea`, so the halves are reset between exclusions, and the two `exclusions` blocks
         // add up to one set of three.
         ASSERT_EQ(p.dependencies0().size(), 1u);
         const core::ExclusionSet expected{{core::Organization("eg"), core::ModuleName("*")},
                                           {core::Organization("*"), core::ModuleName("ea")},
                                           {core::Organization("o"), core::ModuleName("n")}};
         EXPECT_EQ(p.dependencies0()[0].second.minimizedExclusions().toSet(), expected);
       }},
      {"an empty exclusion excludes everything",
       pom("<dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId><exclusions><exclusion/>"
           "</exclusions></dependency></dependencies>"),
       [](const Project& p) {
         // With both halves missing the exclusion is `*:*`, which minimizes to `one()`, the value
         // that excludes every module.
         EXPECT_EQ(p.dependencies0().at(0).second.minimizedExclusions(), core::MinimizedExclusions::one());
       }},
      {"exclusions reset between dependencies",
       pom("<dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId><exclusions><exclusion/>"
           "</exclusions><scope>test</scope></dependency><dependency><groupId>x</groupId><artifactId>z</artifactId>"
           "</dependency></dependencies>"),
       [](const Project& p) {
         // The first dependency excludes everything and has scope `test`. If its scratch fields
         // were not reset at the section's start or end, `x:z` would inherit both.
         ASSERT_EQ(p.dependencies0().size(), 2u);
         EXPECT_EQ(p.dependencies0()[1].second.minimizedExclusions(), core::MinimizedExclusions::zero());
         EXPECT_EQ(p.dependencies0()[1].first, core::Variant(core::Variant::Configuration(Configuration::empty())));
       }},
      {"dependency management",
       pom("<dependencyManagement><dependencies><dependency><groupId>m</groupId><artifactId>n</artifactId>"
           "<version>3</version><scope>import</scope><type>pom</type></dependency></dependencies>"
           "</dependencyManagement>"),
       [](const Project& p) {
         // Managed dependencies have a list of their own and never show among the plain ones,
         // although their elements have the same names; only the path differs.
         EXPECT_TRUE(p.dependencies0().empty());
         ASSERT_EQ(p.dependencyManagement0().size(), 1u);
         EXPECT_EQ(p.dependencyManagement0()[0].first, core::Variant(core::Variant::Configuration(Configuration("import"))));
         EXPECT_EQ(p.dependencyManagement0()[0].second.module().repr(), "m:n");
       }},
      {"dependencies outside listed paths are not read",
       pom("<build><plugins><plugin><dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId>"
           "</dependency></dependencies></plugin></plugins></build><dependency><groupId>x</groupId>"
           "<artifactId>z</artifactId></dependency>"),
       [](const Project& p) { EXPECT_TRUE(p.dependencies0().empty()); }},
      {"properties keep repeats, names and blanks",
       pom("<properties><a> x </a><b>\n y\n</b><a>z</a></properties>"),
       [](const Project& p) {
         // Property texts are handed over untrimmed, and the project keeps a list rather than a
         // map: both values of `a` stay, in document order.
         const Project::Properties expected{{"a", " x "}, {"b", "\n y\n"}, {"a", "z"}};
         EXPECT_EQ(p.properties(), expected);
       }},
      {"a nested element inside a property has no entry; only the text after it counts",
       pom("<properties><a>before<b>inner</b>after </a></properties>"),
       [](const Project& p) {
         // The start of `b` clears `before`, `inner` is not collected because `b` has no handler,
         // and the end of `b` clears the buffer again. Only `after ` is left when `a` ends, its
         // trailing blank included.
         const Project::Properties expected{{"a", "after "}};
         EXPECT_EQ(p.properties(), expected);
       }},
      {"an empty property has the empty value", pom("<properties><empty/></properties>"),
       [](const Project& p) {
         // An element without text still gets a start and an end event, so the property is
         // recorded with an empty buffer as its value.
         const Project::Properties expected{{"empty", ""}};
         EXPECT_EQ(p.properties(), expected);
       }},
      {"scm, the later element stands",
       pom("<scm><url>u1</url><connection>c1</connection></scm><scm><developerConnection>d2</developerConnection></scm>"),
       [](const Project& p) {
         // The second `scm` replaces the first as a whole. `u1` and `c1` are gone rather than
         // merged with `d2`, so the section's fields start unset each time.
         ASSERT_TRUE(p.info().scm());
         EXPECT_EQ(*p.info().scm(), (core::Info::Scm{std::nullopt, std::nullopt, "d2"}));
       }},
      {"an empty scm element is still an scm", pom("<scm/>"),
       [](const Project& p) { EXPECT_EQ(p.info().scm(), core::Info::Scm{}); }},
      {"licenses in document order, fields not carried over",
       pom("<licenses><license><name>L1</name><url>u1</url><distribution>repo</distribution><comments>c</comments>"
           "</license><license><name>L2</name></license><license/></licenses>"),
       [](const Project& p) {
         // A license without a name gets the empty text, while its other three fields stay unset.
         // `L2` has no URL although `L1` had one, which shows the reset between licenses.
         const std::vector<core::Info::License> expected{{"L1", "u1", "repo", "c"},
                                                         {"L2", std::nullopt, std::nullopt, std::nullopt},
                                                         {"", std::nullopt, std::nullopt, std::nullopt}};
         EXPECT_EQ(p.info().licenseInfo(), expected);
       }},
  };
  // An `ASSERT` inside a check leaves only that lambda, so the cases after it still run.
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(readOk(c.xml));
  }
}

// The first profile fills every field the table has an entry for; the second gives almost nothing,
// so whatever it inherits from the first would show.
TEST(PomParserEffects, ProfilesAndActivation) {
  const Project p = readOk(pom(
      "<profiles>"
      "<profile><id> p1 </id><activation><activeByDefault>true</activeByDefault>"
      "<property><name>env</name><value>ci</value></property><property><name>flag</name></property>"
      "<os><arch>amd64</arch><family>Windows</family><name>Windows XP</name><version>5.1</version></os>"
      "<jdk>[1.8,)</jdk></activation>"
      "<dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId><scope>test</scope></dependency>"
      "</dependencies>"
      "<dependencyManagement><dependencies><dependency><groupId>m</groupId><artifactId>n</artifactId></dependency>"
      "</dependencies></dependencyManagement>"
      "<properties><k>v1</k><k> v2 </k></properties></profile>"
      "<profile><activation><activeByDefault>True</activeByDefault><jdk>1.8</jdk></activation></profile>"
      "</profiles>"));
  // Stops the test here if a profile is missing, as both are indexed below.
  ASSERT_EQ(p.profiles().size(), 2u);
  const core::Profile& first = p.profiles()[0];
  EXPECT_EQ(first.id(), "p1");
  EXPECT_EQ(first.activeByDefault(), true);
  // An activation property without `value` is allowed and keeps its value unset; only a missing
  // name fails the POM.
  const std::vector<core::Activation::Property> props{{"env", "ci"}, {"flag", std::nullopt}};
  EXPECT_EQ(first.activation().properties(), props);
  EXPECT_EQ(first.activation().os(), core::Activation::Os("amd64", {"Windows"}, "Windows XP", "5.1"));
  ASSERT_TRUE(first.activation().jdk());
  // `std::get` throws if the JDK text was read as a list of versions, so this checks the chosen
  // alternative as well as the bounds.
  EXPECT_EQ(std::get<version::VersionInterval>(*first.activation().jdk()),
            *version::VersionParse::versionInterval("[1.8,)"));
  ASSERT_EQ(first.dependencies().size(), 1u);
  EXPECT_EQ(first.dependencies()[0].first, Configuration("test"));
  EXPECT_EQ(first.dependencies()[0].second.module().repr(), "x:y");
  ASSERT_EQ(first.dependencyManagement().size(), 1u);
  EXPECT_EQ(first.dependencyManagement()[0].second.module().repr(), "m:n");
  // Unlike the project's properties these go into a map, so the second `k` overwrites the first.
  // The blanks around `v2` are kept here too.
  const std::map<std::string, std::string> profileProps{{"k", " v2 "}};
  EXPECT_EQ(first.properties(), profileProps);

  // Every profile field starts afresh.
  const core::Profile& second = p.profiles()[1];
  EXPECT_EQ(second.id(), "");
  // `True` with a capital letter is neither `true` nor `false` to the reader, so the flag stays
  // unset instead of becoming false.
  EXPECT_EQ(second.activeByDefault(), std::nullopt);
  EXPECT_TRUE(second.activation().properties().empty());
  EXPECT_EQ(second.activation().os(), core::Activation::Os::empty());
  // A plain `1.8` is no interval; it gives the other alternative, a list with that one version.
  EXPECT_EQ(second.activation().jdk(),
            std::optional<core::Activation::Jdk>(std::vector<version::Version>{version::Version("1.8")}));
  EXPECT_TRUE(second.dependencies().empty());
  EXPECT_TRUE(second.properties().empty());
  // Profile data never reaches the project's own lists.
  EXPECT_TRUE(p.dependencies0().empty());
  EXPECT_TRUE(p.properties().empty());
}

// Both texts are read leniently: one that cannot be understood leaves the field unset and does not
// fail the POM.
TEST(PomParserEffects, ActiveByDefaultAndJdkTexts) {
  // An unset optional in `activeByDefault` or `jdk` means that the profile must report nothing for
  // it.
  struct Case {
    std::string activation;
    std::optional<bool> activeByDefault;
    std::optional<core::Activation::Jdk> jdk;
  };
  using Versions = std::vector<version::Version>;
  // Only `true` and `false` count for the flag, after trimming. Of the two intervals in
  // `[1.6,1.7),[1.8,)` the later one is the result, and `1.8!` gives nothing.
  const std::vector<Case> cases = {
      {"<activeByDefault>true</activeByDefault>", true, std::nullopt},
      {"<activeByDefault> false </activeByDefault>", false, std::nullopt},
      {"<activeByDefault>True</activeByDefault>", std::nullopt, std::nullopt},
      {"<activeByDefault>1</activeByDefault>", std::nullopt, std::nullopt},
      {"<jdk>[1.6,1.7),[1.8,)</jdk>", std::nullopt, *version::VersionParse::versionInterval("[1.8,)")},
      {"<jdk> [1.8,) </jdk>", std::nullopt, *version::VersionParse::versionInterval("[1.8,)")},  // trimmed first
      {"<jdk>1.8</jdk>", std::nullopt, Versions{version::Version("1.8")}},
      {"<jdk/>", std::nullopt, std::nullopt},
      {"<jdk>1.8!</jdk>", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.activation);
    // Every text is wrapped in a single profile that holds nothing else, so both fields can be
    // compared for each case, including the one it does not set.
    const Project p = readOk(pom("<profiles><profile><activation>" + c.activation + "</activation></profile></profiles>"));
    // The profile is recorded even when its activation text is not understood.
    ASSERT_EQ(p.profiles().size(), 1u);
    EXPECT_EQ(p.profiles()[0].activeByDefault(), c.activeByDefault);
    EXPECT_EQ(p.profiles()[0].activation().jdk(), c.jdk);
  }
}

// Fixes which characters reach a handler. In the first case the empty own groupId falls back to
// the parent's `pg`, while the empty artifactId counts as given and stays empty, so the module
// prints as `pg:`.
TEST(PomParserCallbacks, TextRules) {
  const std::vector<EffectCase> cases = {
      {"an empty content element hands over the empty text", "<project><groupId/><artifactId/><version>1</version>"
                                                             "<parent><groupId>pg</groupId><artifactId>pa</artifactId>"
                                                             "<version>1</version></parent></project>",
       [](const Project& p) { EXPECT_EQ(p.module().repr(), "pg:"); }},
      {"whitespace-only content is the empty text", pom("<url>  \n\t </url>"),
       [](const Project& p) { EXPECT_EQ(p.info().homePage(), ""); }},
      {"text, child, text: only the text after the child", pom("<description>one<b>two</b>three</description>"),
       [](const Project& p) { EXPECT_EQ(p.info().description(), "three"); }},
      {"entity and CDATA runs join into one text", pom("<description>a &amp; <![CDATA[<b>]]> c&#233;</description>"),
       [](const Project& p) { EXPECT_EQ(p.info().description(), "a & <b> c\xc3\xa9"); }},
      {"a prefixed element matches nothing, with its subtree",
       pom("<m:dependencies xmlns:m='urn:x'><dependency><groupId>x</groupId><artifactId>y</artifactId></dependency>"
           "</m:dependencies><m:url xmlns:m='urn:x'>u</m:url>"),
       [](const Project& p) {
         // The lookup uses the name with its prefix, so `m:dependencies` has no entry. The
         // unprefixed elements below it miss as well, because the prefixed name is part of their
         // path.
         EXPECT_TRUE(p.dependencies0().empty());
         EXPECT_EQ(p.info().homePage(), "");
       }},
      {"a default namespace changes nothing",
       "<project xmlns='http://maven.apache.org/POM/4.0.0'>" + kCoordinates + "<url>u</url></project>",
       [](const Project& p) { EXPECT_EQ(p.info().homePage(), "u"); }},
      {"element names are case-sensitive", pom("<URL>u</URL>"),
       [](const Project& p) { EXPECT_EQ(p.info().homePage(), ""); }},
  };
  // The same loop as for the effects: the case name is attached to any failure, and the check runs
  // on the project that was read.
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(readOk(c.xml));
  }
}

// Calls the callbacks directly, without an XML reader, so that the split of the text into runs and
// the stacks between events can be observed.
TEST(PomParserCallbacks, RunsOfCharactersAccumulateAndStacksBalance) {
  PomParser parser;
  parser.startElement("project");
  parser.startElement("groupId");
  // Takes 2 characters from index 2, so ` g`. With the 5 of the next run the buffer is ` group `,
  // blanks at both ends, and trimming at the end event leaves `group`. The leading `xx` must not
  // appear.
  parser.characters("xx g", 2, 2);
  parser.characters("roup ", 0, 5);
  parser.endElement("groupId");
  EXPECT_EQ(parser.state().groupId, "group");
  parser.startElement("properties");
  parser.startElement("p");
  // The path prints outermost first, although the innermost name is at the head of the list.
  EXPECT_EQ(parser.paths().path(), "project/properties/p");
  // `project` and `properties` have no handler but still take a place, as null. Without these
  // entries the ends would pop the wrong handler.
  EXPECT_EQ(parser.handlers().size(), 3u);
  // The property's name is stored at its start event, since the handler's content call receives
  // only the text.
  EXPECT_EQ(parser.state().propertyNameOpt, "p");
  parser.characters(" v ", 0, 3);
  parser.endElement("p");
  // The name is given up once the pair is recorded, so it cannot attach to a later value.
  EXPECT_FALSE(parser.state().propertyNameOpt);
  parser.endElement("properties");
  parser.endElement("project");
  // After balanced events both stacks are empty again, while the data read stays in the state.
  EXPECT_TRUE(parser.paths().isEmpty());
  EXPECT_TRUE(parser.handlers().empty());
  const std::vector<std::pair<std::string, std::string>> expected{{"p", " v "}};
  EXPECT_EQ(parser.state().properties, expected);
  // Text outside any element is dropped; an end without an open element fails.
  parser.characters("x", 0, 1);
  // The path is popped before the handler stack is touched, so the exception comes from the empty
  // list and not from reading an empty vector.
  EXPECT_THROW(parser.endElement("project"), NoSuchElement);
}

// `groupId` is closed by `</project>`. Such a document is reported by exception, unlike a
// well-formed POM with missing data, which gives an error value.
TEST(PomParserCallbacks, MalformedXmlRaisesTheParseError) {
  PomParser parser;
  EXPECT_THROW(util::compatibility::xmlParseSax("<project><groupId>g</project>", parser), util::XmlParseError);
}

// `project()` copies the gathered lists. If it moved them out, the second answer would lack the
// dependency `x:y` and the two would differ.
TEST(PomParserCallbacks, AskingTwiceGivesEqualProjects) {
  PomParser parser;
  util::compatibility::xmlParseSax(pom("<dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId>"
                                       "</dependency></dependencies>"),
                                   parser);
  EXPECT_EQ(*parser.project(), *parser.project());
}

// Taking the fields out gives the project that asking gives, relocation, lists and profiles
// included, and the same error where there is one.
TEST(PomParserCallbacks, TakenFieldsMakeTheAskedProject) {
  // The first text fills the lists, the second adds a relocation in front of the dependencies, the
  // third records a section failure and the last has no groupId. Together they take both success
  // paths for dependencies and both kinds of error.
  const std::vector<std::string> texts = {
      pom("<packaging>bundle</packaging><properties><p>1</p><q>${p}</q></properties>"
          "<dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId><version>${q}</version>"
          "</dependency></dependencies><dependencyManagement><dependencies><dependency><groupId>m</groupId>"
          "<artifactId>n</artifactId><version>2</version><scope>import</scope><type>pom</type></dependency>"
          "</dependencies></dependencyManagement><profiles><profile><id>p1</id><properties><r>3</r>"
          "</properties></profile></profiles>"),
      pom("<distributionManagement><relocation><groupId>h</groupId></relocation></distributionManagement>"
          "<dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId></dependency></dependencies>"),
      pom("<dependencies><dependency><artifactId>y</artifactId></dependency></dependencies>"),
      "<project><artifactId>a</artifactId><version>1</version></project>",
  };
  for (const auto& text : texts) {
    // Two parsers read the same text because `takeFields()` spends the state; asking the same
    // parser afterwards would compare with emptied lists.
    PomParser asked;
    util::compatibility::xmlParseSax(text, asked);
    PomParser taken;
    util::compatibility::xmlParseSax(text, taken);
    auto project = asked.project();
    auto fields = taken.takeFields();
    // Must stop the test on a difference: below, the branch is chosen by `project` alone, and
    // `fields` is then read on the same side.
    ASSERT_EQ(project.has_value(), fields.has_value()) << text;
    if (project)
      EXPECT_EQ(Project(std::move(*fields)), *project) << text;
    else
      EXPECT_EQ(fields.error(), project.error()) << text;
  }
}

// The checks of the project assembly, and the sections that cannot become records, with
// their exact texts.
TEST(PomParserErrors, FirstFailingCheckGivesTheText) {
  // Each case expects a failure with exactly this text, so a changed message or a changed order of
  // checks shows up here.
  struct Case {
    std::string name;
    std::string xml;
    std::string error;
  };
  // Several texts have more than one problem, to fix the order: section failures first, then
  // groupId, artifactId, version, parent and relocation. The POM with groupId `a/b` also lacks an
  // artifactId and a version, yet the slash is reported. A text can break two rules as well: for
  // `../1` the slash is named, not the dots.
  const std::vector<Case> cases = {
      {"root other than project", "<metadata><groupId>g</groupId></metadata>", "No organization found"},
      {"no groupId anywhere", "<project><artifactId>a</artifactId><version>1</version></project>",
       "No organization found"},
      {"groupId with a slash, before artifactId", "<project><groupId>a/b</groupId></project>",
       "groupId a/b contains invalid '/'"},
      {"groupId with a backslash", "<project><groupId>a\\b</groupId><artifactId>a</artifactId></project>",
       "groupId a\\b contains invalid '\\'"},
      {"no artifactId", "<project><groupId>g</groupId><version>1</version></project>", "No artifactId found"},
      {"artifactId with a slash", "<project><groupId>g</groupId><artifactId>x/y</artifactId></project>",
       "artifactId x/y contains invalid '/'"},
      {"artifactId ..", "<project><groupId>g</groupId><artifactId>..</artifactId></project>",
       "artifactId .. contains invalid '..'"},
      {"no version", "<project><groupId>g</groupId><artifactId>a</artifactId></project>", "No version found"},
      {"version with a slash", "<project><groupId>g</groupId><artifactId>a</artifactId><version>1/2</version></project>",
       "version 1/2 contains invalid '/'"},
      {"version with a control character",
       "<project><groupId>g</groupId><artifactId>a</artifactId><version>1&#9;2</version></project>",
       "version 1\\u00092 contains invalid '\\u0009'"},
      {"parent without version, own version present",
       pom("<parent><groupId>pg</groupId><artifactId>pa</artifactId></parent>"), "No parent version found"},
      {"parent without version, no own version: the version check comes first",
       "<project><groupId>g</groupId><artifactId>a</artifactId><parent><groupId>pg</groupId>"
       "<artifactId>pa</artifactId></parent></project>",
       "No version found"},
      {"empty parent groupId", pom("<parent><groupId/><artifactId>pa</artifactId><version>1</version></parent>"),
       "Parent organization missing"},
      {"relocation groupId refused",
       pom("<distributionManagement><relocation><groupId>a/b</groupId></relocation></distributionManagement>"),
       "relocation groupId a/b contains invalid '/'"},
      {"relocation artifactId refused",
       pom("<distributionManagement><relocation><artifactId>..</artifactId></relocation></distributionManagement>"),
       "relocation artifactId .. contains invalid '..'"},
      {"relocation version refused",
       pom("<distributionManagement><relocation><version>1\\2</version></relocation></distributionManagement>"),
       "relocation version 1\\2 contains invalid '\\'"},
      {"dependency without groupId",
       pom("<dependencies><dependency><artifactId>y</artifactId></dependency></dependencies>"),
       "dependency without groupId"},
      {"dependency without artifactId", pom("<dependencies><dependency><groupId>x</groupId></dependency></dependencies>"),
       "dependency without artifactId"},
      {"dependency groupId refused",
       pom("<dependencies><dependency><groupId>a/b</groupId><artifactId>y</artifactId></dependency></dependencies>"),
       "dependency groupId a/b contains invalid '/'"},
      {"managed dependency artifactId refused",
       pom("<dependencyManagement><dependencies><dependency><groupId>x</groupId><artifactId>y\\z</artifactId>"
           "</dependency></dependencies></dependencyManagement>"),
       "dependencyManagement dependency artifactId y\\z contains invalid '\\'"},
      {"profile dependency version refused",
       pom("<profiles><profile><dependencies><dependency><groupId>x</groupId><artifactId>y</artifactId>"
           "<version>../1</version></dependency></dependencies></profile></profiles>"),
       "profile dependency version ../1 contains invalid '/'"},
      {"profile managed dependency without groupId",
       pom("<profiles><profile><dependencyManagement><dependencies><dependency><artifactId>y</artifactId>"
           "</dependency></dependencies></dependencyManagement></profile></profiles>"),
       "profile dependencyManagement dependency without groupId"},
      {"activation property without name",
       pom("<profiles><profile><activation><property><value>v</value></property></activation></profile></profiles>"),
       "profile activation property without name"},
      {"a section failure comes before the project checks",
       "<project><dependencies><dependency/></dependencies></project>", "dependency without groupId"},
  };
  // Goes through `read` and not `readOk`, because here an error is the wanted outcome.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = read(c.xml);
    // If a project comes back after all, it is printed; the assertion also keeps `error()` from
    // being read when there is none.
    ASSERT_FALSE(p) << p->toString();
    EXPECT_EQ(p.error(), c.error);
  }
}

// The counterpart of the error table: incomplete or odd POMs that must still give a project,
// either through a value of the parent or by leaving the parent out.
TEST(PomParserErrors, FallbacksAndIgnoredParents) {
  const std::vector<EffectCase> cases = {
      {"groupId and version from the parent",
       "<project><artifactId>a</artifactId><parent><groupId>pg</groupId><artifactId>pa</artifactId>"
       "<version>2</version></parent></project>",
       [](const Project& p) {
         // Only the artifactId is the project's own; groupId `pg` and version `2` are both taken
         // from the parent element.
         EXPECT_EQ(p.module().repr(), "pg:a");
         EXPECT_EQ(p.version0().repr(), "2");
       }},
      {"whitespace-only own groupId falls back to the parent",
       "<project><groupId> </groupId><artifactId>a</artifactId><version>1</version><parent><groupId>pg</groupId>"
       "<artifactId>pa</artifactId><version>2</version></parent></project>",
       [](const Project& p) { EXPECT_EQ(p.module().repr(), "pg:a"); }},
      {"an empty artifactId is accepted", "<project><groupId>g</groupId><artifactId/><version>1</version></project>",
       [](const Project& p) { EXPECT_EQ(p.module().name().value(), ""); }},
      {"parent without artifactId is ignored, its groupId still used",
       "<project><artifactId>a</artifactId><version>1</version><parent><groupId>pg</groupId></parent></project>",
       [](const Project& p) {
         // A parent needs both groupId and artifactId to be recorded, but its groupId alone is
         // enough to fill in the project's missing one.
         EXPECT_EQ(p.module().repr(), "pg:a");
         EXPECT_FALSE(p.parent0());
       }},
      {"parent with a refused groupId counts as absent",
       pom("<parent><groupId>a/b</groupId><artifactId>pa</artifactId></parent>"),
       [](const Project& p) { EXPECT_FALSE(p.parent0()); }},
      {"parent version with a slash: no parent, no error",
       pom("<parent><groupId>pg</groupId><artifactId>pa</artifactId><version>1/2</version></parent>"),
       [](const Project& p) { EXPECT_FALSE(p.parent0()); }},
  };
  // `readOk` records a failure for any of these that gives an error, which is the main point of
  // the cases; the checks then look at the parent and the coordinates.
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(readOk(c.xml));
  }
}

}  // namespace
}  // namespace pelorand::maven

namespace pelorand::maven {
namespace {

// Reads whole files rather than fragments, so that sections which are tested one by one above also
// work side by side in one document.
TEST(PomParserFixtures, AFullPom) {
  const Project p = readOk(testing_support::readFile(std::string(VORN_TESTDATA) + "/pom/full.pom"));
  EXPECT_EQ(p.module().repr(), "org.example:lib");
  EXPECT_EQ(p.version0().repr(), "1.0");
  EXPECT_EQ(p.parent0()->first.repr(), "org.example:parent");
  EXPECT_EQ(p.packagingOpt(), core::Type("bundle"));
  EXPECT_EQ(p.info().description(), "A library & friends");
  ASSERT_EQ(p.dependencies0().size(), 3u);  // the plugin's dependency is not one of them
  // The three dependencies cover different fields: the first excludes everything, the second is
  // optional and the third has scope `test`.
  EXPECT_EQ(p.dependencies0()[0].second.minimizedExclusions(), core::MinimizedExclusions::one());
  EXPECT_TRUE(p.dependencies0()[1].second.optional());
  EXPECT_EQ(p.dependencies0()[2].first, core::Variant(core::Variant::Configuration(Configuration("test"))));
  ASSERT_EQ(p.dependencyManagement0().size(), 1u);
  // The list is compared as a whole, so order matters too, and the property without text must be
  // present with an empty value.
  const Project::Properties properties{{"lib.version", "2.1"}, {"empty", ""}};
  EXPECT_EQ(p.properties(), properties);
  ASSERT_EQ(p.profiles().size(), 1u);
  // Only architecture and family are expected; the OS name and version must stay unset, not become
  // empty texts.
  EXPECT_EQ(p.profiles()[0].activation().os(), core::Activation::Os("amd64", {"unix"}, std::nullopt, std::nullopt));
  EXPECT_EQ(p.info().licenseInfo().size(), 1u);
  EXPECT_TRUE(p.info().developers().empty());

  // The relocation is the first dependency, so index 0 must be the new module. `at` throws if the
  // list is empty.
  EXPECT_EQ(readOk(testing_support::readFile(std::string(VORN_TESTDATA) + "/pom/relocated.pom")).dependencies0().at(0).second.module().repr(),
            "new:lib");
  // Here the failure comes from a section of the document, so its text is the one recorded while
  // reading, not one of the project checks.
  auto bad = read(testing_support::readFile(std::string(VORN_TESTDATA) + "/pom/bad_coordinates.pom"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "dependency without groupId");
}

}  // namespace
}  // namespace pelorand::maven

#include <thread>

namespace pelorand::maven {
namespace {

// Readers on several threads at once share the element-path table and the interning maps;
// the first of them builds the table. Run under ThreadSanitizer by the tsan preset.
TEST(PomParserThreads, ReadersOnManyThreadsAgree) {
  // The file is read once, before any thread starts; the threads only read this shared string.
  const std::string text = testing_support::readFile(std::string(VORN_TESTDATA) + "/pom/full.pom");
  // Sized in full up front, so that no thread makes the vector grow. Each thread writes only its
  // own element, and a slot left empty marks a failed read.
  std::vector<std::optional<Project>> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // `i` is captured by value because the loop changes it while the threads run. The references
    // stay valid, as all threads are joined before the captured objects go out of scope.
    threads.emplace_back([&, i] {
      auto p = read(text);
      // A failed read is not reported from inside the thread; the slot stays empty and the main
      // thread finds it after the join.
      if (p) results[i] = *p;
    });
  }
  // The results may be read only after every thread has finished.
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) {
    // The first pass checks slot 0 itself, so later passes can dereference it for the comparison.
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, *results[0]);
  }
}

}  // namespace
}  // namespace pelorand::maven

namespace pelorand::maven {
namespace {

// Guards against recursion over the nesting depth, both while events arrive and when the long
// chain of path cells is released.
TEST(PomParserDepth, ADeepUnclosedDocumentFailsWithoutExhaustingTheStack) {
  std::string text = "<project>";
  // The elements are never closed, so the open path only grows: 300000 of these plus `project`
  // make 300001.
  for (int i = 0; i < 300000; ++i) text += "<a>";
  {
    // The inner block makes the parser's destructor run before the test ends.
    PomParser parser;
    EXPECT_THROW(util::compatibility::xmlParseSax(text, parser), util::XmlParseError);
    // No end event arrived before the exception, so nothing was popped. Elements without a handler
    // count too, since a null is pushed for them.
    EXPECT_EQ(parser.handlers().size(), 300001u);
  }  // the reader and its path of 300001 cells go here
  // Reached only when destroying the deep path has not ended the process.
  SUCCEED();
}

}  // namespace
}  // namespace pelorand::maven
