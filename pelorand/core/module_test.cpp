/*
 * Checks module interning, text forms, validation and the search for '$'. Many tests compare
 * `identity()`, which shows that two handles share one object and not merely equal content. Such a
 * check needs the earlier handle to stay in scope, because an entry leaves the table with its last
 * handle. Table sizes are compared with a count taken at the start of the test, since the table is
 * shared by the whole process.
 */
#include "pelorand/core/module.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "pelorand/core/errors.h"

namespace pelorand::core {
namespace {

Module mod(const std::string& org, const std::string& name, Module::AttributeMap attrs = {}) {
  return Module::apply(Organization(org), ModuleName(name), std::move(attrs));
}

TEST(Module, EqualValuesAreOneInstanceWhileHeld) {
  Module a = mod("org.example", "lib");
  Module b = mod("org.example", "lib");
  EXPECT_EQ(a.identity(), b.identity());
  EXPECT_EQ(a, b);
  // Setting the name it already has goes back through `apply` and finds the entry that `a` keeps
  // alive.
  EXPECT_EQ(a.withName(ModuleName("lib")).identity(), a.identity());
  EXPECT_NE(mod("org.example", "other").identity(), a.identity());
}

TEST(Module, AttributeOrderDoesNotMatter) {
  // The map sorts by key on insertion, so "zeta" before "alpha" leaves no trace in the module, its
  // hash or its text.
  Module::AttributeMap first;
  first.emplace("zeta", "2");
  first.emplace("alpha", "1");
  Module::AttributeMap second;
  second.emplace("alpha", "1");
  second.emplace("zeta", "2");
  Module a = mod("org.example", "lib", first);
  Module b = mod("org.example", "lib", second);
  EXPECT_EQ(a.identity(), b.identity());
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_EQ(a.repr(), "org.example:lib;alpha=1;zeta=2");
  EXPECT_EQ(a.toString(), a.repr());
  EXPECT_EQ(a.attributesStr(), "alpha=1;zeta=2");
  EXPECT_EQ(a.nameWithAttributes(), "lib;alpha=1;zeta=2");
  EXPECT_EQ(mod("org.example", "lib").repr(), "org.example:lib");
  EXPECT_NE(a, mod("org.example", "lib"));
}

TEST(Module, TrimGivesTheCanonicalTrimmedInstance) {
  // Held on purpose: the trimmed value must resolve to this entry. The leading space and the tab
  // below pass validation, so the padded module can exist first.
  Module plain = mod("org.example", "lib");
  Module padded = mod(" org.example", "lib\t");
  Module t = padded.trim();
  EXPECT_EQ(t.organization().value(), "org.example");
  EXPECT_EQ(t.name().value(), "lib");
  EXPECT_EQ(t.identity(), plain.identity());
}

TEST(Module, InvalidCoordinatesTable) {
  struct Case {
    std::string org, name, message;
  };
  // The first row has two invalid parts and expects only the organization to be named. The last
  // row expects the line feed to appear escaped in the message.
  const std::vector<Case> cases = {
      {"a/b", "c\\d", "organization a/b contains invalid '/'"},
      {"org", "c\\d", "module name c\\d contains invalid '\\'"},
      {"..", "lib", "organization .. contains invalid '..'"},
      {"org", ".", "module name . contains invalid '.'"},
      {"org", "l\nib", "module name l\\u000aib contains invalid '\\u000a'"},
  };
  const std::size_t before = Module::internedCount();
  for (const auto& c : cases) {
    try {
      (void)mod(c.org, c.name);
      ADD_FAILURE() << "accepted " << c.org << ":" << c.name;
    } catch (const InvalidCoordinate& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(Module::internedCount(), before);
  Module m = mod("org", "lib");
  // Derived modules are validated too, even though `m` itself is valid.
  EXPECT_THROW((void)m.withOrganization(Organization("x/y")), InvalidCoordinate);
  EXPECT_THROW((void)m.copy(Organization("o"), ModuleName("a\\b"), {}), InvalidCoordinate);
  // Attribute values are not path segments.
  EXPECT_NO_THROW((void)mod("org", "lib", {{"k", "a/b"}}));
}

TEST(Module, HasProperties) {
  EXPECT_TRUE(mod("org.${suffix}", "lib").hasProperties());
  EXPECT_TRUE(mod("org", "${name}").hasProperties());
  EXPECT_TRUE(mod("org", "lib", {{"${k}", "v"}}).hasProperties());
  EXPECT_TRUE(mod("org", "lib", {{"k", "$v"}}).hasProperties());
  EXPECT_FALSE(mod("org.example", "lib").hasProperties());
}

TEST(Module, EntriesVanishWithTheLastHandle) {
  const std::size_t before = Module::internedCount();
  {
    Module a = mod("org.vanish", "lib");
    // A copy shares the data, so two handles still add only one entry.
    Module b = a;
    EXPECT_EQ(Module::internedCount(), before + 1);
  }
  EXPECT_EQ(Module::internedCount(), before);
  std::unordered_set<Module> set{mod("a", "b"), mod("a", "b"), mod("a", "c")};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace pelorand::core
