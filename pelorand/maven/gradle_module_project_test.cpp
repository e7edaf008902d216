/*
 * Decodes small Gradle module texts and checks the Project that GradleModule::project makes of
 * them. The tests supply just the variants array: decode wraps it in a fixed head, projectOf
 * converts the result for org:lib:1.0, and constraintOf narrows that down to the version
 * constraint of a single dependency. The head names another component than the one passed to the
 * conversion, so the tests can tell which of the two was used. Version shapes and coordinates that
 * are refused show up as exceptions from the conversion, after a successful decode.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorand/core/errors.h"
#include "pelorand/maven/gradle_module.h"

namespace pelorand::maven {
namespace {

using core::Project;
using version::VersionConstraint;

// The outer object is left open here, and decode appends the variants and the closing brace. The
// component f:file:0 shares no part with kComponent.
constexpr std::string_view kHead = R"({"formatVersion":"1.1","component":{"group":"f","module":"file","version":"0"})";

// Returns a value, so it cannot use ASSERT_TRUE, which needs a void function. A text that does not
// decode is recorded as a failure and an empty module is returned, so the calling test runs on
// instead of reading a missing value.
GradleModule decode(const std::string& variants) {
  std::string text = std::string(kHead) + R"(,"variants":[)" + variants + "]}";
  auto decoded = GradleModule::codec().decode(text);
  EXPECT_TRUE(decoded.has_value()) << text << ": " << (decoded ? "" : decoded.error().message());
  return decoded ? *decoded : GradleModule();
}

// Stands for the coordinates that were asked for. Error messages and capability checks in these
// tests refer to org:lib:1.0, not to the component in the file.
const GradleModule::Component kComponent("org", "lib", "1.0");

Project projectOf(const std::string& variants) { return decode(variants).project(kComponent); }

// Dependencies, constraints and publications are keyed by the general core::Variant, while
// variants() is looked up with core::Variant::Attributes directly; this builds the former from a
// name.
core::Variant key(const std::string& name) { return core::Variant::Attributes(name); }

// Even with no variants the project has its three default configurations, since these come from
// defaultConfigurations() and not from the file. Runtime must be present with an empty value.
TEST(GradleModuleProject, AFileWithoutVariantsGivesTheComponentAlone) {
  Project p = projectOf("");
  EXPECT_EQ(p.module().repr(), "org:lib");
  EXPECT_EQ(p.version0().repr(), "1.0");
  EXPECT_FALSE(p.relocated());
  EXPECT_TRUE(p.dependencies0().empty());
  EXPECT_TRUE(p.dependencyManagement0().empty());
  EXPECT_TRUE(p.variants().empty());
  EXPECT_TRUE(p.variantPublications().empty());
  EXPECT_EQ(p.configurations(), GradleModule::defaultConfigurations());
  EXPECT_EQ(p.configurations().size(), 3u);
  EXPECT_TRUE(p.configurations().at(core::Configuration::runtime()).empty());
  EXPECT_EQ(p.info(), core::Info::empty());
  EXPECT_FALSE(p.actualVersionOpt0().has_value());
}

TEST(GradleModuleProject, WithoutAComponentTheFilesOwnIsUsed) {
  Project p = decode("").project(std::nullopt);
  EXPECT_EQ(p.module().repr(), "f:file");
  EXPECT_EQ(p.version0().repr(), "0");
}

// Each variant with available-at gives one dependency on its target and a "$relocated" attribute
// of "true". The project as a whole counts as relocated just when no variant lacks available-at: a
// and b give true, while adding c gives false and leaves the entries of a and b as they were.
TEST(GradleModuleProject, AvailableAtRelocatesOnlyWhenEveryVariantHasIt) {
  const std::string a = R"({"name":"a","available-at":{"url":"../x","group":"n","module":"x","version":"2.0"}})";
  // The file's own "$relocated":"no" must not survive; the conversion overwrites it with "true".
  const std::string b =
      R"({"name":"b","attributes":{"$relocated":"no"},"available-at":{"url":"../y","group":"n","module":"y","version":"3.0"}})";
  const std::string c = R"({"name":"c","attributes":{"k":"v"}})";
  struct Case {
    std::string variants;
    bool relocated;
  };
  for (const Case& t : {Case{a + "," + b, true}, Case{a + "," + b + "," + c, false}}) {
    Project p = projectOf(t.variants);
    EXPECT_EQ(p.relocated(), t.relocated) << t.variants;
    ASSERT_EQ(p.dependencies0().size(), 2u);
    const auto& [va, da] = p.dependencies0()[0];
    EXPECT_EQ(va, key("a"));
    EXPECT_EQ(da.module().repr(), "n:x");
    // The target's version becomes a constraint and its selector stays empty, so the attributes of
    // the variant that points there are not passed on.
    EXPECT_EQ(da.versionConstraint(), VersionConstraint::fromVersion(version::Version("2.0")));
    EXPECT_EQ(da.variantSelector(), core::VariantSelector(core::VariantSelector::AttributesBased::empty()));
    EXPECT_EQ(p.dependencies0()[1].first, key("b"));
    EXPECT_EQ(p.dependencies0()[1].second.module().repr(), "n:y");
    EXPECT_EQ(p.variants().at(core::Variant::Attributes("a")).at("$relocated"), "true");
    EXPECT_EQ(p.variants().at(core::Variant::Attributes("b")).at("$relocated"), "true");
    EXPECT_EQ(p.isRelocatedVariant(core::Variant::Attributes("a")), da);
    // Variant c is present in the second case alone, so looking it up in the first would fail.
    if (!t.relocated) {
      EXPECT_FALSE(p.variants().at(core::Variant::Attributes("c")).contains("$relocated"));
    }
  }
}

// A variant stands when it lists no capabilities, or when at least one of them names the
// component's group and module with either its version or an empty one.
TEST(GradleModuleProject, CapabilitiesDecideWhichVariantsStand) {
  struct Case {
    std::string capabilities;
    bool kept;
  };
  // For org:lib:1.0, version "2.0" drops the variant while "" keeps it. Names are compared with
  // case, so ORG does not match, and the last case shows that one matching capability is enough
  // beside a foreign one.
  const std::vector<Case> cases = {
      {"", true},
      {R"({"group":"org","name":"lib","version":"1.0"})", true},
      {R"({"group":"org","name":"lib","version":""})", true},
      {R"({"group":"org","name":"lib","version":"2.0"})", false},
      {R"({"group":"org","name":"other","version":"1.0"})", false},
      {R"({"group":"ORG","name":"lib","version":""})", false},
      {R"({"group":"x","name":"y","version":""},{"group":"org","name":"lib","version":""})", true},
  };
  for (const auto& c : cases) {
    Project p = projectOf(
        R"({"name":"v","attributes":{"a":"b"},"capabilities":[)" + c.capabilities +
        R"(],"dependencies":[{"group":"g","module":"d"}],"dependencyConstraints":[{"group":"g","module":"e"}],"files":[{"name":"f.jar","url":"f.jar"}]})");
    EXPECT_EQ(p.variants().contains(core::Variant::Attributes("v")), c.kept) << c.capabilities;
    // a variant left out still brings its dependencies, constraints and files
    ASSERT_EQ(p.dependencies0().size(), 1u) << c.capabilities;
    EXPECT_EQ(p.dependencies0()[0].first, key("v"));
    ASSERT_EQ(p.dependencyManagement0().size(), 1u);
    EXPECT_EQ(p.dependencyManagement0()[0].second.module().repr(), "g:e");
    EXPECT_EQ(p.variantPublications().at(key("v")),
              std::vector<core::VariantPublication>{core::VariantPublication("f.jar", "f.jar")});
  }
}

// The constraint of a dependency whose "version" object is `version` (JSON).
VersionConstraint constraintOf(const std::string& version) {
  // The text goes in unquoted, so a case can pass null as well as an object.
  Project p = projectOf(R"({"name":"v","dependencies":[{"group":"g","module":"d","version":)" + version + "}]}");
  return p.dependencies0().at(0).second.versionConstraint();
}

// An interval or version in strictly takes the place of requires, so strictly 1.0 with requires
// 2.0 gives 1.0. A prefers beside an interval is merged into it. In the last case strictly
// [1.0,2.0) and prefers 1.5 are merged, while requires 9 and reject 1.1 leave no trace.
TEST(GradleModuleProject, RichVersionsGiveOneConstraint) {
  struct Case {
    std::string version;
    std::string constraint;  // asString of the result
  };
  const std::vector<Case> cases = {
      {"{}", ""},
      {"null", ""},
      {R"({"requires":"1.0"})", "1.0"},
      {R"({"strictly":"1.0"})", "1.0"},
      {R"({"strictly":"1.0","requires":"2.0"})", "1.0"},
      {R"({"prefers":"1.0"})", "1.0"},
      {R"j({"strictly":"[1.0,2.0)","reject":"1.5"})j", "[1.0,2.0)"},
      {R"({"prefers":"1.2","reject":"1.5"})", "1.2"},
      {R"j({"requires":"[1.0,2.0)","prefers":"1.5"})j",
       VersionConstraint::merge({VersionConstraint("[1.0,2.0)"), VersionConstraint("1.5")})->asString()},
      {R"j({"strictly":"[1.0,2.0)","requires":"9","prefers":"1.5","reject":"1.1"})j",
       VersionConstraint::merge({VersionConstraint("[1.0,2.0)"), VersionConstraint("1.5")})->asString()},
  };
  for (const auto& c : cases) {
    VersionConstraint got = constraintOf(c.version);
    EXPECT_EQ(got.asString(), c.constraint) << c.version;
  }
  // a bare prefers keeps the constraint itself, a bare requires is the lazy constraint of its text
  EXPECT_EQ(constraintOf(R"({"prefers":"1.0"})"), VersionConstraint("1.0"));
  // Compares whole constraints, where the table above compares just their text.
  EXPECT_EQ(constraintOf(R"({"strictly":"1.0"})"), constraintOf(R"({"requires":"1.0"})"));
}

// The message lists the entries that were considered, by key in alphabetical order. In the fifth
// case requires is missing from the list because strictly had already replaced it.
TEST(GradleModuleProject, RefusesVersionShapesItCannotRead) {
  struct Case {
    std::string version;
    std::string message;
  };
  // Names the dependency and the component passed to the conversion, which tells a reader of the
  // error which module file to look at.
  const std::string prefix = "Unrecognized dependency version shape for g:d in org:lib:1.0: ";
  // A reject beside a plain requires, an unknown key, a bare prefers with an interval and an empty
  // prefers are all refused as shapes. The last case has a readable shape, but 3.0 lies outside
  // [1.0,2.0) and the two cannot be merged, hence the other message without the prefix.
  const std::vector<Case> cases = {
      {R"({"requires":"1.0","reject":"1.1"})", prefix + "Map(reject -> 1.1, requires -> 1.0)"},
      {R"({"other":"1.0"})", prefix + "Map(other -> 1.0)"},
      {R"j({"prefers":"[1.0,2.0)"})j", prefix + "Map(prefers -> [1.0,2.0))"},
      {R"({"prefers":""})", prefix + "Map(prefers -> )"},
      {R"({"requires":"1","strictly":"2","other":"x"})", prefix + "Map(other -> x, strictly -> 2)"},
      {R"j({"requires":"[1.0,2.0)","prefers":"3.0"})j", "Invalid version specification: Map(requires -> [1.0,2.0))"},
  };
  for (const auto& c : cases) {
    try {
      (void)constraintOf(c.version);
      // Without this line a shape that is accepted would pass silently. An exception of another
      // type is not caught here and fails the test by itself.
      ADD_FAILURE() << c.version << " was accepted";
    } catch (const VersionShapeError& e) {
      EXPECT_EQ(e.what(), c.message) << c.version;
    }
  }
}

// The decoder takes these texts, and the refusal comes from project(). Both backslash cases hold a
// single backslash in the end: "l\\ib" is unescaped by C++, while the one in the raw string is
// unescaped by the JSON decoder.
TEST(GradleModuleProject, CoordinatesTheCoreRefusesFailTheConversion) {
  struct Case {
    std::string label;
    std::string variants;
    GradleModule::Component component;
  };
  const std::vector<Case> cases = {
      {"component group", "", GradleModule::Component("o/rg", "lib", "1")},
      {"component module", "", GradleModule::Component("org", "l\\ib", "1")},
      {"dependency group", R"({"name":"v","dependencies":[{"group":"a/b","module":"d"}]})", kComponent},
      {"dependency version", R"({"name":"v","dependencies":[{"group":"g","module":"d","version":{"requires":"../1"}}]})",
       kComponent},
      {"available-at module", R"({"name":"v","available-at":{"url":"u","group":"g","module":"..\\x","version":"1"}})",
       kComponent},
  };
  for (const auto& c : cases) {
    EXPECT_THROW((void)decode(c.variants).project(c.component), core::InvalidCoordinate) << c.label;
  }
}

// Checks the written form of attribute selectors: "java-api|api" becomes two alternatives, and the
// integer 11 for the JVM version becomes a lower bound, ">= 11".
TEST(GradleModuleProject, DependenciesCarryAttributeSelectorsAndFlags) {
  Project p = projectOf(
      R"({"name":"api","dependencies":[)"
      R"({"group":"g","module":"a","attributes":{"org.gradle.usage":"java-api|api","org.gradle.jvm.version":11}},)"
      R"({"group":"g","module":"b","endorseStrictVersions":true},)"
      R"({"group":"g","module":"c","endorseStrictVersions":false},)"
      R"({"group":"g","module":"c"}],)"
      R"("dependencyConstraints":[{"group":"g","module":"z","version":{"requires":"2"}}]},)"
      R"({"name":"runtime","dependencies":[{"group":"g","module":"r"}]})");
  // Dependencies of the variants lie in one list in file order: four from api at 0 to 3, then the
  // one from runtime at 4. The constraint on g:z is not among them; it goes to
  // dependencyManagement0.
  ASSERT_EQ(p.dependencies0().size(), 5u);
  const core::Dependency& a = p.dependencies0()[0].second;
  const auto* selector = a.variantSelector().attributesBased();
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(selector->repr(), "{ org.gradle.jvm.version=>= 11, org.gradle.usage=java-api | api }");
  EXPECT_EQ(a.minimizedExclusions(), core::MinimizedExclusions::zero());
  EXPECT_EQ(a.publication(), core::Publication::empty());
  EXPECT_FALSE(a.optional());
  EXPECT_TRUE(a.transitive());
  EXPECT_TRUE(p.dependencies0()[1].second.endorseStrictVersions());
  // A flag of false and an absent flag give equal dependencies after conversion, although the
  // module file's own records keep them apart.
  EXPECT_EQ(p.dependencies0()[2].second, p.dependencies0()[3].second);
  EXPECT_FALSE(p.dependencies0()[2].second.endorseStrictVersions());
  EXPECT_EQ(p.dependencies0()[4].first, key("runtime"));
  EXPECT_EQ(p.dependencies0()[4].second.module().repr(), "g:r");
  ASSERT_EQ(p.dependencyManagement0().size(), 1u);
  EXPECT_EQ(p.dependencyManagement0()[0].first, key("api"));
  EXPECT_EQ(p.dependencyManagement0()[0].second.versionConstraint().asString(), "2");
}

// Publications keep the name and the URL as written, so "../2/b.jar" stays relative here; size and
// checksum are not carried over. The second v replaces the first one whole: its publications are
// just c, and n reads "2", an integer turned into text.
TEST(GradleModuleProject, FilesStayAsWrittenAndLaterVariantsOfOneNameWin) {
  Project p = projectOf(
      R"({"name":"v","attributes":{"n":1},"files":[{"name":"a.jar","url":"a.jar","size":3,"sha1":"x"},{"name":"b","url":"../2/b.jar"}]},)"
      R"({"name":"w","files":[{"name":"abs","url":"https://example.org/abs.jar"}]},)"
      R"({"name":"v","attributes":{"n":2},"files":[{"name":"c","url":"c"}]})");
  EXPECT_EQ(p.variantPublications().at(key("w")),
            std::vector<core::VariantPublication>{core::VariantPublication("abs", "https://example.org/abs.jar")});
  EXPECT_EQ(p.variantPublications().at(key("v")),
            std::vector<core::VariantPublication>{core::VariantPublication("c", "c")});
  EXPECT_EQ(p.variants().at(core::Variant::Attributes("v")).at("n"), "2");
  // A single v with two files shows what the replaced variant would have given: both publications,
  // in the order of the file.
  Project q = projectOf(R"({"name":"v","files":[{"name":"a.jar","url":"a.jar"},{"name":"b","url":"../2/b.jar"}]})");
  EXPECT_EQ(q.variantPublications().at(key("v")),
            (std::vector<core::VariantPublication>{core::VariantPublication("a.jar", "a.jar"),
                                                   core::VariantPublication("b", "../2/b.jar")}));
}

}  // namespace
}  // namespace pelorand::maven
