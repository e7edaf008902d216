/*
 * Tests completion and the requirements calls against an in-memory project cache, with no
 * fetching. A test fills a `FakeCache`, hands its `view()` to `withDependencyManagement` or to one
 * of the `dependencyManagement...0` calls, and compares the result as plain strings. Since `add`
 * completes a project against what the cache holds at that moment, parents and BOMs go in before
 * the projects that name them. Raw entries and failed keys set up the states that the requirements
 * calls have to tell apart. The last test alone passes a memo and opens expansion budgets, to
 * count how often the same substitutions are charged.
 */
#include "pelorand/resolution/project_completion.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "pelorand/resolution/expansion_budget.h"
#include "pelorand/resolution/test_records.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;
using core::Profile;
using core::VariantMatcher;
using core::VariantSelector;

// A project cache over (module, constraint text), with failed keys beside it.
struct FakeCache {
  // Keyed by exact text, so a lookup succeeds only when the constraint is spelled like the stored
  // key; no version range is matched here.
  std::map<std::pair<std::string, std::string>, Project> projects;
  std::set<std::pair<std::string, std::string>> failures;
  bool enableDependencyOverrides = true;

  // Completes and caches, as the resolution does when it adds a project.
  void add(const Project& p) {
    // The key is the version as written, before substitution, while the stored value is the
    // completed project. Completion runs first and sees only the earlier entries, so a BOM or
    // parent added later has no effect on this one. Adding the same key again replaces the entry.
    projects.insert_or_assign({p.module().repr(), p.version0().repr()}, withDependencyManagement(p, view()));
  }
  // Stores the project without completing it, so its own parent and imports are still there to be
  // followed by the requirements calls. The caller gives the constraint text of the key.
  void addRaw(const Project& p, const std::string& constraint) {
    projects.insert_or_assign({p.module().repr(), constraint}, p);
  }
  void fail(const std::string& coords, const std::string& version) { failures.insert({coords, version}); }
  // The lookups capture `this`, so the cache must outlive the view, and entries added later show
  // through a view made earlier. The override flag is copied instead: changing it needs a new
  // view. The memo stays null, so each call works out its basis anew unless a test sets one.
  CacheView view() const {
    CacheView v;
    v.project = [this](const Module& m, const VersionConstraint& c) -> std::optional<Project> {
      auto it = projects.find({m.repr(), c.asString()});
      if (it == projects.end()) return std::nullopt;
      return it->second;
    };
    v.failed = [this](const ModuleVersion& k) { return failures.contains({k.first.repr(), k.second.asString()}); };
    v.enableDependencyOverrides = enableDependencyOverrides;
    return v;
  }
};

// A profile that is active in a plain `FakeCache` view, which gives no user activations, no JDK
// version and an empty OS. Its dependencies and its management are separate arguments because
// completion treats them differently.
Profile activeProfile(const std::string& id, Profile::Dependencies deps, Profile::Dependencies mgmt,
                      std::map<std::string, std::string> props = {}) {
  return Profile(id, true, core::Activation::empty(), std::move(deps), std::move(mgmt), std::move(props));
}

// The sorted set of strings makes comparisons independent of the hash order of `ModuleVersionSet`
// and gives readable failures.
std::set<std::string> keys(const ModuleVersionSet& s) {
  std::set<std::string> out;
  for (const auto& [m, c] : s) out.insert(m.repr() + ":" + c.asString());
  return out;
}

// Keeps order and duplicates, because the tests check where inherited and profile dependencies end
// up and that replaced ones are gone.
std::vector<std::string> names(const Project::Dependencies& deps) {
  std::vector<std::string> out;
  for (const auto& [v, d] : deps) out.push_back(d.module().name().value());
  return out;
}

// The marker keeps an absent entry distinct from one that is present with an empty version, which
// gives an empty string.
std::string managedVersion(const Project& p, const std::string& coords) {
  auto v = p.overrides().get(key(coords));
  return v ? v->versionConstraint().asString() : "<none>";
}

