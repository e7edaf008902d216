/*
 * Checks projects as values and then their variant logic, on small projects built by the helpers
 * below. The first tests cover copies, equality, the compatibility factory and the text form. The
 * later ones run tables of variants and selectors through variantFor and isRelocatedVariant,
 * follow the platform retry through its conditions, and check the configurations derived from
 * variants.
 */
#include "pelorand/core/project.h"

#include <gtest/gtest.h>

namespace pelorand::core {
namespace {

using version::Version;
using version::VersionConstraint;
using M = VariantMatcher;
using AB = VariantSelector::AttributesBased;
using Kind = VariantError::Kind;

// Held as std::string, the key type of the attribute maps built below.
const std::string kCategory = "org.gradle.category";
const std::string kUsage = "org.gradle.usage";

Module mod(const char* org, const char* name) { return Module::apply(Organization(org), ModuleName(name)); }
// The organization "org" and version "1" are fixed, so two results differ exactly when their names
// do.
Dependency dep(const char* name) { return Dependency::apply(mod("org", name), VersionConstraint(std::string("1"))); }

// Fields not named here keep their defaults from Project::Fields, so a test sets just the
// variants, dependencies or management it is about.
Project project(Project::Variants variants = {}, Project::Dependencies deps = {},
                Project::Dependencies depMgmt = {}) {
  return Project(Project::Fields{.module = mod("org.example", "lib"),
                                 .version0 = Version("1.0"),
                                 .dependencies0 = std::move(deps),
                                 .dependencyManagement0 = std::move(depMgmt),
                                 .variants = std::move(variants)});
}
Variant::Attributes v(const char* name) { return Variant::Attributes(name); }

TEST(Project, ActualVersionAndCopies) {
  Project p = project();
  EXPECT_EQ(p.actualVersion0(), Version("1.0"));
  // The copy gets the actual version; p itself still has none and would go on answering 1.0.
  EXPECT_EQ(p.withActualVersionOpt0(Version("1.0.1")).actualVersion0(), Version("1.0.1"));

  Project maven = p.withConfigurations({{Configuration("compile"), {}}, {Configuration("runtime"), {Configuration("compile")}}});
  // The closure of a configuration includes itself, so "runtime" gives two entries: "runtime" and
  // "compile".
  EXPECT_EQ(maven.allConfigurations().at(Configuration("runtime")).size(), 2u);
  Project changed = maven.withConfigurations({{Configuration("test"), {Configuration("runtime")}}});
  // The new map has "test" as its single key. "runtime" is named as a parent without a key of its
  // own, so it appears inside the set for "test" but gets no entry.
  EXPECT_EQ(changed.allConfigurations().size(), 1u);
  EXPECT_EQ(changed.allConfigurations().at(Configuration("test")),
            (std::set<Configuration>{Configuration("test"), Configuration("runtime")}));
  // Asked again after the copy was changed, to show that the original kept its own closure.
  EXPECT_EQ(maven.allConfigurations().size(), 2u);

  // Setting a field to the value it already has still makes a new record: the two are equal and
  // hash alike, yet are not the same instance.
  Project same = p.withProperties(p.properties());
  EXPECT_EQ(same, p);
  EXPECT_EQ(same.hashCode(), p.hashCode());
  EXPECT_FALSE(same.sameInstance(p));
}

TEST(Project, EqualityFollowsFields) {
  Project a = project({}, {{Variant::emptyConfiguration(), dep("a")}, {Variant::emptyConfiguration(), dep("b")}});
  Project b = project({}, {{Variant::emptyConfiguration(), dep("a")}, {Variant::emptyConfiguration(), dep("b")}});
  Project swapped = project({}, {{Variant::emptyConfiguration(), dep("b")}, {Variant::emptyConfiguration(), dep("a")}});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  // Same dependencies in another order, which is enough to make the projects differ.
  EXPECT_NE(a, swapped);
  // A copy of the fields, so the edit below leaves the project a untouched.
  Project::Fields f = a.fields();
  f.relocated = true;
  EXPECT_NE(Project(f), a);
  EXPECT_NE(a.withPackagingOpt(Type("pom")), a);
  EXPECT_NE(a.withOverrides(Overrides::apply({{DependencyManagement::Key(Organization("g"), ModuleName("m"), Type("jar"),
                                                                         Classifier("")),
                                                DependencyManagement::Values::apply(
                                                    Configuration("compile"), VersionConstraint::empty0(),
                                                    MinimizedExclusions::zero(), false)}})),
            a);

  // An absent flag and an explicit false must stay distinct, while two profiles built from the
  // same values must be equal and share a hash.
  Profile absent("p", std::nullopt, Activation::empty(), {}, {}, {});
  Profile falseFlag("p", false, Activation::empty(), {}, {}, {});
  EXPECT_NE(absent, falseFlag);
  EXPECT_EQ(absent, Profile("p", std::nullopt, Activation::empty(), {}, {}, {}));
  EXPECT_EQ(absent.hashCode(), Profile("p", std::nullopt, Activation::empty(), {}, {}, {}).hashCode());
  EXPECT_EQ(absent.productArity(), 6);
}

// Passes plain texts and configurations to the factory and checks what they turn into: versions
// become Version values and tags become Variant::Configuration.
TEST(Project, CompatibilityFactory) {
  Dependency d = dep("d");
  Module parent = mod("org", "parent");
  Project p = Project::apply(mod("org", "lib"), "2.0", {{Configuration("compile"), d}}, {}, std::pair(parent, std::string("1.0")),
                             {}, {}, {}, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
                             {{Configuration("compile"), Publication::empty()}}, Info::empty());
  EXPECT_EQ(p.version0(), Version("2.0"));
  ASSERT_EQ(p.dependencies0().size(), 1u);
  EXPECT_EQ(p.dependencies0()[0].first, Variant(Variant::Configuration(Configuration("compile"))));
  EXPECT_EQ(p.dependencies0()[0].second, d);
  EXPECT_EQ(p.parent0(), std::optional(std::pair(parent, Version("1.0"))));
  EXPECT_FALSE(p.actualVersionOpt0().has_value());
  // Checks identity, not just equality: the factory must hand out the shared empty overrides.
  EXPECT_TRUE(p.overrides().sameInstance(Overrides::empty0()));
  EXPECT_TRUE(p.variants().empty());
  EXPECT_TRUE(p.variantPublications().empty());
  EXPECT_EQ(p.publications0()[0].first, Variant(Variant::Configuration(Configuration("compile"))));
  // The optional text "2.0.1" must become the actual version and win over "2.0".
  EXPECT_EQ(Project::apply(mod("org", "lib"), "2.0", {}, {}, std::nullopt, {}, {}, {}, std::nullopt, std::nullopt,
                           std::nullopt, false, std::string("2.0.1"), {}, Info::empty())
                .actualVersion0(),
            Version("2.0.1"));
}

TEST(Project, Text) {
  Project p = project();
  std::string text = p.toString();
  EXPECT_TRUE(text.starts_with("Project(org.example:lib, Version(1.0), ")) << text;
  // This run of text covers four neighbouring fields: relocated is false, actualVersionOpt0 is
  // absent, publications0 is empty, and info follows. It fails if their order in the shape
  // changes.
  EXPECT_NE(text.find(", false, None, List(), Info("), std::string::npos) << text;
}

// Variant selection.

TEST(ProjectVariantFor, ScoringTable) {
  // One row of the table. When chosen is set, kind and listed are not read, so the kind in those
  // rows is a mere filler.
  struct Case {
    const char* what;
    Project::Variants variants;
    AB selector;
    std::optional<std::string> chosen;  // none: an error of `kind`
    Kind kind;
    std::vector<std::string> listed;  // variant names in the error, in order
  };
  AB usageApi({{kUsage, M::Api()}});
  AB lib({{kCategory, M::Equals("library")}, {kUsage, M::Api()}});
  // In the weight row, "two" has two of the asked attributes and "one" has one, so "two" wins even
  // though the matcher for "one" has six alternatives. In the tie row, "a" and "b" have both asked
  // attributes and "c" has one, so "c" is neither chosen nor listed.
  const std::vector<Case> cases = {
      {"usage decides",
       {{v("apiElements"), {{kUsage, "java-api"}}}, {v("runtimeElements"), {{kUsage, "java-runtime"}}}},
       usageApi, "apiElements", Kind::NoVariantFound, {}},
      {"a variant without the asked attributes still scores",
       {{v("only"), {{"other", "x"}}}}, lib, "only", Kind::NoVariantFound, {}},
      {"more present attributes win over weight",
       {{v("two"), {{kCategory, "library"}, {kUsage, "api"}}}, {v("one"), {{"org.gradle.jvm.version", "17"}}}},
       AB({{kCategory, M::Equals("library")}, {kUsage, M::Api()},
           {"org.gradle.jvm.version", M::AnyOf({M::Equals("17"), M::Equals("x"), M::Equals("y"), M::Equals("z"),
                                                M::Equals("w"), M::Equals("v")})}}),
       "two", Kind::NoVariantFound, {}},
      {"ties are listed in name order, lower scores left out",
       {{v("b"), {{kCategory, "library"}, {kUsage, "api"}}},
        {v("a"), {{kCategory, "library"}, {kUsage, "java-api"}}},
        {v("c"), {{kCategory, "library"}}}},
       lib, std::nullopt, Kind::FoundTooManyVariants, {"a", "b"}},
      {"the empty selector with two variants", {{v("x"), {}}, {v("y"), {}}}, AB::empty(), std::nullopt,
       Kind::FoundTooManyVariants, {"x", "y"}},
      {"the empty selector with one variant", {{v("x"), {{"k", "v"}}}}, AB::empty(), "x", Kind::NoVariantFound, {}},
      {"nothing fits: every variant listed",
       {{v("z"), {{kUsage, "java-runtime"}}}, {v("y"), {{kUsage, "java-runtime"}}}}, usageApi, std::nullopt,
       Kind::NoVariantFound, {"y", "z"}},
      {"no variants at all", {}, usageApi, std::nullopt, Kind::NoVariantFound, {}},
  };
  for (const auto& c : cases) {
    auto got = project(c.variants).variantFor(c.selector);
    if (c.chosen) {
      // The message after << is evaluated just when the assertion fails, so error() is not called
      // on a result that holds a value.
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error().message();
      EXPECT_EQ(got->variantName(), *c.chosen) << c.what;
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error().kind(), c.kind) << c.what;
    std::string message = got.error().message();
    // Each search starts where the last name was found, so names that are present but in the wrong
    // order fail too.
    std::size_t at = 0;
    for (const auto& name : c.listed) {
      // The newline before and the ": {" after tie the match to a whole variant name at the start
      // of a line, not to part of another word.
      auto found = message.find("\n" + name + ": {", at);
      EXPECT_NE(found, std::string::npos) << c.what << ": " << name << " in " << message;
      at = found;
    }
    // The reverse check: a variant of the row is in the message exactly when the row lists it. For
    // the tie row this shows that "c" was left out.
    for (const auto& [variant, attrs] : c.variants) {
      bool listed = std::find(c.listed.begin(), c.listed.end(), variant.variantName()) != c.listed.end();
      EXPECT_EQ(message.find("\n" + variant.variantName() + ": {") != std::string::npos, listed) << c.what;
    }
  }
}

// Starts from a project that meets the retry conditions, then changes one thing at a time to show
// which of them matter.
TEST(ProjectVariantFor, ModuleBasedBomRetry) {
  Project::Variants platform{{v("platformElements"), {{kCategory, "platform"}}}};
  Project::Dependencies managed{{Variant(v("platformElements")), dep("managed")}};
  Project bom = project(platform, {}, managed);
  AB library({{kCategory, M::Equals("library")}});

  // The first pass finds nothing, since the sole variant has category platform and library is
  // asked. With no dependencies and one managed entry the project counts as a BOM, and the retry
  // finds platformElements.
  auto chosen = bom.variantFor(library);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->variantName(), "platformElements");

