/*
 * Tests how a Dependency is built, interned, changed, checked and printed. Small helpers turn
 * plain strings into coordinates. The tests compare `identity()` where two handles must share one
 * interned object, and `==` where equal values are enough. The interning tables hold their objects
 * weakly, so a handle to the expected object stays in a local variable while the other one is
 * built.
 */
#include "pelorand/core/dependency.h"

#include <gtest/gtest.h>

namespace pelorand::core {
namespace {

using version::VersionConstraint;

Module mod(const char* org, const char* name) { return Module::apply(Organization(org), ModuleName(name)); }
VersionConstraint vc(const char* text) { return VersionConstraint(std::string(text)); }
// The org.example:lib dependency that most tests vary; everything but the version is left to the
// short factory.
Dependency dep(const char* version = "1.0") { return Dependency::apply(mod("org.example", "lib"), vc(version)); }
// Arguments follow the order of the publication's text form: name, type, extension, classifier.
Publication pub(const char* name, const char* type, const char* ext, const char* classifier) {
  return Publication::apply(name, Type(type), Extension(ext), Classifier(classifier));
}

TEST(Dependency, ShortFactoryDefaultsAndInterning) {
  Dependency a = dep();
  Dependency b = dep();
  // `a` is still alive when `b` is built, so both must be handles to one object.
  EXPECT_EQ(a.identity(), b.identity());
  EXPECT_EQ(a.variantSelector(), VariantSelector::emptyConfiguration());
  EXPECT_TRUE(a.minimizedExclusions().sameInstance(MinimizedExclusions::zero()));
  EXPECT_EQ(a.publication().identity(), Publication::empty().identity());
  EXPECT_FALSE(a.optional());
  EXPECT_TRUE(a.transitive());
  EXPECT_TRUE(a.overrides().empty());
  EXPECT_TRUE(a.boms().empty());
  EXPECT_TRUE(a.bomDependencies().empty());
  EXPECT_TRUE(a.overridesMap().sameInstance(Overrides::empty0()));
  EXPECT_FALSE(a.endorseStrictVersions());
  // Setting a flag to the value it already has gives back the same object; the other value gives
  // an unequal dependency.
  EXPECT_EQ(a.withOptional(false).identity(), a.identity());
  EXPECT_NE(a.withOptional(true), a);
}

TEST(Dependency, VersionValidationTable) {
  struct Case {
    // The exact message expected, or nullopt when the text must be accepted.
    std::string text;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"1.0/2", "version 1.0/2 contains invalid '/'"},
      {"1\\0", "version 1\\0 contains invalid '\\'"},
      {"..", "version .. contains invalid '..'"},
      {"1.0\x1b", "version 1.0\\u001b contains invalid '\\u001b'"},
      {"", std::nullopt},
      {"[1.0,2.0)", std::nullopt},
      {"latest.release", std::nullopt},
      {"${lib.version}", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.error) {
      try {
        (void)Dependency::apply(mod("o", "n"), VersionConstraint(c.text));
        // Records the failure without leaving the test, so the remaining rows still run.
        ADD_FAILURE() << "accepted " << c.text;
      } catch (const InvalidCoordinate& e) {
        // what() is a C string, but the std::string on the other side makes this a comparison of
        // text, not of pointers.
        EXPECT_EQ(e.what(), *c.error);
      }
    } else {
      EXPECT_NO_THROW((void)Dependency::apply(mod("o", "n"), VersionConstraint(c.text))) << c.text;
    }
  }
  // The check also covers a changed constraint, not just the factory: `a/b` fails on its '/'.
  EXPECT_THROW((void)dep().withVersionConstraint(vc("a/b")), InvalidCoordinate);
}

// Each clear method must return the receiver itself when there is nothing to clear, and otherwise
// the one shared object that has the cleared field empty.
TEST(Dependency, ClearValuesAreCachedAndCanonical) {
  Dependency empty = dep("");
  EXPECT_EQ(empty.clearVersion().identity(), empty.identity());
  Dependency d = dep("1.0");
  Dependency cleared = d.clearVersion();
  EXPECT_EQ(cleared, empty);
  EXPECT_EQ(cleared.identity(), d.clearVersion().identity());
  // `empty` was built directly with version "" and is still alive, so clearing "1.0" must lead to
  // that very object.
  EXPECT_EQ(cleared.identity(), empty.identity());

  EXPECT_EQ(d.clearExclusions().identity(), d.identity());
  Dependency excluding = d.withMinimizedExclusions(MinimizedExclusions::apply({{Organization("x"), ModuleName("y")}}));
  // `excluding` differs from `d` only in its exclusions, so clearing them must lead back to `d`.
  EXPECT_EQ(excluding.clearExclusions().identity(), d.identity());

  EXPECT_EQ(d.clearOverrides().identity(), d.identity());
  // A single override for g:m is enough to make the map non-empty, so that clearOverrides has
  // something to remove.
  Overrides o = Overrides::apply({{DependencyManagement::Key(Organization("g"), ModuleName("m"), Type("jar"), Classifier("")),
                                   DependencyManagement::Values::apply(Configuration("compile"), vc("2.0"),
                                                                       MinimizedExclusions::zero(), false)}});
  EXPECT_EQ(d.withOverridesMap(o).clearOverrides().identity(), d.identity());
}

TEST(Dependency, DepManagementKey) {
  // The publication has an empty type here, which the key replaces with "jar"; a type that is set,
  // such as "test-jar" below, is kept.
  auto key = dep().depManagementKey();
  EXPECT_EQ(key, DependencyManagement::Key(Organization("org.example"), ModuleName("lib"), Type("jar"), Classifier("")));
  auto withType = dep().withPublication(pub("", "test-jar", "", "tests")).depManagementKey();
  EXPECT_EQ(withType.type(), Type("test-jar"));
  EXPECT_EQ(withType.classifier(), Classifier("tests"));
  EXPECT_EQ(DependencyManagement::Key::from(dep()), key);
}

TEST(Dependency, HasPropertiesTable) {
  using AB = VariantSelector::AttributesBased;
  struct Case {
    Dependency d;
    bool has;
  };
  // Placeholders count in the organization, version, configuration, exclusions and publication
  // type. The last row shows that `${name}` and `${ext}` as publication name and extension do not
  // count.
  const std::vector<Case> cases = {
      {dep(), false},
      {dep("${lib.version}"), true},
      {Dependency::apply(mod("org.${x}", "lib"), vc("1")), true},
      {dep().withVariantSelector(VariantSelector::ConfigurationBased(Configuration("${scope}"))), true},
      {dep().withVariantSelector(AB({{"k", VariantMatcher::Equals("$v")}})), false},
      {dep().withMinimizedExclusions(MinimizedExclusions::apply({{Organization("${org}"), ModuleName("n")}})), true},
      {dep().withPublication(pub("", "${packaging}", "", "")), true},
      {dep().withPublication(pub("${name}", "", "${ext}", "")), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.d.hasProperties(), c.has) << c.d.toString();
}

TEST(Dependency, CopyAndWithAttributes) {
  Dependency d = dep().withPublication(pub("lib", "jar", "jar", ""));
  // Passing Attributes to copy builds a new publication from type and classifier alone, so the
  // name "lib" and the extension "jar" are lost. withAttributes below replaces just those two
  // fields and keeps name and extension.
  Dependency copied = d.copy(d.module(), d.versionConstraint(), d.variantSelector(), d.minimizedExclusions(),
                             Attributes(Type("jar"), Classifier("")), d.optional(), d.transitive());
  EXPECT_EQ(copied.publication(), pub("", "jar", "", ""));
  EXPECT_EQ(d.withAttributes(Attributes(Type("jar"), Classifier(""))).publication(), pub("lib", "jar", "jar", ""));
  EXPECT_EQ(d.withAttributes(Attributes(Type("pom"), Classifier("c"))).publication(), pub("lib", "pom", "jar", "c"));
  EXPECT_EQ(d.attributes(), Attributes(Type("jar"), Classifier("")));
  EXPECT_EQ(d.moduleVersionConstraint(), std::pair(d.module(), d.versionConstraint()));

  Dependency fromAttributes =
      Dependency::apply(mod("g", "m"), vc("1"), VariantSelector::emptyConfiguration(),
                        ExclusionSet{{Organization("*"), ModuleName("x")}}, Attributes(Type("t"), Classifier("c")), true,
                        false);
  EXPECT_EQ(fromAttributes.publication(), pub("", "t", "", "c"));
  // apply answers whether a module is kept: the exclusion (*, x) matches x in any organization, so
  // a:x gives false.
  EXPECT_FALSE(fromAttributes.minimizedExclusions().apply(Organization("a"), ModuleName("x")));
  EXPECT_TRUE(fromAttributes.optional());
  EXPECT_FALSE(fromAttributes.transitive());
}

TEST(Dependency, AsBomDependencyAndOverrides) {
  using AB = VariantSelector::AttributesBased;
  // An attributes-based selector names no configuration, so the BOM gets the empty one; a
  // configuration-based selector passes its name on, as "import" does below.
  BomDependency fromAttributes = dep().withVariantSelector(AB({{"a", VariantMatcher::Api()}})).asBomDependency();
  EXPECT_EQ(fromAttributes.config(), Configuration(""));
  EXPECT_FALSE(fromAttributes.forceOverrideVersions());
  BomDependency fromConfig =
      dep().withVariantSelector(VariantSelector::ConfigurationBased(Configuration("import"))).asBomDependency();
  EXPECT_EQ(fromConfig.config(), Configuration("import"));
  EXPECT_EQ(fromConfig.moduleVersionConstraint().first, dep().module());

  Dependency d = dep();
  // Adding nothing must not create a new object.
  EXPECT_EQ(d.addOverrides(Overrides::empty()).identity(), d.identity());
}

TEST(Dependency, TextForms) {
  // With no overrides, BOM dependencies or strict-version endorsement, the text ends after the
  // optional and transitive flags.
  EXPECT_EQ(dep().toString(),
            "Dependency(org.example:lib, 1.0, Configuration(), Set(), Publication(, Type(), Extension(), "
            "Classifier()), false, true)");
  using AB = VariantSelector::AttributesBased;
  DependencyManagement::Key key(Organization("g"), ModuleName("m"), Type("jar"), Classifier(""));
  Overrides o = Overrides::apply(
      {{key, DependencyManagement::Values::apply(Configuration(""), vc("2.0"), MinimizedExclusions::zero(), false)}});
  // Selector, exclusions, publication and both flags differ from those of `dep()`, and the three
  // optional trailing parts are set, so that each shows up in the text. Designated initializers
  // must follow the declaration order of the fields.
  Dependency full = Dependency::apply({
      .module = mod("org.example", "lib"),
      .versionConstraint = vc("[1,2)"),
      .variantSelector = AB({{"org.gradle.usage", VariantMatcher::Api()}}),
      .minimizedExclusions = MinimizedExclusions::apply({{Organization("x"), ModuleName("*")}}),
      .publication = pub("lib", "jar", "jar", ""),
      .optional = true,
      .transitive = false,
      .bomDependencies = {BomDependency(mod("g", "bom"), vc("3"), Configuration("import"), true)},
      .overridesMap = o,
      .endorseStrictVersions = true,
  });
  // The Values text ends at its optional flag, since `global` is printed only when true. The
  // override's version is taken from the constraint's own toString, so this test does not fix that
  // format.
  EXPECT_EQ(full.toString(),
            "Dependency(org.example:lib, [1,2), { org.gradle.usage=api }, Set((Organization(x),ModuleName(*))), "
            "Publication(lib, Type(jar), Extension(jar), Classifier()), true, false, "
            "Map(Key(Organization(g), ModuleName(m), Type(jar), Classifier()) -> Values(Configuration(), " +
                vc("2.0").toString() +
                ", MinimizedExclusions(ExcludeNone), false)), "
                "List(BomDependency(g:bom, 3, Configuration(import), true)), true)");
  EXPECT_EQ(BomDependency(mod("g", "bom"), vc("3"), Configuration(""), false).toString(),
            "BomDependency(g:bom, " + vc("3").toString() + ", Configuration(), false)");
}

}  // namespace
}  // namespace pelorand::core