TEST(ProjectCompletion, PlainProject) {
  FakeCache cache;
  Project p = project({.coords = "g:a", .version = "${rev}", .dependencies = {{cfg(""), dep("g:x", "1")}},
                       .properties = {{"rev", "1.2"}, {"pack", "bundle"}}, .packaging = "${pack}"});
  Project done = withDependencyManagement(p, cache.view());
  EXPECT_EQ(done.version0().repr(), "1.2");
  EXPECT_EQ(done.packagingOpt()->value(), "bundle");
  EXPECT_TRUE(done.dependencyManagement0().empty());
  // Checks identity, not equality: a project that manages nothing shares the one empty instance
  // instead of building its own.
  EXPECT_TRUE(done.overrides().sameInstance(Overrides::empty()));
  EXPECT_EQ(done.dependencies0(), p.dependencies0());
  // Built-in properties such as `project.version` can serve substitution, but they must not be
  // added to the project's own list.
  EXPECT_EQ(done.properties(), p.properties());
}

TEST(ProjectCompletion, VersionPropertyTable) {
  struct Case {
    const char* name;
    Project::Properties own;
    std::map<std::string, std::string> profileProps;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"own property", {{"rev", "1.2"}}, {}, "1.2"},
      {"profile property", {}, {{"rev", "1.2"}}, "1.2"},
      {"nowhere", {}, {}, "${rev}"},
  };
  // The profile is present and active in each row, even where it has no properties, so the rows
  // differ only in where `rev` is defined. With no definition the reference stays as its literal
  // text and raises no error.
  for (const auto& c : cases) {
    FakeCache cache;
    Project p = project({.coords = "g:a", .version = "${rev}", .properties = c.own,
                         .profiles = {activeProfile("p", {}, {}, c.profileProps)}});
    EXPECT_EQ(withDependencyManagement(p, cache.view()).version0().repr(), c.expected) << c.name;
  }
}

TEST(ProjectCompletion, ManagementPrecedenceTable) {
  // Own over profile over imported BOM over parent, field by field.
  // Cached projects are completed: their management ends up in their overrides.
  Project bom = project({.coords = "g:bom", .version = "1", .dependencyManagement = {{cfg("test"), dep("g:k", "2.0")}}});
  Project bomZ = project({.coords = "g:bomz", .version = "1", .dependencyManagement = {{cfg(""), dep("g:k", "5.0")}}});
  Project parent = project({.coords = "g:parent", .version = "1",
                            .dependencyManagement = {{cfg(""), dep("g:k", "3.0")}}});
  // The version tells which source won, as the BOMs and the parent manage `g:k` at 2.0, 5.0 and
  // 3.0. Only `g:bom` sets the configuration `test`, so that field shows whether it contributed.
  struct Case {
    const char* name;
    ProjectSpec spec;
    std::string version;
    std::string config;
  };
  // A stronger source keeps the fields it sets and weaker ones fill those it leaves empty. In the
  // first row the own entry gives version 1.0 and no configuration, so 1.0 stays and `test` comes
  // from the BOM. In the last row the profile's import gives 5.0 with no configuration, and the
  // own import, coming second, adds only `test`.
  const std::vector<Case> cases = {
      {"own version, BOM configuration",
       {.coords = "g:a", .version = "1",
        .dependencyManagement = {{cfg(""), dep("g:k", "1.0")}, {cfg("import"), dep("g:bom", "1")}}},
       "1.0", "test"},
      {"parent fills a missing version",
       {.coords = "g:a", .version = "1", .dependencyManagement = {{cfg(""), dep("g:k", "", "", {"x:y"})}},
        .parent = std::pair("g:parent", "1")},
       "3.0", ""},
      {"BOM before parent",
       {.coords = "g:a", .version = "1",
        .dependencyManagement = {{cfg(""), dep("g:k", "", "", {"x:y"})}, {cfg("import"), dep("g:bom", "1")}},
        .parent = std::pair("g:parent", "1")},
       "2.0", "test"},
      {"own over profile",
       {.coords = "g:a", .version = "1", .dependencyManagement = {{cfg(""), dep("g:k", "1.0")}},
        .profiles = {activeProfile("p", {}, {{Configuration(""), dep("g:k", "2.0")}})}},
       "1.0", ""},
      {"profile import comes before own imports",
       {.coords = "g:a", .version = "1", .dependencyManagement = {{cfg("import"), dep("g:bom", "1")}},
        .profiles = {activeProfile("p", {}, {{Configuration("import"), dep("g:bomz", "1")}})}},
       "5.0", "test"},
  };
  for (const auto& c : cases) {
    // A fresh cache per row; a row uses only the cached projects that it names as parent or
    // import.
    FakeCache cache;
    cache.add(bom);
    cache.add(bomZ);
    cache.add(parent);
    Project done = withDependencyManagement(project(c.spec), cache.view());
    auto v = done.overrides().get(key("g:k"));
    // An assertion rather than an expectation, since the lines below dereference `v`; a failure
    // ends the test and the later rows do not run.
    ASSERT_TRUE(v.has_value()) << c.name;
    EXPECT_EQ(v->versionConstraint().asString(), c.version) << c.name;
    EXPECT_EQ(v->config().value(), c.config) << c.name;
    // The import entry is consumed by completion and must not stay behind as a managed dependency
    // on the BOM itself.
    EXPECT_FALSE(done.overrides().contains(key("g:bom", "jar"))) << c.name;
  }
}

