/*
 * Fixes how a POM held as an XML tree becomes a core::Project, and where that result departs from
 * the streaming reader's. Small helpers build the XML text, which is parsed and handed to
 * Pom::project; tables of cases then compare the resulting values or the exact error text. Since
 * messages are compared whole, the error tables also pin the order in which the reader makes its
 * checks. Modules, activations and one failing profile are read by direct calls on smaller
 * elements. The last test sends the same text through PomParser and the tree reader and states the
 * expected outcome of both.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pelorand/maven/pom.h"
#include "pelorand/util/xml/xml_parse.h"
#include "pelorand/version/version_parse.h"

namespace pelorand::maven {
namespace {

using core::Configuration;
using core::Project;
using util::Xml::NodePtr;

// Inputs here must be well-formed XML. A parse failure is recorded as a failure of the test's own
// text, separate from the error values that the POM reader returns.
NodePtr parse(const std::string& xml) {
  auto root = util::compatibility::xmlParseDom(xml);
  EXPECT_TRUE(root) << root.error();
  return *root;
}

[[nodiscard]] std::expected<Project, std::string> read(const std::string& xml) { return Pom::project(*parse(xml)); }

// pom() puts these in front of every body, so a case that needs a missing, refused or prefixed
// project coordinate has to write its own project element.
const std::string kCoordinates = "<groupId>g</groupId><artifactId>a</artifactId><version>1.0</version>";
std::string pom(const std::string& body) { return "<project>" + kCoordinates + body + "</project>"; }
// Adds no coordinates of its own, so a case can leave out or spoil one part of a dependency;
// dep("") is a dependency with nothing in it.
std::string dep(const std::string& inner) { return "<dependency>" + inner + "</dependency>"; }
std::string deps(const std::string& inner) { return pom("<dependencies>" + inner + "</dependencies>"); }

// The check receives a project that was read without error, so it can look at values straight
// away. Cases that should fail belong in ErrorCase.
struct Case {
  std::string name;
  std::string xml;
  std::function<void(const Project&)> check;
};

// ASSERT_TRUE returns from this function, so one failed read ends the whole table. An ASSERT
// inside a check returns from that lambda alone, and the loop goes on with the next case.
// SCOPED_TRACE adds the case's name to failures from both.
void runAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = read(c.xml);
    ASSERT_TRUE(p) << p.error();
    c.check(*p);
  }
}

// The error is the complete message. When a POM has several faults, the text also tells which of
// them the reader has to report.
struct ErrorCase {
  std::string name;
  std::string xml;
  std::string error;
};

// A project that is read although it should be refused is printed and ends the table, since
// p.error() may not be asked of a result that holds a value.
void runErrors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = read(c.xml);
    ASSERT_FALSE(p) << p->toString();
    EXPECT_EQ(p.error(), c.error);
  }
}

// Covers what a readable project turns into: inheritance from the parent, which blanks are
// trimmed, which of several elements counts, and what an absent or empty element yields.
TEST(PomTreeProject, Values) {
  runAll({
      {"coordinates only", pom(""),
       [](const Project& p) {
         EXPECT_EQ(p.module().repr(), "g:a");
         EXPECT_EQ(p.version0().repr(), "1.0");
         EXPECT_TRUE(p.dependencies0().empty());
         EXPECT_FALSE(p.parent0());
         EXPECT_TRUE(p.properties().empty());
         EXPECT_TRUE(p.profiles().empty());
         // With neither description nor url in the POM, infoOf passes empty strings, and these
         // have to equal core::Info::empty() rather than count as given values.
         EXPECT_EQ(p.info(), core::Info::empty());
         EXPECT_FALSE(p.packagingOpt());
         EXPECT_FALSE(p.relocated());
         EXPECT_TRUE(p.configurations().empty());
       }},
      {"organization from the parent",
       "<project><artifactId>a</artifactId><version>1</version><parent><groupId>org.example</groupId>"
       "<artifactId>p</artifactId><version>1</version></parent></project>",
       [](const Project& p) { EXPECT_EQ(p.module().repr(), "org.example:a"); }},
      {"a refused groupId gives way to the parent's",
       "<project><groupId>a/b</groupId><artifactId>a</artifactId><version>1</version><parent>"
       "<groupId>org.parent</groupId><artifactId>p</artifactId><version>1</version></parent></project>",
       [](const Project& p) { EXPECT_EQ(p.module().repr(), "org.parent:a"); }},
      {"version from the parent, trimmed",
       "<project><groupId>g</groupId><artifactId>a</artifactId><parent><groupId>pg</groupId><artifactId>p</artifactId>"
       "<version>  1.0 </version></parent></project>",
       [](const Project& p) {
         // The project has no version element, so it takes the parent's. The parent's text has
         // blanks around it, and both places must show the trimmed 1.0.
         EXPECT_EQ(p.version0().repr(), "1.0");
         EXPECT_EQ(p.parent0()->second.repr(), "1.0");
         // Only the version is inherited in this case: the project keeps its own groupId g while
         // the parent stays pg:p.
         EXPECT_EQ(p.parent0()->first.repr(), "pg:p");
       }},
      {"coordinates trimmed", "<project><groupId> g </groupId><artifactId>\na\n</artifactId><version> 1 </version></project>",
       [](const Project& p) {
         // Trimming covers line breaks as well as blanks, as the artifactId on a line of its own
         // shows.
         EXPECT_EQ(p.module().repr(), "g:a");
         EXPECT_EQ(p.version0().repr(), "1");
       }},
      {"only the first dependencies element, none from build",
       pom("<dependencies>" + dep("<groupId>x</groupId><artifactId>1</artifactId>") + "</dependencies><dependencies>" +
           dep("<groupId>x</groupId><artifactId>2</artifactId>") + "</dependencies><build><dependencies>" +
           dep("<groupId>x</groupId><artifactId>3</artifactId>") + "</dependencies></build>"),
       [](const Project& p) {
         // Three dependencies are written, but x:2 sits in a second dependencies element and x:3
         // below build. The reader takes the first such child of the root and does not search
         // deeper.
         ASSERT_EQ(p.dependencies0().size(), 1u);
         EXPECT_EQ(p.dependencies0()[0].second.module().repr(), "x:1");
       }},
      {"description untrimmed with nested text, the first one counts",
       pom("<description>  one <b>two</b> </description><description>other</description><url> u </url>"),
       [](const Project& p) {
         // The text of the nested b element is joined in place and the outer blanks stay, while
         // the second description is ignored.
         EXPECT_EQ(p.info().description(), "  one two ");
         EXPECT_EQ(p.info().homePage(), " u ");
       }},
      {"licenses without name are left out, no distribution or comments",
       pom("<licenses><license><url>u0</url></license><license><name>L</name><distribution>repo</distribution>"
           "</license><license><name>M</name><url>u</url></license></licenses>"),
       [](const Project& p) {
         // Three licenses go in and two come out: the one with just a url has no name. The
         // distribution text repo appears nowhere in the result, and M keeps its url.
         const std::vector<core::Info::License> expected{{"L", std::nullopt, std::nullopt, std::nullopt},
                                                         {"M", "u", std::nullopt, std::nullopt}};
         EXPECT_EQ(p.info().licenseInfo(), expected);
       }},
      {"developers need id, name and url",
       pom("<developers><developer><id>i</id><name>n</name></developer><developer><id>j</id><name>m</name>"
           "<url>u</url></developer></developers>"),
       [](const Project& p) {
         // The first developer has no url and is dropped as a whole instead of being kept with a
         // gap.
         const std::vector<core::Info::Developer> expected{{"j", "m", "u"}};
         EXPECT_EQ(p.info().developers(), expected);
       }},
      {"an empty scm is none", pom("<scm/>"), [](const Project& p) { EXPECT_FALSE(p.info().scm()); }},
      {"an scm with only a url", pom("<scm><url>u</url><connection/></scm>"),
       [](const Project& p) { EXPECT_EQ(p.info().scm(), (core::Info::Scm{"u", std::nullopt, std::nullopt})); }},
      {"an empty relocation relocates to the project itself",
       pom("<distributionManagement><relocation/></distributionManagement>" "<dependencies>" +
           dep("<groupId>x</groupId><artifactId>y</artifactId>") + "</dependencies>"),
       [](const Project& p) {
         EXPECT_TRUE(p.relocated());
         // The relocation adds a dependency of its own, so one declared dependency makes two
         // entries, with the relocation target in front.
         ASSERT_EQ(p.dependencies0().size(), 2u);
         EXPECT_EQ(p.dependencies0()[0].first, core::Variant::emptyConfiguration());
         // The relocation element has no children, so groupId, artifactId and version all come
         // from the project: g:a with constraint 1.0.
         EXPECT_EQ(p.dependencies0()[0].second.module().repr(), "g:a");
         EXPECT_EQ(p.dependencies0()[0].second.versionConstraint().asString(), "1.0");
         EXPECT_EQ(p.dependencies0()[1].second.module().repr(), "x:y");
       }},
      {"a relocation version is one exact version",
       pom("<distributionManagement><relocation><version>[1.0,2.0)</version></relocation></distributionManagement>"),
       [](const Project& p) {
         const auto& c = p.dependencies0().at(0).second.versionConstraint();
         EXPECT_EQ(c.asString(), "[1.0,2.0)");
         // The range text stays one version and the interval stays unbounded. Parsed as a range,
         // the same text would have put its bounds into the interval.
         EXPECT_EQ(c.preferred(), version::Version("[1.0,2.0)"));
         EXPECT_EQ(c.interval(), version::VersionInterval::unbounded());
       }},
      {"a prefixed version element is the version",
       "<project xmlns:m='urn:m'><groupId>g</groupId><artifactId>a</artifactId><m:version>3</m:version></project>",
       [](const Project& p) { EXPECT_EQ(p.version0().repr(), "3"); }},
      {"properties: comments skipped, repeats kept, nested text included",
       pom("<properties><!-- c --><a> x </a>text<a>y<b>z</b></a></properties><properties><c>1</c></properties>"),
       [](const Project& p) {
         // The comment and the loose word text are not elements and give no entry. The second a
         // holds y and a nested z, which join to yz; c is in a second properties element and is
         // not read.
         const Project::Properties expected{{"a", "x"}, {"a", "yz"}};
         EXPECT_EQ(p.properties(), expected);
       }},
      {"packaging untrimmed, empty is none", pom("<packaging> bundle </packaging>"),
       [](const Project& p) { EXPECT_EQ(p.packagingOpt(), core::Type(" bundle ")); }},
      {"empty packaging", pom("<packaging/>"), [](const Project& p) { EXPECT_FALSE(p.packagingOpt()); }},
      {"managed dependencies", pom("<dependencyManagement><dependencies>" +
                                   dep("<groupId>m</groupId><artifactId>n</artifactId><scope>import</scope>") +
                                   "</dependencies></dependencyManagement>"),
       [](const Project& p) {
         // The scope import gets no special treatment in the reader: the entry stays in the
         // managed list under a configuration of that name.
         ASSERT_EQ(p.dependencyManagement0().size(), 1u);
         EXPECT_EQ(p.dependencyManagement0()[0].first,
                   core::Variant(core::Variant::Configuration(Configuration("import"))));
       }},
  });
}

// Several of these POMs have more than one fault, so moving a check in the project reader changes
// the messages expected here. For instance, a bad dependency in a project without a version must
// report the dependency, and a project lacking its artifactId must report that before anything
// about its parent.
TEST(PomTreeProject, Errors) {
  // A refused groupId without a parent gives the same message as a missing one, because the
  // project's groupId is read with an empty default. The parent has no such default, so its
  // refused groupId a\b is reported with the character at fault.
  runErrors({
      {"no groupId, no parent", "<project><artifactId>a</artifactId><version>1</version></project>",
       "No organization found"},
      {"a refused groupId without parent",
       "<project><groupId>a/b</groupId><artifactId>a</artifactId><version>1</version></project>",
       "No organization found"},
      {"no artifactId", "<project><groupId>g</groupId><version>1</version></project>", "Name not found"},
      {"no version, no parent", "<project><groupId>g</groupId><artifactId>a</artifactId></project>", "No version found"},
      {"parent without version", pom("<parent><groupId>pg</groupId><artifactId>p</artifactId></parent>"),
       "Parent version missing"},
      {"parent and project without version",
       "<project><groupId>g</groupId><artifactId>a</artifactId><parent><groupId>pg</groupId><artifactId>p</artifactId>"
       "</parent></project>",
       "No version found"},
      {"parent without groupId", pom("<parent><artifactId>p</artifactId><version>1</version></parent>"),
       "Organization not found"},
      {"parent without artifactId", pom("<parent><groupId>pg</groupId><version>1</version></parent>"), "Name not found"},
      {"project coordinates come first",
       "<project><groupId>g</groupId><parent><artifactId>p</artifactId></parent></project>", "Name not found"},
      {"parent groupId of blanks", pom("<parent><groupId>  </groupId><artifactId>p</artifactId><version>1</version></parent>"),
       "Parent organization missing"},
      {"parent groupId refused", pom("<parent><groupId>a\\b</groupId><artifactId>p</artifactId></parent>"),
       "groupId a\\b contains invalid '\\'"},
      {"a failing dependency before the version check",
       "<project><groupId>g</groupId><artifactId>a</artifactId><dependencies>" +
           dep("<groupId>x</groupId><artifactId>y</artifactId>") + dep("<artifactId>z</artifactId>") +
           "</dependencies></project>",
       "Organization not found"},
      {"project version refused", "<project><groupId>g</groupId><artifactId>a</artifactId><version>1/2</version></project>",
       "version 1/2 contains invalid '/'"},
      {"parent version refused",
       pom("<parent><groupId>pg</groupId><artifactId>p</artifactId><version>..</version></parent>"),
       "version .. contains invalid '..'"},
      {"relocation groupId refused",
       pom("<distributionManagement><relocation><groupId>a/b</groupId></relocation></distributionManagement>"),
       "relocation groupId a/b contains invalid '/'"},
      {"relocation artifactId refused",
       pom("<distributionManagement><relocation><artifactId>a\\b</artifactId></relocation></distributionManagement>"),
       "relocation artifactId a\\b contains invalid '\\'"},
      {"relocation version refused",
       pom("<distributionManagement><relocation><version>../2</version></relocation></distributionManagement>"),
       "relocation version ../2 contains invalid '/'"},
      {"a failing profile", pom("<profiles><profile><dependencies>" + dep("<groupId>x</groupId>") +
                                "</dependencies></profile></profiles>"),
       "Name not found"},
  });
}

TEST(PomTreeDependency, Values) {
  // The explicit return type makes this a reference into the project's list instead of a copy. It
  // stays valid within a check, since runAll keeps the project alive around the call.
  auto one = [](const Project& p) -> const std::pair<core::Variant, core::Dependency>& {
    // EXPECT lets the lambda go on, as a value has to be returned in any case; at(0) then throws
    // on an empty list instead of reading past its end.
    EXPECT_EQ(p.dependencies0().size(), 1u);
    return p.dependencies0().at(0);
  };
  runAll({
      {"defaults", deps(dep("<groupId>x</groupId><artifactId>y</artifactId>")),
       [&](const Project& p) {
         const auto& [variant, d] = one(p);
         // A dependency without a scope gets the empty configuration; the reader fills in no
         // default scope.
         EXPECT_EQ(variant, core::Variant(core::Variant::Configuration(Configuration::empty())));
         EXPECT_EQ(d.versionConstraint().asString(), "");
         // No exclusions element gives zero(). The opposite end, an exclusion of * and *, gives
         // one() in a case further down.
         EXPECT_EQ(d.minimizedExclusions(), core::MinimizedExclusions::zero());
         EXPECT_EQ(d.attributes(), core::Attributes::empty());
         EXPECT_FALSE(d.optional());
         EXPECT_TRUE(d.transitive());
         EXPECT_EQ(d.variantSelector(), core::VariantSelector::emptyConfiguration());
       }},
      {"coordinates and version trimmed; scope, type and classifier untrimmed",
       deps(dep("<groupId> x </groupId><artifactId> y </artifactId><version> [1.0,2.0) </version>"
                "<scope> test </scope><type> jar</type><classifier>c </classifier>")),
       [&](const Project& p) {
         const auto& [variant, d] = one(p);
         // Module and version lose their outer blanks, while scope, type and classifier keep
         // theirs. A scope written with blanks around test is therefore a different configuration
         // from plain test.
         EXPECT_EQ(d.module().repr(), "x:y");
         EXPECT_EQ(d.versionConstraint().asString(), "[1.0,2.0)");
         EXPECT_EQ(variant, core::Variant(core::Variant::Configuration(Configuration(" test "))));
         EXPECT_EQ(d.attributes(), core::Attributes(core::Type(" jar"), core::Classifier("c ")));
       }},
      {"scope test", deps(dep("<groupId>x</groupId><artifactId>y</artifactId><scope>test</scope>")),
       [&](const Project& p) { EXPECT_EQ(one(p).first, core::Variant(core::Variant::Configuration(Configuration("test")))); }},
      {"optional true", deps(dep("<groupId>x</groupId><artifactId>y</artifactId><optional>true</optional>")),
       [&](const Project& p) { EXPECT_TRUE(one(p).second.optional()); }},
      {"optional TRUE, blank true, yes",
       deps(dep("<groupId>x</groupId><artifactId>a</artifactId><optional>TRUE</optional>") +
            dep("<groupId>x</groupId><artifactId>b</artifactId><optional> true</optional>") +
            dep("<groupId>x</groupId><artifactId>c</artifactId><optional>yes</optional>")),
       [](const Project& p) {
         // Just the exact text true makes a dependency optional. Upper case, a leading blank and
         // yes all leave it required, without an error.
         ASSERT_EQ(p.dependencies0().size(), 3u);
         // The module is printed on failure because the three dependencies share one case name; a,
         // b or c then shows which text was misread.
         for (const auto& [v, d] : p.dependencies0()) EXPECT_FALSE(d.optional()) << d.module().repr();
       }},
      {"exclusions: artifactId defaults to *, a refused one too, only the first exclusions element",
       deps(dep("<groupId>x</groupId><artifactId>y</artifactId><exclusions><exclusion><groupId>eg</groupId>"
                "</exclusion><exclusion><groupId>fg</groupId><artifactId>a/b</artifactId></exclusion><exclusion>"
                "<groupId> hg </groupId><artifactId>n</artifactId></exclusion></exclusions><exclusions><exclusion>"
                "<groupId>zz</groupId></exclusion></exclusions>")),
       [&](const Project& p) {
         // The first exclusion has no artifactId and the second has the refused a/b; both fall
         // back to *. The group zz stands in a second exclusions element, so it must not show up.
         const core::ExclusionSet expected{{core::Organization("eg"), core::ModuleName("*")},
                                           {core::Organization("fg"), core::ModuleName("*")},
                                           {core::Organization("hg"), core::ModuleName("n")}};
         EXPECT_EQ(one(p).second.minimizedExclusions().toSet(), expected);
       }},
      {"exclusion of everything",
       deps(dep("<groupId>x</groupId><artifactId>y</artifactId><exclusions><exclusion><groupId>*</groupId>"
                "<artifactId>*</artifactId></exclusion></exclusions>")),
       [&](const Project& p) { EXPECT_EQ(one(p).second.minimizedExclusions(), core::MinimizedExclusions::one()); }},
      {"the first of repeated children counts",
       deps(dep("<groupId>x</groupId><artifactId>y</artifactId><version>1</version><version>2</version>")),
       [&](const Project& p) { EXPECT_EQ(one(p).second.versionConstraint().asString(), "1"); }},
  });
}

// Dependencies are read without defaults, so a missing part and a refused part are both errors,
// with different messages. An exclusion defaults its artifactId but not its groupId, which is why
// one without a groupId fails the whole dependency.
TEST(PomTreeDependency, Errors) {
  runErrors({
      {"no groupId", deps(dep("<artifactId>y</artifactId>")), "Organization not found"},
      {"empty groupId", deps(dep("<groupId/><artifactId>y</artifactId>")), "Organization not found"},
      {"no artifactId", deps(dep("<groupId>x</groupId>")), "Name not found"},
      {"groupId with a slash", deps(dep("<groupId>a/b</groupId><artifactId>y</artifactId>")),
       "groupId a/b contains invalid '/'"},
      {"artifactId with a backslash", deps(dep("<groupId>x</groupId><artifactId>a\\b</artifactId>")),
       "artifactId a\\b contains invalid '\\'"},
      {"version with a slash", deps(dep("<groupId>x</groupId><artifactId>y</artifactId><version>1/2</version>")),
       "version 1/2 contains invalid '/'"},
      {"exclusion without groupId",
       deps(dep("<groupId>x</groupId><artifactId>y</artifactId><exclusions><exclusion><artifactId>n</artifactId>"
                "</exclusion></exclusions>")),
       "Organization not found"},
      {"a bad exclusion is reported before a bad version",
       deps(dep("<groupId>x</groupId><artifactId>y</artifactId><version>1/2</version><exclusions><exclusion>"
                "<groupId>a\\b</groupId></exclusion></exclusions>")),
       "groupId a\\b contains invalid '\\'"},
  });
}

// Calls Pom::module directly, with one default at a time, to show that a default also covers an
// empty or refused value and not just an absent one.
TEST(PomTreeModule, DefaultsReplaceMissingOrRefusedValues) {
  // The three ways to have no usable groupId: the element is absent, it is empty, or its text
  // holds a slash.
  const std::vector<std::string> bodies = {"<artifactId>n</artifactId>", "<groupId/><artifactId>n</artifactId>",
                                           "<groupId>a/b</groupId><artifactId>n</artifactId>"};
  for (const std::string& body : bodies) {
    auto m = Pom::module(*parse("<e>" + body + "</e>"), std::string("dflt"), std::nullopt);
    ASSERT_TRUE(m) << body;
    EXPECT_EQ(m->repr(), "dflt:n");
  }
  // The other way round: groupId is given and needs no default, while the absent artifactId takes
  // the *. That is the outcome exclusions show as well.
  auto named = Pom::module(*parse("<e><groupId>g</groupId></e>"), std::nullopt, std::string("*"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->repr(), "g:*");
}

TEST(PomTreeProfile, ReadsProfiles) {
  // Packs one profile with repeated, empty and misplaced elements and follows it with an empty
  // profile, so that the leftovers of the first would show up in the second.
  auto p = read(pom(
      "<profiles><profile><id> p1 </id><activation><activeByDefault>true</activeByDefault>"
      "<property><name>a</name></property><property><name>b</name><value/></property><property><value>v</value>"
      "</property><property><name/></property><property><name> c </name><value> v </value></property>"
      "<os><family>unix</family><family>mac</family><name>Windows XP</name><arch/></os><jdk>[1.8,)</jdk>"
      "</activation><dependency><groupId>skip</groupId><artifactId>me</artifactId></dependency>"
      "<dependencies>" + dep("<groupId>x</groupId><artifactId>y</artifactId><scope>test</scope>") +
      "</dependencies><dependencies>" + dep("<groupId>x</groupId><artifactId>z</artifactId>") + "</dependencies>"
      "<dependencyManagement><dependencies>" + dep("<groupId>m</groupId><artifactId>n</artifactId>") +
      "</dependencies></dependencyManagement>"
      "<properties><a> x </a><b>t<c>y</c></b><d>1<!--c-->2</d><e/><a>last</a></properties></profile>"
      "<profile/></profiles>"));
  ASSERT_TRUE(p) << p.error();
  // The empty profile element still counts as a profile; it is neither skipped nor refused for its
  // missing id.
  ASSERT_EQ(p->profiles().size(), 2u);
  const core::Profile& first = p->profiles()[0];
  EXPECT_EQ(first.id(), " p1 ");
  EXPECT_EQ(first.activeByDefault(), true);
  // Five property elements leave three entries. The one with just a value and the one with an
  // empty name are dropped, the empty value of b becomes nullopt, and c keeps the blanks around
  // its name and value.
  const std::vector<core::Activation::Property> properties{{"a", std::nullopt}, {"b", std::nullopt}, {" c ", " v "}};
  EXPECT_EQ(first.activation().properties(), properties);
  // Of the families unix and mac the first counts. The empty arch element reads as nullopt, the
  // same as the version that is not there at all.
  EXPECT_EQ(first.activation().os(), core::Activation::Os(std::nullopt, {"unix"}, "Windows XP", std::nullopt));
  EXPECT_EQ(first.activation().jdk(),
            std::optional<core::Activation::Jdk>(*version::VersionParse::versionInterval("[1.8,)")));
  // The POM offers three candidates: a dependency placed directly in the profile, one in the first
  // dependencies element and one in the second. Just the middle one, x:y, may come through.
  ASSERT_EQ(first.dependencies().size(), 1u);
  EXPECT_EQ(first.dependencies()[0].first, Configuration("test"));
  EXPECT_EQ(first.dependencies()[0].second.module().repr(), "x:y");
  ASSERT_EQ(first.dependencyManagement().size(), 1u);
  // The later a replaces the one holding x. The nested y joins t to give ty, a comment between 1
  // and 2 does not split the value 12, and the empty e stays as an empty string instead of being
  // dropped.
  const std::map<std::string, std::string> props{{"a", "last"}, {"b", "ty"}, {"d", "12"}, {"e", ""}};
  EXPECT_EQ(first.properties(), props);

  const core::Profile& second = p->profiles()[1];
  EXPECT_EQ(second.id(), "");
  // Unset and not false: a profile that says nothing about its default must stay distinguishable
  // from one that declines it.
  EXPECT_EQ(second.activeByDefault(), std::nullopt);
  EXPECT_EQ(second.activation(), core::Activation::empty());
}

// Reads single activation elements directly. The expected jdk is either an interval, a list of
// versions, or nothing when the text is empty or cannot be read; unreadable text is not an error.
TEST(PomTreeProfile, ActivationTexts) {
  using Versions = std::vector<version::Version>;
  // Also the expected result for [1.6,1.7),[1.8,): of the two ranges in that text, the last one is
  // what remains.
  const auto interval = *version::VersionParse::versionInterval("[1.8,)");
  struct Case {
    std::string activation;
    std::optional<bool> activeByDefault;
    std::optional<core::Activation::Jdk> jdk;
  };
  // Blanks count differently by form: 1.8 with blanks around it still gives the version 1.8, but a
  // range with a leading blank gives no rule. The flag accepts exactly true and false, so any
  // other text leaves it unset.
  const std::vector<Case> cases = {
      {"", std::nullopt, std::nullopt},
      {"<activeByDefault>false</activeByDefault>", false, std::nullopt},
      {"<activeByDefault>TRUE</activeByDefault>", std::nullopt, std::nullopt},
      {"<activeByDefault>1</activeByDefault>", std::nullopt, std::nullopt},
      {"<activeByDefault> true</activeByDefault>", std::nullopt, std::nullopt},
      {"<jdk>1.8</jdk>", std::nullopt, Versions{version::Version("1.8")}},
      {"<jdk> 1.8 </jdk>", std::nullopt, Versions{version::Version("1.8")}},
      {"<jdk>[1.6,1.7),[1.8,)</jdk>", std::nullopt, interval},
      {"<jdk> [1.8,)</jdk>", std::nullopt, std::nullopt},
      {"<jdk/>", std::nullopt, std::nullopt},
      {"<jdk>1.8!</jdk>", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.activation);
    auto [activeByDefault, activation] = Pom::profileActivation(*parse("<activation>" + c.activation + "</activation>"));
    EXPECT_EQ(activeByDefault, c.activeByDefault);
    EXPECT_EQ(activation.jdk(), c.jdk);
    // An activation element without content must equal the empty activation that a profile without
    // such an element receives.
    if (c.activation.empty()) {
      EXPECT_EQ(activation, core::Activation::empty());
    }
  }
}

// Both lists hold a bad dependency. The managed one has no groupId and would give "Organization
// not found", so the artifactId message proves that the plain dependencies are read first and stop
// the profile.
TEST(PomTreeProfile, AFailingDependencyStopsTheProfile) {
  auto profile = Pom::profile(*parse("<profile><dependencies>" + dep("<groupId>x</groupId><artifactId>a/b</artifactId>") +
                                     "</dependencies><dependencyManagement><dependencies>" + dep("") +
                                     "</dependencies></dependencyManagement></profile>"));
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error(), "artifactId a/b contains invalid '/'");
}

}  // namespace
}  // namespace pelorand::maven

#include "pelorand/maven/pom_parser.h"

namespace pelorand::maven {
namespace {

// The same POM through both readers, where they differ on purpose.
TEST(PomReadersDiffer, SideBySide) {
  // Each case holds one POM, a view that reduces a result to a short string, and the string
  // expected from either reader. Using the same view on both sides keeps the two expectations
  // comparable.
  struct Case {
    std::string name;
    std::string xml;
    std::function<std::string(const std::expected<Project, std::string>&)> view;
    std::string streaming;
    std::string tree;
  };
  auto error = [](const std::expected<Project, std::string>& p) { return p ? std::string("ok") : p.error(); };
  // Joins scope, module, version constraint, type and the optional mark with bars, so empty fields
  // stay visible. For example, |x:y|1|| means no scope, module x:y, version 1, no type and not
  // optional. Every return has to be a std::string for the return type to be deduced.
  auto firstDependency = [](const std::expected<Project, std::string>& p) {
    if (!p) return "error: " + p.error();
    if (p->dependencies0().empty()) return std::string("none");
    const auto& [v, d] = p->dependencies0()[0];
    return v.asConfiguration()->value() + "|" + d.module().repr() + "|" + d.versionConstraint().asString() + "|" +
           d.publication().type().value() + "|" + (d.optional() ? "optional" : "");
  };
  // The brackets tell an empty packaging, shown as [], from an absent one, shown as none, and make
  // outer blanks visible.
  auto packaging = [](const std::expected<Project, std::string>& p) {
    return !p ? p.error() : p->packagingOpt() ? "[" + p->packagingOpt()->value() + "]" : std::string("none");
  };
  auto description = [](const std::expected<Project, std::string>& p) { return p ? p->info().description() : p.error(); };
  auto relocated = [](const std::expected<Project, std::string>& p) {
    return !p ? p.error() : p->relocated() ? std::string("relocated") : std::string("not relocated");
  };
  // Names are bracketed one by one, so a license kept without a name shows up as [] and a dropped
  // one leaves nothing. The streaming reader gives the former for the nameless license, the tree
  // reader the latter.
  auto counts = [](const std::expected<Project, std::string>& p) {
    if (!p) return p.error();
    std::string licenses;
    for (const auto& l : p->info().licenseInfo()) licenses += "[" + l.name + "]";
    return std::to_string(p->info().developers().size()) + " developers, licenses " + licenses + ", scm " +
           (p->info().scm() ? "yes" : "no");
  };
  auto profileId = [](const std::expected<Project, std::string>& p) {
    return !p ? p.error() : p->profiles().empty() ? std::string("none") : "[" + p->profiles()[0].id() + "]";
  };
  const std::string d = "<groupId>x</groupId><artifactId>y</artifactId>";
  // Not every row differs: the project version with a slash gives both readers the same message. A
  // row where the results drift together or apart is a change of behaviour and needs its expected
  // strings revisited.
  const std::vector<Case> cases = {
      {"scope, type and optional with blanks",
       deps(dep(d + "<scope> test </scope><type> jar </type><optional> true </optional>")), firstDependency,
       "test|x:y||jar|optional", " test |x:y|| jar |"},
      {"repeated value elements: last against first", deps(dep(d + "<version>1</version><version>2</version>")),
       firstDependency, "|x:y|2||", "|x:y|1||"},
      {"exclusion without groupId", deps(dep(d + "<exclusions><exclusion><artifactId>n</artifactId></exclusion></exclusions>")),
       firstDependency, "|x:y|||", "error: Organization not found"},
      {"dependency without artifactId", deps(dep("<groupId>x</groupId>")), error, "dependency without artifactId",
       "Name not found"},
      {"packaging with blanks", pom("<packaging> pom </packaging>"), packaging, "[pom]", "[ pom ]"},
      {"empty packaging", pom("<packaging/>"), packaging, "[]", "none"},
      {"description with blanks and a nested element", pom("<description> a <b>b</b> c </description>"), description,
       "c", " a b c "},
      {"an empty relocation", pom("<distributionManagement><relocation/></distributionManagement>"), relocated,
       "not relocated", "relocated"},
      {"developers, nameless licenses, empty scm",
       pom("<developers><developer><id>i</id><name>n</name><url>u</url></developer></developers>"
           "<licenses><license><url>u</url></license></licenses><scm/>"),
       counts, "0 developers, licenses [], scm yes", "1 developers, licenses , scm no"},
      {"missing artifactId", "<project><groupId>g</groupId><version>1</version></project>", error,
       "No artifactId found", "Name not found"},
      {"parent without version", pom("<parent><groupId>p</groupId><artifactId>q</artifactId></parent>"), error,
       "No parent version found", "Parent version missing"},
      {"project version with a slash, relocation not checked first",
       "<project><groupId>g</groupId><artifactId>a</artifactId><version>1/2</version></project>", error,
       "version 1/2 contains invalid '/'", "version 1/2 contains invalid '/'"},
      {"a refused project groupId with a parent",
       "<project><groupId>a/b</groupId><artifactId>a</artifactId><version>1</version><parent><groupId>p</groupId>"
       "<artifactId>q</artifactId><version>1</version></parent></project>",
       error, "groupId a/b contains invalid '/'", "ok"},
      {"prefixed version element", "<project xmlns:m='urn:m'><groupId>g</groupId><artifactId>a</artifactId>"
                                   "<m:version>1</m:version></project>",
       error, "No version found", "ok"},
      {"profile id with blanks", pom("<profiles><profile><id> p </id></profile></profiles>"), profileId, "[p]", "[ p ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new parser for each case, since the events of the parse are collected in it and project()
    // is asked for the result afterwards; reusing one could carry values over from the previous
    // POM.
    PomParser parser;
    util::compatibility::xmlParseSax(c.xml, parser);
    // The trailing text names the reader, as both expectations share one trace. EXPECT lets the
    // tree reader be checked even when the streaming one has failed.
    EXPECT_EQ(c.view(parser.project()), c.streaming) << "streaming reader";
    EXPECT_EQ(c.view(read(c.xml)), c.tree) << "tree reader";
  }
}

}  // namespace
}  // namespace pelorand::maven
