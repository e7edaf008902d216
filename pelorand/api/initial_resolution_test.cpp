// The translations of the resolution parameters into the starting state's fields, one table
// per field.
#include "pelorand/api/initial_resolution.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pelorand/util/props/system_properties.h"
#include "pelorand/version/version_parse.h"
#include "testing/graph_fixture.h"

namespace pelorand {
namespace {

using P = params::ResolutionParams::Fields;
using testing_support::dependencyOf;
using testing_support::moduleOf;

std::optional<version::VersionConstraint> scala(const char* v) { return version::VersionConstraint::apply(v); }

// Shows the requested constraint, which is what the rewrites and the forced versions act on.
std::string coords(const core::Dependency& d) { return d.module().repr() + ":" + d.versionConstraint().asString(); }

// Compares sets of "module:version" texts, so the order of the forced table plays no part. The
// cases also fix when forcing happens: a Scala version alone turns it on, and forceScalaVersionOpt
// = false turns it off again.
TEST(InitialResolution, ForceVersions) {
  // One of the four Scala 2 modules, used to set a caller's version against the selected one:
  // 2.12.0 goes in and 2.13.1 must come out.
  const auto lib = moduleOf("org.scala-lang:scala-library");
  struct Case {
    const char* name;
    P fields;
    std::set<std::string> forced;
  };
  const std::vector<Case> cases = {
      {"defaults", P{}, {}},
      {"the caller's own", P{.forceVersion0 = {{moduleOf("org:a"), version::VersionConstraint::apply("1.0")}}},
       {"org:a:1.0"}},
      {"scala 2.13",
       P{.scalaVersionOpt0 = scala("2.13.12")},
       {"org.scala-lang:scala-library:2.13.12", "org.scala-lang:scala-compiler:2.13.12",
        "org.scala-lang:scala-reflect:2.13.12", "org.scala-lang:scalap:2.13.12"}},
      {"typelevel 2.13",
       P{.scalaVersionOpt0 = scala("2.13.12"), .typelevel = true},
       {"org.typelevel:scala-library:2.13.12", "org.typelevel:scala-compiler:2.13.12",
        "org.typelevel:scala-reflect:2.13.12", "org.typelevel:scalap:2.13.12"}},
      {"scala 3", P{.scalaVersionOpt0 = scala("3.3.1")},
       {"org.scala-lang:scala3-library_3:3.3.1", "org.scala-lang:scala3-compiler_3:3.3.1"}},
      {"the caller's version of a scala module loses",
       P{.forceVersion0 = {{lib, version::VersionConstraint::apply("2.12.0")}}, .scalaVersionOpt0 = scala("2.13.1")},
       {"org.scala-lang:scala-library:2.13.1", "org.scala-lang:scala-compiler:2.13.1",
        "org.scala-lang:scala-reflect:2.13.1", "org.scala-lang:scalap:2.13.1"}},
      {"a version not forced", P{.scalaVersionOpt0 = scala("2.13.1"), .forceScalaVersionOpt = false}, {}},
  };
  for (const auto& c : cases) {
    std::set<std::string> forced;
    // forceVersions returns its table by value, so the loop keeps it alive even where the
    // temporary parameters are destroyed before the body runs.
    for (const auto& [m, v] : initial_resolution::forceVersions(params::ResolutionParams(c.fields)))
      forced.insert(m.repr() + ":" + v.asString());
    EXPECT_EQ(forced, c.forced) << c.name;
  }
}

// Sends one dependency through the composed rewrite per case and compares the resulting
// coordinates, so both the choice of rewrites and their order show in the output.
TEST(InitialResolution, MapDependencies) {
  using Map = resolution::Resolution::MapDependencies;
  // The caller's rewrite pins the Scala library to 0.1: applied last, it has the last word.
  const Map own = std::make_shared<const std::function<core::Dependency(const core::Dependency&)>>(
      [](const core::Dependency& d) {
        // Looks at the name alone, whatever the organization; all other modules pass through
        // untouched.
        if (d.module().name().value() != "scala-library") return d;
        return d.withVersionConstraint(version::VersionConstraint::apply("0.1"));
      });
  struct Case {
    const char* name;
    P fields;
    Map own;
    const char* input;
    const char* output;  // null: no rewrite at all
  };
  // The order shows where two rewrites touch one field: for the caller's own with a forced
  // version, the override first gives 2.13.12 and the caller's function then sets 0.1, while the
  // reverse order would end at 2.13.12. The suffix case turns forcing off so that the suffix
  // rewrite is the only one at work.
  const std::vector<Case> cases = {
      {"nothing rewrites", P{}, nullptr, "org.scala-lang:scala-library:2.13.1", nullptr},
      {"the caller's own alone", P{}, own, "org.scala-lang:scala-library:2.13.1", "org.scala-lang:scala-library:0.1"},
      {"typelevel swaps the organization", P{.typelevel = true}, nullptr, "org.scala-lang:scala-library:2.13.1",
       "org.typelevel:scala-library:2.13.1"},
      {"a forced scala version", P{.scalaVersionOpt0 = scala("2.13.12")}, nullptr,
       "org.scala-lang:scala-library:2.13.1", "org.scala-lang:scala-library:2.13.12"},
      {"other modules stay", P{.scalaVersionOpt0 = scala("2.13.12")}, nullptr, "org:a:1.0", "org:a:1.0"},
      {"a full suffix",
       P{.scalaVersionOpt0 = scala("2.13.12"), .forceScalaVersionOpt = false, .overrideFullSuffixOpt = true}, nullptr,
       "org:lib_2.13.1:1.0", "org:lib_2.13.12:1.0"},
      {"the caller's own comes last", P{.scalaVersionOpt0 = scala("2.13.12")}, own,
       "org.scala-lang:scala-library:2.13.1", "org.scala-lang:scala-library:0.1"},
      // The override looks for the swapped organization and runs before the swap: the
      // forced versions pin the swapped modules instead.
      {"typelevel with a forced version", P{.scalaVersionOpt0 = scala("2.13.12"), .typelevel = true}, nullptr,
       "org.scala-lang:scala-library:2.13.1", "org.typelevel:scala-library:2.13.1"},
  };
  for (const auto& c : cases) {
    const Map map = initial_resolution::mapDependencies(params::ResolutionParams(c.fields), c.own);
    // A case without output wants a null pointer, not a function that changes nothing; there is
    // nothing to call, so the loop moves on.
    if (c.output == nullptr) {
      EXPECT_FALSE(map) << c.name;
      continue;
    }
    // Has to be an ASSERT, since the next line dereferences the pointer.
    ASSERT_TRUE(map) << c.name;
    EXPECT_EQ(coords((*map)(dependencyOf(c.input))), c.output) << c.name;
  }
  // Alone, the caller's function is passed on as it is.
  EXPECT_EQ(initial_resolution::mapDependencies(params::ResolutionParams(), own), own);
}

// Separates two questions: whether a chooser exists at all, and what it answers. Having entries is
// enough for a chooser, even where its answers are the default strategy throughout.
TEST(InitialResolution, Reconciliation) {
  using params::ModuleMatcher;
  using params::ModuleMatchers;
  using version::ConstraintReconciliation;
  const ModuleMatchers onlyA({ModuleMatcher::of("org", "a")}, {}, false);
  struct Case {
    const char* name;
    std::vector<params::ResolutionParams::ReconciliationEntry> entries;
    bool chooser;
  };
  // Strict and semantic-versioning groups are left to rules: the engine merges them the
  // default way, like the modules no entry names.
  const std::vector<Case> cases = {
      {"no entries", {}, false},
      {"a strict group", {{onlyA, ConstraintReconciliation::Strict}}, true},
      {"a semantic-versioning group then every module",
       {{onlyA, ConstraintReconciliation::SemVer}, {ModuleMatchers::all(), ConstraintReconciliation::Default}},
       true},
  };
  // The parameters live only for this statement, so the calls below also rely on the chooser
  // keeping its own copy of the entries.
  for (const auto& c : cases) {
    const auto chooser = initial_resolution::reconciliation(params::ResolutionParams({.reconciliation0 = c.entries}));
    EXPECT_EQ(static_cast<bool>(chooser), c.chooser) << c.name;
    if (!chooser) continue;
    // org:a is asked twice, with org:b in between, so its second answer comes from the remembered
    // table and must equal the first.
    for (const char* m : {"org:a", "org:b", "org:a"})
      EXPECT_EQ((*chooser)(moduleOf(m)), ConstraintReconciliation::Default) << c.name << " " << m;
  }
}

TEST(InitialResolution, Filter) {
  struct Case {
    bool keepOptional;
    bool optional;
    bool kept;
  };
  // The full truth table of the two flags: only an optional dependency with keepOptional off is
  // dropped.
  const std::vector<Case> cases = {{false, false, true}, {false, true, false}, {true, false, true}, {true, true, true}};
  for (const auto& c : cases) {
    const auto filter =
        initial_resolution::filter(params::ResolutionParams({.keepOptionalDependencies = c.keepOptional}));
    // Even with keepOptional on, a function is expected instead of null, and the next line calls
    // it.
    ASSERT_TRUE(filter);
    EXPECT_EQ((*filter)(dependencyOf("org:a:1.0").withOptional(c.optional)), c.kept)
        << "keep optional " << c.keepOptional << ", optional " << c.optional;
  }
}

TEST(InitialResolution, OsInfo) {
  // Pins the process-wide properties so that the system's case does not depend on the machine
  // running the test. "Linux" is expected back as "linux": the name is lower-cased on the way.
  util::SystemProperties::set("os.name", "Linux");
  util::SystemProperties::set("os.arch", "amd64");
  // Built from a name without an architecture, so an "amd64" mixed in from the system properties
  // would show up in the comparison with this value.
  const core::Activation::Os given = core::Activation::Os::fromProperties({{"os.name", "Windows 10"}});
  struct Case {
    const char* name;
    P fields;
    std::optional<std::string> osName;
    std::optional<std::string> arch;
  };
  const std::vector<Case> cases = {
      {"the system's", P{}, "linux", "amd64"},
      {"the given one wins", P{.osInfoOpt = given}, given.name(), given.arch()},
      {"the given one without the system's", P{.osInfoOpt = given, .useSystemOsInfo = false}, given.name(),
       given.arch()},
      {"none", P{.useSystemOsInfo = false}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    core::Activation::Os os = initial_resolution::osInfo(params::ResolutionParams(c.fields));
    EXPECT_EQ(os.name(), c.osName) << c.name;
    EXPECT_EQ(os.arch(), c.arch) << c.name;
    // Compares the whole value, beyond the two fields checked above.
    if (c.fields.osInfoOpt) {
      EXPECT_TRUE(os == given) << c.name;
    }
    // With no name expected, the whole value must equal the empty one, so no other system property
    // may have slipped in.
    if (!c.osName) {
      EXPECT_TRUE(os == core::Activation::Os::empty()) << c.name;
    }
  }
  // The properties outlive this test, so they are reset before another one reads them.
  util::SystemProperties::reset();
}

TEST(InitialResolution, JdkVersion) {
  // The same parser that jdkVersion uses. For the unreadable text the expectation is therefore
  // whatever the parser makes of it: the case checks that the text is handed over unchanged, not
  // what comes out.
  const auto v = [](const char* text) { return version::VersionParse::version(text); };
  struct Case {
    const char* name;
    // When empty, the loop sets no "java.version" for the case.
    std::optional<std::string> system;
    P fields;
    std::optional<version::Version> expected;
  };
  const std::vector<Case> cases = {
      {"the system's", "17.0.2", P{}, v("17.0.2")},
      {"the given one wins", "17.0.2", P{.jdkVersionOpt0 = v("11")}, v("11")},
      {"not the system's", "17.0.2", P{.useSystemJdkVersion = false}, std::nullopt},
      {"an unreadable system version", "not a version at all !", P{}, v("not a version at all !")},
  };
  for (const auto& c : cases) {
    // Clears what the previous case set, so the order of the cases has no influence.
    util::SystemProperties::reset();
    if (c.system) util::SystemProperties::set("java.version", *c.system);
    EXPECT_EQ(initial_resolution::jdkVersion(params::ResolutionParams(c.fields)), c.expected) << c.name;
  }
  util::SystemProperties::reset();
}

// No profiles must give nullopt, which differs from an empty table. A leading "!" is cut from the
// key and turns the value to false, so "!b" becomes b = false.
TEST(InitialResolution, UserActivations) {
  struct Case {
    std::set<std::string> profiles;
    resolution::Resolution::UserActivations expected;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"a"}, std::map<std::string, bool>{{"a", true}}},
      {{"a", "!b"}, std::map<std::string, bool>{{"a", true}, {"b", false}}},
      {{"!a"}, std::map<std::string, bool>{{"a", false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(initial_resolution::userActivations(params::ResolutionParams({.profiles = c.profiles})), c.expected)
        << c.profiles.size();
  }
}

}  // namespace
}  // namespace pelorand