TEST(ProjectCompletion, ImportsTable) {
  Project x = project({.coords = "g:x", .version = "1", .dependencyManagement = {{cfg(""), dep("g:k", "1.0")}}});
  Project y = project({.coords = "g:y", .version = "1", .dependencyManagement = {{cfg(""), dep("g:k", "2.0")}}});
  FakeCache cache;
  cache.add(x);
  cache.add(y);
  // Each call completes a new project against the same two cached BOMs. The result is not cached,
  // so the cases cannot influence one another.
  auto completed = [&](ProjectSpec s) { return withDependencyManagement(project(s), cache.view()); };

  // Earlier import wins.
  EXPECT_EQ(managedVersion(completed({.coords = "g:a", .version = "1",
                                      .dependencyManagement = {{cfg("import"), dep("g:x", "1")},
                                                               {cfg("import"), dep("g:y", "1")}}}),
                           "g:k"),
            "1.0");
  // An import among the dependencies is imported and leaves the dependencies.
  Project fromDeps = completed({.coords = "g:a", .version = "1",
                                .dependencies = {{cfg("import"), dep("g:y", "1")}, {cfg(""), dep("g:z", "1")}}});
  EXPECT_EQ(managedVersion(fromDeps, "g:k"), "2.0");
  // Only the import is taken out; the ordinary dependency beside it stays.
  EXPECT_EQ(names(fromDeps.dependencies0()), std::vector<std::string>{"z"});
  // Not cached: dropped without error; the project itself: not cached while completed.
  EXPECT_EQ(managedVersion(completed({.coords = "g:a", .version = "1",
                                      .dependencyManagement = {{cfg("import"), dep("g:missing", "1")},
                                                               {cfg("import"), dep("g:a", "1")}}}),
                           "g:k"),
            "<none>");
  // A version written as a property is looked up substituted.
  EXPECT_EQ(managedVersion(completed({.coords = "g:a", .version = "1",
                                      .dependencyManagement = {{cfg("import"), dep("g:y", "${bom.version}")}},
                                      .properties = {{"bom.version", "1"}}}),
                           "g:k"),
            "2.0");
  // Endorsing strict versions marks every imported entry global.
  Project endorsed = completed({.coords = "g:a", .version = "1",
                                .dependencyManagement = {{cfg("import"), dep("g:x", "1").withEndorseStrictVersions(true)}}});
  EXPECT_TRUE(endorsed.overrides().get(key("g:k"))->global());
  Project plain = completed({.coords = "g:a", .version = "1", .dependencyManagement = {{cfg("import"), dep("g:x", "1")}}});
  // The same import without the flag, showing that the mark comes from the importing dependency
  // and not from the BOM's entry.
  EXPECT_FALSE(plain.overrides().get(key("g:k"))->global());

  // Attribute variants: a platform request is an import, a configuration selector is not.
  Dependency platform = dep("g:x", "1").withVariantSelector(
      VariantSelector::AttributesBased({{"org.gradle.category", VariantMatcher::Equals("platform")}}));
  EXPECT_TRUE(isImport(Variant(Variant::Attributes("api")), platform));
  EXPECT_FALSE(isImport(Variant(Variant::Attributes("api")), dep("g:x", "1", "import")));
  // Under a configuration variant the name `import` is enough: this dependency asks for no
  // platform.
  EXPECT_TRUE(isImport(cfg("import"), dep("g:x", "1")));
}