  // The retried selector shows in the error when nothing fits either.
  AB strict({{kCategory, M::Equals("library")}, {kUsage, M::Api()}});
  // The retry gets past the category here, but the usage java-runtime does not satisfy the Api
  // matcher, so the second pass comes up empty as well.
  Project bomApiless = project({{v("p"), {{kCategory, "platform"}, {kUsage, "java-runtime"}}}}, {}, managed);
  auto failed = bomApiless.variantFor(strict);
  ASSERT_FALSE(failed.has_value());
  // The whole text is compared: it must show category platform, though the caller asked for
  // library, and then the variant with its attributes.
  EXPECT_EQ(failed.error().message(),
            "No variant found in org.example:lib:1.0 for { org.gradle.category=platform, org.gradle.usage=api } "
            "among:\np: {\n  org.gradle.category: platform\n  org.gradle.usage: java-runtime\n}");

  // No retry for a category that merely accepts "library", nor for a project with dependencies.
  AB either({{kCategory, M::AnyOf({M::Equals("library"), M::Equals("custom")})}});
  EXPECT_EQ(bom.variantFor(either).error().kind(), Kind::NoVariantFound);
  // Still has the managed entry, but one dependency of its own is enough to rule out the retry.
  Project withDependency = project(platform, {{Variant(v("platformElements")), dep("x")}}, managed);
  EXPECT_FALSE(withDependency.variantFor(library).has_value());
  // Overrides alone also make a module-based BOM.
  Overrides o = Overrides::apply({{DependencyManagement::Key(Organization("g"), ModuleName("m"), Type("jar"), Classifier("")),
                                   DependencyManagement::Values::apply(Configuration("compile"), VersionConstraint::empty0(),
                                                                       MinimizedExclusions::zero(), false)}});
  EXPECT_TRUE(project(platform).withOverrides(o).variantFor(library).has_value());
  // With neither managed entries nor overrides the same variants get no retry, so it was the
  // overrides that made the line above succeed.
  EXPECT_FALSE(project(platform).variantFor(library).has_value());
}

TEST(ProjectVariantFor, RelocatedVariantTable) {
  Dependency target = dep("target");
  Dependency other = dep("other");
  // Shared by the rows below: one variant with the exact marker, one whose marker differs in case,
  // and one with no marker.
  Project::Variants variants{{v("moved"), {{"$relocated", "true"}}}, {v("upper"), {{"$relocated", "TRUE"}}},
                             {v("plain"), {{kUsage, "api"}}}};
  struct Case {
    const char* what;
    Project::Dependencies deps;
    const char* variant;
    std::optional<Dependency> want;
  };
  // A result needs a marked variant and a single dependency tagged with it. The first row also
  // holds a dependency of "plain", which must not count towards that single one.
  const std::vector<Case> cases = {
      {"one tagged dependency", {{Variant(v("moved")), target}, {Variant(v("plain")), other}}, "moved", target},
      {"two tagged dependencies", {{Variant(v("moved")), target}, {Variant(v("moved")), other}}, "moved", std::nullopt},
      {"upper-case value", {{Variant(v("upper")), target}}, "upper", std::nullopt},
      {"no marker", {{Variant(v("plain")), target}}, "plain", std::nullopt},
      {"unknown variant", {{Variant(v("moved")), target}}, "absent", std::nullopt},
      {"a configuration of the same name does not count",
       {{Variant(Variant::Configuration(Configuration("moved"))), target}}, "moved", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(project(variants, c.deps).isRelocatedVariant(v(c.variant)), c.want) << c.what;
}

// Variants with a usage map to a configuration. "docs" has another category and "bare" has no
// usage, so both must be missing from the map, not present with an empty value.
TEST(ProjectVariantFor, DepMgmtEquivalentConfigurations) {
  Project p = project({{v("api"), {{kCategory, "library"}, {kUsage, "java-api"}}},
                       {v("runtime"), {{kCategory, "library"}, {kUsage, "java-runtime"}}},
                       {v("platformApi"), {{kCategory, "platform"}, {kUsage, "java-api"}}},
                       {v("docs"), {{kCategory, "documentation"}}},
                       {v("bare"), {{kCategory, "library"}}}});
  const auto& m = p.depMgmtEquivalentConfigurations();
  EXPECT_EQ(m.at(v("api")), Configuration("compile"));
  EXPECT_EQ(m.at(v("runtime")), Configuration("runtime"));
  EXPECT_EQ(m.at(v("platformApi")), Configuration("compile"));  // a platform maps like a library
  EXPECT_FALSE(m.contains(v("docs")));
  EXPECT_FALSE(m.contains(v("bare")));
  // Equal addresses show that the second call returns the stored map and does not build another.
  EXPECT_EQ(&m, &p.depMgmtEquivalentConfigurations());
}

}  // namespace
}  // namespace pelorand::core
