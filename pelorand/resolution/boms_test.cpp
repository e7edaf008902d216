/*
 * Checks how BOM lists are put together, which entries a BOM contributes, and which version a root
 * ends up with. An in-memory project cache supplies the lookup, and process chains the functions
 * in the order a resolution needs: join the lists, test that they are cached, merge the global
 * entries, then process the roots. Most version rules sit in one table whose rows differ in BOMs
 * and declared version.
 */
#include "pelorand/resolution/boms.h"

#include <gtest/gtest.h>

#include <map>

#include "pelorand/resolution/test_records.h"

namespace pelorand::resolution {
namespace {

using namespace testing_support;
using core::BomDependency;

// Project cache keyed by module text and version text; adding the same pair again replaces the
// earlier project.
struct Boms {
  std::map<std::pair<std::string, std::string>, Project> cached;
  void add(const std::string& coords, const std::string& version, Overrides o,
           Project::Properties props = {}) {
    cached.insert_or_assign({coords, version},
                            project({.coords = coords, .version = version, .properties = props, .overrides = o}));
  }
  ProjectLookup lookup() const {
    // The lambda keeps a pointer to this object and reads the map when called, so a lookup must
    // not outlive its Boms but does see projects added later.
    return [this](const Module& m, const VersionConstraint& c) -> std::optional<Project> {
      auto it = cached.find({m.repr(), c.asString()});
      if (it == cached.end()) return std::nullopt;
      return it->second;
    };
  }
};

// An empty `config` makes bomEntries fall back to the default configuration it is given.
BomDependency bom(const std::string& coords, const std::string& version, bool force = false,
                  const std::string& config = "") {
  return BomDependency(mod(coords), vc(version), Configuration(config), force);
}

// Written in the fallback form: default where the project defines it, otherwise runtime.
const Configuration kDefault("default(runtime)");

// The roots as the step receives them, with the resolution-wide BOMs `global`.
std::vector<Dependency> process(const Boms& b, const std::vector<BomDependency>& global,
                                const std::vector<Dependency>& roots) {
  auto all = allBomModuleVersions(global, roots);
  // The completeness flag covers the global and the per-root BOMs, while the merged entries come
  // from the global ones; the step reads the per-root BOMs itself.
  return processedRootDependencies(roots, hasAllBoms(all, b.lookup()), bomEntries(global, kDefault, b.lookup()),
                                   kDefault, b.lookup());
}

TEST(Boms, GlobalListOrder) {
  auto global = globalBomModuleVersions({dep("g:fromdep", "1")}, {{mod("g:fromtext"), "2"}}, {bom("g:given", "3", true)},
                                        kDefault);
  ASSERT_EQ(global.size(), 3u);
  EXPECT_EQ(global[0], BomDependency(mod("g:fromdep"), vc("1"), kDefault, false));
  EXPECT_EQ(global[1], BomDependency(mod("g:fromtext"), vc("2"), kDefault, false));
  EXPECT_EQ(global[2], bom("g:given", "3", true));
  Dependency root = dep("g:r", "1").withVariantSelector(core::VariantSelector::emptyConfiguration());
  // The root carries no BOMs of its own, so the joined list stays at three.
  auto all = allBomModuleVersions(global, {root});
  EXPECT_EQ(all.size(), 3u);
}

TEST(Boms, NoBoms) {
  Boms b;
  EXPECT_TRUE(hasAllBoms({}, b.lookup()));
  // Merging no sets has to give the shared empty instance, not just an equal one.
  EXPECT_TRUE(bomEntries({}, kDefault, b.lookup()).sameInstance(Overrides::empty()));
  Dependency compile = dep("g:k", "1", "compile");
  auto roots = process(b, {}, {dep("g:k", "1"), compile});
  ASSERT_EQ(roots.size(), 2u);
  // A root without a configuration takes the default one, while an explicit compile leaves the
  // dependency's identity as it was.
  EXPECT_EQ(roots[0].variantSelector().repr(), "default(runtime)");
  EXPECT_EQ(roots[1].identity(), compile.identity());
}

TEST(Boms, RootVersionsTable) {
  Boms b;
  const auto k = key("g:k");
  b.add("g:bom2", "1", overrides({{k, values("", "2.0")}}));
  b.add("g:bom2b", "1", overrides({{k, values("", "2.5")}}));
  b.add("g:bom3", "1", overrides({{k, values("", "3.0")}}));
  Dependency withPerDep = dep("g:k", "");
  // One root g:k per case; an empty `declared` means it states no version.
  struct Case {
    const char* name;
    std::vector<BomDependency> global;
    std::vector<BomDependency> perDep;
    std::string declared;
    std::string expected;
  };
  // In the last row the global BOM fills in 2.0 first, so the version is no longer empty when the
  // root's own BOM offers 3.0. The force flag is read from a root's own BOMs, which is why a
  // forcing global BOM leaves 1.5 alone.
  const std::vector<Case> cases = {
      {"global fills a missing version", {bom("g:bom2", "1")}, {}, "", "2.0"},
      {"global keeps a declared version", {bom("g:bom2", "1")}, {}, "1.5", "1.5"},
      {"earlier global BOM wins", {bom("g:bom2", "1"), bom("g:bom2b", "1")}, {}, "", "2.0"},
      {"global force flag plays no part", {bom("g:bom2", "1", true)}, {}, "1.5", "1.5"},
      {"forcing per-dependency BOM", {}, {bom("g:bom3", "1", true)}, "1.5", "3.0"},
      {"non-forcing per-dependency BOM keeps a version", {}, {bom("g:bom3", "1")}, "1.5", "1.5"},
      {"non-forcing per-dependency BOM fills", {}, {bom("g:bom3", "1")}, "", "3.0"},
      {"global before per-dependency", {bom("g:bom2", "1")}, {bom("g:bom3", "1")}, "", "2.0"},
  };
  for (const auto& c : cases) {
    Dependency root =
        Dependency::apply({.module = mod("g:k"), .versionConstraint = vc(c.declared), .bomDependencies = c.perDep});
    auto roots = process(b, c.global, {root});
    ASSERT_EQ(roots.size(), 1u) << c.name;
    EXPECT_EQ(roots[0].versionConstraint().asString(), c.expected) << c.name;
  }
  // The root's own entries come first in its overrides.
  Overrides own = overrides({{key("g:other"), values("", "9")}, {k, values("", "1.1")}});
  Dependency rooted = dep("g:k", "1.5").withOverridesMap(own);
  auto roots = process(b, {bom("g:bom2", "1")}, {rooted});
  // The BOM offers 2.0 for the same key, but the entry the root brought along, 1.1, stays in
  // front.
  EXPECT_EQ(roots[0].overridesMap().get(k)->versionConstraint().asString(), "1.1");
  EXPECT_TRUE(roots[0].overridesMap().contains(key("g:other")));
}

TEST(Boms, MissingBomHoldsBackEveryRoot) {
  Boms b;
  b.add("g:bom2", "1", overrides({{key("g:k"), values("", "2.0")}}));
  auto global = std::vector<BomDependency>{bom("g:absent", "1")};
  EXPECT_FALSE(hasAllBoms(allBomModuleVersions(global, {}), b.lookup()));
  EXPECT_TRUE(process(b, global, {dep("g:k", "")}).empty());
  Dependency perDep =
      Dependency::apply({.module = mod("g:k"), .versionConstraint = vc(""), .bomDependencies = {bom("g:absent", "1")}});
  // One uncached BOM on the second root also holds back g:other, which has no BOMs.
  EXPECT_TRUE(process(b, {}, {dep("g:other", "1"), perDep}).empty());
}

TEST(Boms, EntriesFitTheConfiguration) {
  Boms b;
  // One entry without a configuration, two tied to one, and one whose version is a property
  // reference.
  Overrides o = overrides({{key("g:any"), values("", "1")},
                           {key("g:compile"), values("compile", "1")},
                           {key("g:test"), values("test", "1")},
                           {key("g:prop"), values("", "${v}")}});
  b.add("g:bom", "1", o, {{"v", "7"}});
  Overrides defaultUse = bomEntries({bom("g:bom", "1")}, kDefault, b.lookup());
  EXPECT_TRUE(defaultUse.contains(key("g:any")));
  // The default configuration reaches compile, so that entry fits; test lies outside it and is
  // filtered out.
  EXPECT_TRUE(defaultUse.contains(key("g:compile")));
  EXPECT_FALSE(defaultUse.contains(key("g:test")));
  EXPECT_EQ(defaultUse.get(key("g:prop"))->versionConstraint().asString(), "7");
  Overrides compileUse = bomEntries({bom("g:bom", "1", false, "compile")}, kDefault, b.lookup());
  EXPECT_TRUE(compileUse.contains(key("g:compile")));
  EXPECT_FALSE(compileUse.contains(key("g:test")));
  // Requesting test on the BOM itself lets in the entry that the default use dropped.
  Overrides testUse = bomEntries({bom("g:bom", "1", false, "test")}, kDefault, b.lookup());
  EXPECT_TRUE(testUse.contains(key("g:test")));
}

}  // namespace
}  // namespace pelorand::resolution