// The entry is kept under its module's key with an empty configuration; it is neither dropped nor
// labelled with the attribute name.
TEST(ProjectCompletion, AttributeVariantEntryWithoutEquivalentGetsNoConfiguration) {
  FakeCache cache;
  Project p = project({.coords = "g:a", .version = "1",
                       .dependencyManagement = {{Variant(Variant::Attributes("odd")), dep("g:k", "1.0")}}});
  Project done = withDependencyManagement(p, cache.view());
  auto v = done.overrides().get(key("g:k"));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->config().value(), "");
}

// The profile's `b1` at version 2 is under `test` and the own one at version 1 under the empty
// configuration, yet the own one is replaced, so the configuration plays no part in the match. The
// own `a1` has no counterpart and follows the profile's entries.
TEST(ProjectCompletion, ProfileDependenciesReplaceOwnAndComeFirst) {
  FakeCache cache;
  Project p = project({.coords = "g:a", .version = "1",
                       .dependencies = {{cfg(""), dep("g:a1", "1")}, {cfg(""), dep("g:b1", "1")}},
                       .profiles = {activeProfile("p", {{Configuration(""), dep("g:c1", "1")},
                                                        {Configuration("test"), dep("g:b1", "2")}}, {})}});
  Project done = withDependencyManagement(p, cache.view());
  EXPECT_EQ(names(done.dependencies0()), (std::vector<std::string>{"c1", "b1", "a1"}));
  EXPECT_EQ(done.dependencies0()[1].second.versionConstraint().asString(), "2");
}

TEST(ProjectCompletion, ParentChainOrder) {
  // C must be cached before B, and B before A, because each is completed as it is added and takes
  // from its parent only what is cached by then.
  FakeCache cache;
  cache.add(project({.coords = "g:C", .version = "1", .dependencies = {{cfg(""), dep("g:c", "1")}},
                     .properties = {{"c", "C"}, {"shared", "fromC"}}}));
  cache.add(project({.coords = "g:B", .version = "1", .dependencies = {{cfg(""), dep("g:b", "1")}},
                     .properties = {{"b", "B"}, {"shared", "fromB"}}, .parent = std::pair("g:C", "1")}));
  Project a = withDependencyManagement(
      project({.coords = "g:A", .version = "${shared}", .dependencies = {{cfg(""), dep("g:a", "1")}},
               .properties = {{"a", "A"}}, .parent = std::pair("g:B", "1"),
               .profiles = {activeProfile("p", {}, {}, {{"prof", "P"}})}}),
      cache.view());
  std::vector<std::string> propNames;
  for (const auto& [n, v] : a.properties()) propNames.push_back(n);
  // Properties run from the most distant parent to the project and then its profiles, and both
  // entries of `shared` are kept. Reading this list with the last entry winning would give
  // `fromB`, so it cannot stand in for the map that completion substitutes from, which gives
  // `fromC` below.
  EXPECT_EQ(propNames, (std::vector<std::string>{"c", "shared", "b", "shared", "a", "prof"}));
  // Dependencies run the other way from the properties: own first, then the nearest parent, then
  // the more distant one.
  EXPECT_EQ(names(a.dependencies0()), (std::vector<std::string>{"a", "b", "c"}));
  // The more distant parent's value wins among the parents.
  EXPECT_EQ(a.version0().repr(), "fromC");

  // A parent that is not cached gives nothing.
  Project orphan = withDependencyManagement(
      project({.coords = "g:O", .version = "1", .properties = {{"o", "O"}}, .parent = std::pair("g:none", "1")}),
      cache.view());
  EXPECT_EQ(orphan.properties(), (Project::Properties{{"o", "O"}}));
  EXPECT_TRUE(orphan.overrides().isEmpty());
}

