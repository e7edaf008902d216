/*
 * Tests the entries, the merging functions and the `Overrides` sets built on them, from the
 * smallest piece up. The helpers build keys and entries from plain strings, with defaults that
 * leave the unmentioned fields neutral. Two kinds of check alternate: `==` compares content, while
 * `sameInstance` shows that an operation handed back an existing set instead of an equal copy. The
 * merge tests rely on one rule, that the earlier entry wins and a later one only fills what it
 * leaves open.
 */
#include "pelorand/core/overrides.h"

#include <gtest/gtest.h>

#include "pelorand/core/dependency.h"

namespace pelorand::core {
namespace {

using version::VersionConstraint;
using Key = DependencyManagement::Key;
using Values = DependencyManagement::Values;
using Map = DependencyManagement::Map;

VersionConstraint vc(const char* text) { return VersionConstraint(std::string(text)); }
// The defaults match the key of a plain dependency: `entry` gives exactly `key("g", "m")` for one
// built from just a module and a version.
Key key(const char* org, const char* name, const char* type = "jar", const char* classifier = "") {
  return Key(Organization(org), ModuleName(name), Type(type), Classifier(classifier));
}
// Takes `optional` before the exclusions, the reverse of `Values::apply`, so that most calls can
// stop early. No exclusions and not optional are the neutral values that `orElse` can fill in.
Values values(const char* config, const char* version, bool optional = false,
              MinimizedExclusions exclusions = MinimizedExclusions::zero()) {
  return Values::apply(Configuration(config), vc(version), std::move(exclusions), optional);
}
MinimizedExclusions excluding(const char* org, const char* name) {
  return MinimizedExclusions::apply({{Organization(org), ModuleName(name)}});
}

TEST(DependencyManagementValues, IsEmptyAndOrElse) {
  EXPECT_TRUE(Values::empty().isEmpty());
  // The global flag alone does not count as content, whereas the optional flag in the next check
  // does.
  EXPECT_TRUE(Values::empty().withGlobal(true).isEmpty());
  EXPECT_FALSE(values("", "", true).isEmpty());
  EXPECT_FALSE(Values(Configuration(""), vc(""), excluding("a", "b"), false, false).isEmpty());

  // A global entry that already has everything stays itself, still global.
  Values global = values("compile", "1.0", false, excluding("a", "b")).withGlobal(true);
  // The other entry offers only exclusions that are already present, so nothing is filled in and
  // the flag survives.
  EXPECT_EQ(global.orElse(values("", "", false, excluding("a", "b"))), global);
  EXPECT_TRUE(global.orElse(values("test", "2.0")).global());
  // Completing an empty version makes a new, non-global entry.
  Values completed = values("compile", "").withGlobal(true).orElse(values("", "1.0"));
  EXPECT_EQ(completed.versionConstraint().asString(), "1.0");
  EXPECT_FALSE(completed.global());

  // Field by field: "compile" is kept over "test", while the empty version, the missing exclusions
  // and the unset optional flag are taken from the second entry.
  Values merged = values("compile", "").orElse(values("test", "1.0", true, excluding("x", "y")));
  EXPECT_EQ(merged.config(), Configuration("compile"));
  EXPECT_EQ(merged.versionConstraint().asString(), "1.0");
  EXPECT_EQ(merged.minimizedExclusions(), excluding("x", "y"));
  EXPECT_TRUE(merged.optional());
  EXPECT_FALSE(merged.global());
}

TEST(DependencyManagementValues, MapsAndFakeDependency) {
  // Replaces only a string that matches as a whole; anything else comes back unchanged.
  auto sub = [](const std::string& s) { return s == "${scope}" ? std::string("test") : s == "${v}" ? "2.0" : s; };
  Values global = values("${scope}", "${v}").withGlobal(true);
  // Only the configuration is substituted, and the changed entry is no longer global. `mapVersion`
  // below does the opposite on both counts: it changes the version and keeps the flag.
  Values a = global.mapButVersion(sub);
  EXPECT_EQ(a.config(), Configuration("test"));
  EXPECT_EQ(a.versionConstraint().asString(), "${v}");
  EXPECT_FALSE(a.global());
  Values b = global.mapVersion(sub);
  EXPECT_EQ(b.versionConstraint().asString(), "2.0");
  EXPECT_TRUE(b.global());
  Values plain = values("compile", "1");
  // Neither "compile" nor "1" is a placeholder, so both mappings must give back an equal entry.
  EXPECT_EQ(plain.mapButVersion(sub), plain);
  EXPECT_EQ(plain.mapVersion(sub), plain);

  Key k = key("g", "m", "test-jar", "tests");
  EXPECT_EQ(k.map([](const std::string& s) { return s; }), k);
  EXPECT_EQ(k.map([](const std::string& s) { return s + "!"; }), key("g!", "m!", "test-jar!", "tests!"));
  // Both temporary modules live until the end of the comparison, so interning gives them one
  // identity.
  EXPECT_EQ(k.fakeModule().identity(), Module::apply(Organization("g"), ModuleName("m")).identity());
  EXPECT_EQ(k.toString(), "Key(Organization(g), ModuleName(m), Type(test-jar), Classifier(tests))");

  Dependency fake = values("", "1.0", true).fakeDependency(k);
  EXPECT_EQ(fake.variantSelector(), VariantSelector(VariantSelector::ConfigurationBased(Configuration(""))));
  // The key's type and classifier move into the publication, whose name and extension stay empty.
  EXPECT_EQ(fake.publication(), Publication::apply("", Type("test-jar"), Extension(""), Classifier("tests")));
  EXPECT_TRUE(fake.transitive());
  EXPECT_TRUE(fake.optional());
  EXPECT_EQ(fake.versionConstraint().asString(), "1.0");

  EXPECT_EQ(values("compile", "1").toString(), "Values(Configuration(compile), " + vc("1").toString() +
                                                   ", MinimizedExclusions(ExcludeNone), false)");
  // The fifth field is printed only for a global entry; the text above ends after the optional
  // flag.
  EXPECT_EQ(values("", "1").withGlobal(true).toString(),
            "Values(Configuration(), " + vc("1").toString() + ", MinimizedExclusions(ExcludeNone), false, true)");
}

TEST(DependencyManagement, AddAndAddAll) {
  Map start{{key("a", "b"), values("compile", "1")}};
  EXPECT_EQ(DependencyManagement::add(start, {}, true), start);
  EXPECT_TRUE(DependencyManagement::addAll({}, true).empty());
  Map empty;
  EXPECT_TRUE(DependencyManagement::addAll({std::cref(empty), std::cref(empty)}, true).empty());

  Values first = values("compile", "");
  Values second = values("test", "1.0", true, excluding("x", "y"));
  // Without composing, the first entry for a key is kept whole: its version stays empty although
  // the second has "1.0".
  Map kept = DependencyManagement::add({}, {{key("g", "m"), first}, {key("g", "m"), second}}, false);
  EXPECT_EQ(kept.at(key("g", "m")), first);
  // With composing, the same pair yields compile with version 1.0, plus the exclusions and the
  // optional flag of the second.
  Map composed = DependencyManagement::add({}, {{key("g", "m"), first}, {key("g", "m"), second}}, true);
  const Values& v = composed.at(key("g", "m"));
  EXPECT_EQ(v.config(), Configuration("compile"));
  EXPECT_EQ(v.versionConstraint().asString(), "1.0");
  EXPECT_EQ(v.minimizedExclusions(), excluding("x", "y"));
  EXPECT_TRUE(v.optional());
  EXPECT_FALSE(v.global());

  Dependency d = Dependency::apply(Module::apply(Organization("g"), ModuleName("m")), vc("3"));
  Map fromDeps = DependencyManagement::addDependencies({}, {{Configuration("runtime"), d}}, true);
  EXPECT_EQ(fromDeps.at(key("g", "m")), values("runtime", "3"));
  EXPECT_EQ(DependencyManagement::entry(Configuration("x"), d).first, key("g", "m"));

  // `addDependencies` is `add` of the dependencies' entries, from any start, with a key
  // repeated among the dependencies and met in the start.
  const Module m = Module::apply(Organization("g"), ModuleName("m"));
  const VersionConstraint four = vc("4");
  Dependency d2 = Dependency::apply({.module = m, .versionConstraint = four, .optional = true});
  Dependency other = Dependency::apply(Module::apply(Organization("g"), ModuleName("o")), vc(""));
  // g:m occurs twice, first with version 3 and no configuration, then with version 4 and
  // "runtime". Composing gives "runtime" with version 3; without it the entry stays at no
  // configuration and version 3.
  const std::vector<std::pair<Configuration, Dependency>> deps = {
      {Configuration(""), d}, {Configuration("test"), other}, {Configuration("runtime"), d2}};
  std::vector<DependencyManagement::Entry> entries;
  for (const auto& [c, dependency] : deps) entries.push_back(DependencyManagement::entry(c, dependency));
  // g:o is also among the dependencies, so a start entry meets a new one; g:s is not, and has to
  // pass through untouched.
  const Map from0 = {{key("g", "o"), values("compile", "")}, {key("g", "s"), values("", "9")}};
  for (const Map& from : {Map{}, from0}) {
    for (bool compose : {false, true}) {
      const Map got = DependencyManagement::addDependencies(from, deps, compose);
      EXPECT_EQ(got, DependencyManagement::add(from, entries, compose)) << compose << from.size();
    }
    EXPECT_EQ(DependencyManagement::addDependencies(from, {}, true), from);
  }
  const Map composedDeps = DependencyManagement::addDependencies(from0, deps, true);
  EXPECT_EQ(composedDeps.at(key("g", "m")).config(), Configuration("runtime"));
  EXPECT_EQ(composedDeps.at(key("g", "m")).versionConstraint().asString(), "3");
  // The start entry's "compile" wins over "test", and the version stays empty because neither side
  // has one.
  EXPECT_EQ(composedDeps.at(key("g", "o")), values("compile", ""));
  EXPECT_EQ(DependencyManagement::addDependencies(from0, deps, false).at(key("g", "m")), values("", "3"));
}

TEST(Overrides, ApplyDropsEmptyEntries) {
  EXPECT_TRUE(Overrides::apply({}).sameInstance(Overrides::empty()));
  EXPECT_TRUE(Overrides::empty0().sameInstance(Overrides::empty()));
  // A map whose only entry is empty collapses to the shared empty set, even with the global flag
  // on.
  EXPECT_TRUE(Overrides::apply({{key("a", "b"), Values::empty().withGlobal(true)}}).sameInstance(Overrides::empty()));
  // A configuration without a version is content enough, so one of the two entries remains.
  Overrides o = Overrides::apply({{key("a", "b"), Values::empty()}, {key("c", "d"), values("compile", "")}});
  EXPECT_EQ(o.map().size(), 1u);
  EXPECT_TRUE(o.contains(key("c", "d")));
  EXPECT_FALSE(o.contains(key("a", "b")));
  EXPECT_EQ(o.get(key("c", "d")), values("compile", ""));
  EXPECT_EQ(o.get(key("x", "y")), std::nullopt);
  EXPECT_EQ(o.maps().size(), 1u);
}

TEST(Overrides, Add) {
  Overrides one = Overrides::apply({{key("g", "m"), values("compile", "1.0")}});
  EXPECT_TRUE(Overrides::add({}).sameInstance(Overrides::empty()));
  EXPECT_TRUE(Overrides::add({Overrides::empty(), Overrides::empty()}).sameInstance(Overrides::empty()));
  // Empty sets are skipped, and the single one left is returned without a merge.
  EXPECT_TRUE(Overrides::add({Overrides::empty(), one, Overrides::empty()}).sameInstance(one));
  // Adds to `one` in two ways, by setting optional on g:m and by bringing the new key x:y, so
  // `add` cannot return `one` itself. The differing configuration and version of g:m are ignored.
  Overrides two = Overrides::apply({{key("g", "m"), values("test", "2.0", true)}, {key("x", "y"), values("", "9")}});
  Overrides merged = Overrides::add({one, two});
  EXPECT_EQ(merged.get(key("g", "m")), values("compile", "1.0", true));
  EXPECT_EQ(merged.get(key("x", "y")), values("", "9"));
}

TEST(Overrides, FilterMapMapMapGlobal) {
  Overrides o = Overrides::apply({{key("a", "b"), values("compile", "1")}, {key("c", "d"), values("test", "2")}});
  EXPECT_TRUE(o.filter([](const Key&, const Values&) { return true; }).sameInstance(o));
  EXPECT_TRUE(o.filter([](const Key&, const Values&) { return false; }).sameInstance(Overrides::empty()));
  EXPECT_EQ(o.filter([](const Key& k, const Values&) { return k.name().value() == "b"; }).map().size(), 1u);
  EXPECT_TRUE(o.map([](const Key& k, const Values& v) { return std::pair(k, v); }).sameInstance(o));
  // The function changes every entry to an empty one, `apply` then drops them all, and the shared
  // empty set results.
  EXPECT_TRUE(o.map([](const Key& k, const Values&) { return std::pair(k, Values::empty()); })
                  .sameInstance(Overrides::empty()));
  EXPECT_TRUE(o.mapMap([](const Map&) { return std::optional<Map>(); }).sameInstance(o));
  auto replace = [](const Map&) { return std::optional<Map>(Map{{key("z", "z"), values("", "1")}}); };
  EXPECT_EQ(o.mapMap(replace).map().size(), 1u);

  EXPECT_TRUE(o.global().sameInstance(Overrides::empty()));
  Overrides all = o.enforceGlobalStrictVersions();
  // With all entries global, neither filtering for them nor marking them again changes anything,
  // so both calls return the receiver.
  EXPECT_TRUE(all.global().sameInstance(all));
  EXPECT_TRUE(all.enforceGlobalStrictVersions().sameInstance(all));
  EXPECT_TRUE(all.get(key("a", "b"))->global());
  EXPECT_TRUE(o.global().sameInstance(o.global()));  // computed once
}

TEST(Overrides, HasPropertiesEqualityAndFlatten) {
  // The '$' sits in a different place each time: the classifier, the organization of an exclusion,
  // then the version.
  EXPECT_TRUE(Overrides::apply({{key("a", "b", "jar", "${os}"), values("c", "")}}).hasProperties());
  EXPECT_TRUE(
      Overrides::apply({{key("a", "b"), values("", "", false, excluding("org.$x", "n"))}}).hasProperties());
  EXPECT_TRUE(Overrides::apply({{key("a", "b"), values("", "$v")}}).hasProperties());
  EXPECT_FALSE(Overrides::apply({{key("a", "b"), values("compile", "1")}}).hasProperties());

  Map m{{key("a", "b"), values("compile", "1")}, {key("c", "d"), values("", "2")}};
  Overrides x = Overrides::apply(m);
  Overrides y = Overrides::apply(m);
  // Unlike modules, sets are not interned: equal content gives separate objects, and equality and
  // hash must come from the map.
  EXPECT_FALSE(x.sameInstance(y));
  EXPECT_EQ(x, y);
  EXPECT_EQ(x.hashCode(), y.hashCode());
  EXPECT_EQ(x.flatten(), y.map());
  EXPECT_TRUE(Overrides::empty().flatten().empty());
  // The text starts with "Impl", the name given to the record shape, not with the class name.
  EXPECT_EQ(Overrides::empty().toString(), "Impl(Map())");
}

}  // namespace
}  // namespace pelorand::core
