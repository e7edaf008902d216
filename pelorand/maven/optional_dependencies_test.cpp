/*
 * Checks how optional dependencies are mirrored into a configuration of their own. Each test
 * parses a small POM text with the streaming reader, gives the project a fixed configuration map,
 * runs the Pom functions on it and compares the resulting dependencies and configurations. The
 * helpers build the input text and flatten a project to pairs of strings, so that expected results
 * can be written as literals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorand/maven/pom.h"
#include "pelorand/maven/pom_parser.h"
#include "pelorand/util/xml/xml_parse.h"

namespace pelorand::maven {
namespace {

using core::Configuration;
using core::Project;
using core::Variant;

const Configuration kOptional = Configuration::optional();
// A dependency without scope carries the empty configuration, so both that and an explicit
// "default" scope count as sources. Only the named one can be extended by another configuration.
const std::set<Configuration> kSources{Configuration::empty(), Configuration::default_()};

// Each value lists only the direct parents of its key: default reaches compile by way of runtime.
core::Project::Configurations mavenDefaults() {
  return {{Configuration::compile(), {}},
          {Configuration::runtime(), {Configuration::compile()}},
          {Configuration::default_(), {Configuration::runtime()}},
          {Configuration::test(), {Configuration::runtime()}}};
}

// A POM read by the streaming reader, with the Maven default configurations.
Project project(const std::string& dependencies) {
  PomParser parser;
  util::compatibility::xmlParseSax("<project><groupId>g</groupId><artifactId>a</artifactId><version>1</version>"
                                   "<dependencies>" + dependencies + "</dependencies></project>",
                                   parser);
  auto p = parser.project();
  EXPECT_TRUE(p) << p.error();
  return p->withConfigurations(mavenDefaults());
}

// `extra` is raw XML placed after the artifactId, so a case can add any mix of child elements.
std::string dep(const std::string& name, const std::string& extra = "") {
  return "<dependency><groupId>x</groupId><artifactId>" + name + "</artifactId>" + extra + "</dependency>";
}

Variant config(const Configuration& c) { return Variant::Configuration(c); }

// Keeps the list order, so a comparison also proves where the copies stand. An optional "a"
// without scope gives {"", "a?"}, and its copy gives {"optional", "a"}.
std::vector<std::pair<std::string, std::string>> shape(const Project& p) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [v, d] : p.dependencies0()) {
    // A variant that is no configuration shows as "?", apart from the "" of a missing scope.
    out.emplace_back(v.asConfiguration().value_or(Configuration("?")).value(),
                     d.module().name().value() + (d.optional() ? "?" : ""));
  }
  return out;
}

TEST(OptionalDependencies, WithTheMavenArguments) {
  using Shape = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name;
    std::string dependencies;
    Shape expected;
  };
  const std::string opt = "<optional>true</optional>";
  // Copies follow all originals in the order of their sources and are not merged: a, b, a, all
  // optional, give three copies a, b, a.
  const std::vector<Case> cases = {
      {"no optional dependency", dep("a") + dep("b", "<scope>test</scope>"), {{"", "a"}, {"test", "b"}}},
      {"no dependencies", "", {}},
      {"optional without scope is copied at the end", dep("a", opt) + dep("b"),
       {{"", "a?"}, {"", "b"}, {"optional", "a"}}},
      {"scope default is copied", dep("a", opt + "<scope>default</scope>"), {{"default", "a?"}, {"optional", "a"}}},
      {"other scopes are not",
       dep("c", opt + "<scope>compile</scope>") + dep("r", opt + "<scope>runtime</scope>") +
           dep("p", opt + "<scope>provided</scope>") + dep("t", opt + "<scope>test</scope>"),
       {{"compile", "c?"}, {"runtime", "r?"}, {"provided", "p?"}, {"test", "t?"}}},
      {"two optional, one twice", dep("a", opt) + dep("b", opt) + dep("a", opt),
       {{"", "a?"}, {"", "b?"}, {"", "a?"}, {"optional", "a"}, {"optional", "b"}, {"optional", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Project before = project(c.dependencies);
    const Project after = Pom::addOptionalDependenciesInConfig(before, kSources, kOptional);
    EXPECT_EQ(shape(after), c.expected);
    // Its two halves, one after the other, make the same project.
    Project::Fields halves = before.fields();
    // Both halves work in place on the same fields: the first needs just the configuration map,
    // the second the whole set, as it appends to the dependencies.
    Pom::addOptionalConfiguration(halves.configurations, kSources, kOptional);
    Pom::addOptionalDependencyCopies(halves, kSources, kOptional);
    EXPECT_EQ(Project(std::move(halves)), after);
    auto expectedConfigs = mavenDefaults();
    // The empty configuration in kSources is left out of the parents. The entry is expected in
    // each case, even where no dependency is optional.
    expectedConfigs[kOptional] = {Configuration::default_()};
    EXPECT_EQ(after.configurations(), expectedConfigs);
    EXPECT_EQ(before.configurations(), mavenDefaults());  // the input is left as it was
    // The resolved map follows the parents through: optional, default, runtime, compile.
    EXPECT_TRUE(after.allConfigurations().at(kOptional).contains(Configuration::compile()));
  }
}

TEST(OptionalDependencies, CopyKeepsEverythingButTheFlag) {
  const Project p = Pom::addOptionalDependenciesInConfig(
      project(dep("a", "<optional>true</optional><version>[1,2)</version><type>test-jar</type>"
                       "<classifier>tests</classifier><exclusions><exclusion><groupId>e</groupId></exclusion>"
                       "</exclusions>")),
      kSources, kOptional);
  // Stops the test here on a wrong size, because the next lines index both entries.
  ASSERT_EQ(p.dependencies0().size(), 2u);
  const core::Dependency& original = p.dependencies0()[0].second;
  const core::Dependency& copy = p.dependencies0()[1].second;
  EXPECT_EQ(p.dependencies0()[1].first, config(kOptional));
  EXPECT_FALSE(copy.optional());
  EXPECT_EQ(copy, original.withOptional(false));
  EXPECT_EQ(copy.identity(), original.withOptional(false).identity());  // the interned instance
  // The equality above covers these fields too; checked one by one, a failure names the field that
  // was lost.
  EXPECT_EQ(copy.versionConstraint(), original.versionConstraint());
  EXPECT_EQ(copy.minimizedExclusions(), original.minimizedExclusions());
  EXPECT_EQ(copy.attributes(), original.attributes());
}

TEST(OptionalDependencies, ExistingEntriesAndOtherSources) {
  const Project base = project(dep("a", "<optional>true</optional>"));
  auto configs = mavenDefaults();
  // The entry already names default, so it must come back unchanged: no second default, and
  // compile still first.
  configs[kOptional] = {Configuration::compile(), Configuration::default_()};
  Project p = Pom::addOptionalDependenciesInConfig(base.withConfigurations(configs), kSources, kOptional);
  EXPECT_EQ(p.configurations().at(kOptional),
            (std::vector<Configuration>{Configuration::compile(), Configuration::default_()}));

  // With the empty configuration as sole source there is no parent to extend, yet the entry is
  // created and the dependency without scope is still copied.
  Project onlyEmpty = Pom::addOptionalDependenciesInConfig(base, {Configuration::empty()}, kOptional);
  EXPECT_TRUE(onlyEmpty.configurations().at(kOptional).empty());
  EXPECT_EQ(shape(onlyEmpty), (std::vector<std::pair<std::string, std::string>>{{"", "a?"}, {"optional", "a"}}));

  // A Gradle variant's dependency is never copied.
  core::Project::Dependencies withVariant = base.dependencies0();
  // The same optional dependency now stands under a configuration and under an attribute variant.
  // Two entries become three; a copy of the variant's entry would make four.
  withVariant.emplace_back(Variant::Attributes("apiElements"), base.dependencies0()[0].second);
  Project gradle = Pom::addOptionalDependenciesInConfig(base.withDependencies0(withVariant), kSources, kOptional);
  EXPECT_EQ(gradle.dependencies0().size(), 3u);
}

}  // namespace
}  // namespace pelorand::maven