TEST(ProjectCompletion, DisabledOverridesKeepTheFirstOwnEntry) {
  FakeCache cache;
  cache.enableDependencyOverrides = false;
  // Both entries fall under the same key. Composing them lets the second fill the version that the
  // first leaves empty, which gives 2.0.
  Project p = project({.coords = "g:a", .version = "1",
                       .dependencyManagement = {{cfg(""), dep("g:k", "")}, {cfg("compile"), dep("g:k", "2.0")}}});
  auto v = withDependencyManagement(p, cache.view()).overrides().get(key("g:k"));
  // Without composing, the first (version-less) entry stays as it is.
  EXPECT_FALSE(v.has_value());
  // Takes effect because the next line asks for a new view; a view made earlier would still hold
  // false.
  cache.enableDependencyOverrides = true;
  EXPECT_EQ(managedVersion(withDependencyManagement(p, cache.view()), "g:k"), "2.0");
}

TEST(ManagementRequirements, RequirementsTable) {
  Project withParentAndImport = project({.coords = "g:a", .version = "1",
                                         .dependencyManagement = {{cfg("import"), dep("g:x", "1")}},
                                         .parent = std::pair("g:p", "1"),
                                         .profiles = {activeProfile("pr", {{Configuration("import"), dep("g:pd", "1")}},
                                                                    {{Configuration("import"), dep("g:pm", "1")}})}});
  // `g:px` is imported by the parent alone. It must not show up among the child's direct
  // requirements below, even once the parent is cached.
  Project parent = project({.coords = "g:p", .version = "1", .dependencyManagement = {{cfg("import"), dep("g:px", "1")}},
                            .properties = {{"bom.version", "4"}}});
  {
    FakeCache cache;
    EXPECT_TRUE(dependencyManagementRequirements0(project({.coords = "g:z", .version = "1"}), cache.view()).empty());
    EXPECT_TRUE(dependencyManagementMissing0(project({.coords = "g:z", .version = "1"}), cache.view()).empty());
    // The imports are held back while the parent is outstanding, since their coordinates may refer
    // to properties that the parent defines.
    EXPECT_EQ(keys(dependencyManagementRequirements0(withParentAndImport, cache.view())), std::set<std::string>{"g:p:1"});
  }
  {
    FakeCache cache;
    cache.add(parent);
    // With the parent cached, imports are gathered from three places: the own management, the
    // profile's dependencies and the profile's management.
    EXPECT_EQ(keys(dependencyManagementRequirements0(withParentAndImport, cache.view())),
              (std::set<std::string>{"g:x:1", "g:pd:1", "g:pm:1"}));
  }
  {
    FakeCache cache;
    cache.fail("g:p", "1");
    // A failed parent counts as settled, like a cached one. Otherwise the project would go on
    // asking for `g:p` and never reach its imports.
    EXPECT_EQ(keys(dependencyManagementRequirements0(withParentAndImport, cache.view())),
              (std::set<std::string>{"g:x:1", "g:pd:1", "g:pm:1"}));
    EXPECT_FALSE(keys(dependencyManagementMissing0(withParentAndImport, cache.view())).contains("g:p:1"));
  }
  {
    FakeCache cache;
    cache.add(parent);
    Project child = project({.coords = "g:c", .version = "1",
                             .dependencyManagement = {{cfg("import"), dep("g:x", "${bom.version}")}},
                             .parent = std::pair("g:p", "1")});
    // The version 4 comes from the parent's `bom.version`. Asked for before the parent was there,
    // the key would have held the unresolved reference and named the wrong BOM.
    EXPECT_EQ(keys(dependencyManagementRequirements0(child, cache.view())), std::set<std::string>{"g:x:4"});
  }
}

TEST(ManagementRequirements, MissingFollowsCachedProjects) {
  Project importsX = project({.coords = "g:a", .version = "1", .dependencyManagement = {{cfg("import"), dep("g:x", "1")}}});
  FakeCache cache;
  EXPECT_EQ(keys(dependencyManagementMissing0(importsX, cache.view())), std::set<std::string>{"g:x:1"});
  // X is cached (raw) while its own parent is in neither cache.
  cache.addRaw(project({.coords = "g:x", .version = "1", .parent = std::pair("g:P", "1")}), "1");
  // `g:x` is no longer reported since it is cached, but the walk goes through it and reports the
  // parent it still lacks.
  EXPECT_EQ(keys(dependencyManagementMissing0(importsX, cache.view())), std::set<std::string>{"g:P:1"});

  // Two cached BOMs importing each other: the loop ends.
  FakeCache loop;
  // The walk goes from x to y and back to x, so it must remember the keys it has visited. `g:q` is
  // the one key on the way that is not cached, which shows that the walk still reports what lies
  // beside the loop.
  loop.addRaw(project({.coords = "g:x", .version = "1",
                       .dependencyManagement = {{cfg("import"), dep("g:y", "1")}, {cfg("import"), dep("g:q", "1")}}}),
              "1");
  loop.addRaw(project({.coords = "g:y", .version = "1", .dependencyManagement = {{cfg("import"), dep("g:x", "1")}}}), "1");
  EXPECT_EQ(keys(dependencyManagementMissing0(importsX, loop.view())), std::set<std::string>{"g:q:1"});

  // An import of the project itself is done from the start.
  Project self = project({.coords = "g:a", .version = "1", .dependencyManagement = {{cfg("import"), dep("g:a", "1")}}});
  // The cache holds no `g:a`, so without this rule the project would be reported as waiting for
  // itself.
  EXPECT_TRUE(dependencyManagementMissing0(self, cache.view()).empty());
}

// A project whose properties hold references has their substitutions made, and charged, on
// the check before its completion; the completion that then reads the map charges them no
// second time, while a budget still pays for every check it runs.
TEST(ManagementRequirements, PropertiesCheckedBeforeCompletionAreChargedOnce) {
  // Twelve insertions of a 1,024,000-byte value: about 11.7 MiB, within 16 MiB once only.
  Project::Properties properties = {{"v", "1.0"}, {"p0", std::string(1'024'000, 'x')}};
  // Each of the twelve values holds one reference, so it is finished in a single round and charged
  // 1,024,000 bytes, or 12,288,000 in all. Making the substitutions twice would come to
  // 24,576,000, above the 16,777,216 bytes of the bound.
  for (int i = 0; i < 12; ++i) properties.emplace_back("q" + std::to_string(i), "${p0}");
  Project p = project({.coords = "g:a", .version = "1", .dependencies = {{cfg(""), dep("g:x", "${v}")}},
                       .properties = properties});
  FakeCache cache;
  DerivationMemo memo;
  CacheView view = cache.view();
  // The view holds a plain pointer, so the memo has to outlive each call made through it.
  view.memo = &memo;
  {
    // Substitutions on this thread are charged to the budget in scope. The block ends this one
    // before the next is opened, so the two halves of the test do not add up.
    const ExpansionBudget scope;
    EXPECT_TRUE(dependencyManagementMissing0(p, view).empty());
    // Takes over the basis that the check left in the memo. A second charge would raise
    // `PropertyExpansionTooLarge` here and fail the test.
    Project done = withDependencyManagement(p, view);
    // Completion leaves the `${v}` in the dependency's version as written.
    EXPECT_EQ(done.dependencies0(), p.dependencies0());
  }
  // Without a memo each call works out a basis, and checks it, anew: the second check crosses
  // the bound of the shared budget.
  const ExpansionBudget scope;
  EXPECT_TRUE(dependencyManagementMissing0(p, cache.view()).empty());
  try {
    (void)withDependencyManagement(p, cache.view());
    ADD_FAILURE() << "the second check fits in the budget";
  } catch (const PropertyExpansionTooLarge& e) {
    // No value grows beyond 1,024,000 bytes, so it is the sum over the scope that must be reported
    // as too large, not a single property.
    EXPECT_TRUE(e.total());
  }
}

}  // namespace
}  // namespace pelorand::resolution
