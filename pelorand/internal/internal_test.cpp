// The default Scala version and the Typelevel organization swap.
#include <gtest/gtest.h>

#include "pelorand/internal/defaults.h"
#include "pelorand/internal/package.h"
#include "pelorand/internal/typelevel.h"

namespace pelorand::internal {
namespace {

using core::Module;

// Attributes default to none, which matters to the swap cases: a module that carries some is
// expected to stay as it is.
Module mod(const std::string& org, const std::string& name, Module::AttributeMap attributes = {}) {
  return Module::apply(core::Organization(org), core::ModuleName(name), std::move(attributes));
}

TEST(Defaults, NoRecordedScalaVersionGivesTheEmptyConstraint) {
  EXPECT_EQ(Defaults::scalaVersion(), "");
  EXPECT_EQ(Defaults::scalaVersionConstraint().asString(), "");
  // Compares addresses, not values: a constraint rebuilt on each call would still be equal, but
  // would not be the one shared object.
  EXPECT_EQ(&Defaults::scalaVersionConstraint(), &Defaults::scalaVersionConstraint());
}

// The first five rows are the names that move to the other organization. The rest must come back
// unchanged: a name outside that set, a module already swapped, a foreign organization with a
// matching name, and a matching module that carries attributes.
TEST(Typelevel, SwapTable) {
  struct Case {
    Module in;
    Module out;
  };
  const std::vector<Case> cases = {
      {mod("org.scala-lang", "scala-library"), mod("org.typelevel", "scala-library")},
      {mod("org.scala-lang", "scala-compiler"), mod("org.typelevel", "scala-compiler")},
      {mod("org.scala-lang", "scala-library-all"), mod("org.typelevel", "scala-library-all")},
      {mod("org.scala-lang", "scala-reflect"), mod("org.typelevel", "scala-reflect")},
      {mod("org.scala-lang", "scalap"), mod("org.typelevel", "scalap")},
      {mod("org.scala-lang", "scala3-library_3"), mod("org.scala-lang", "scala3-library_3")},
      {mod("org.typelevel", "scala-library"), mod("org.typelevel", "scala-library")},
      {mod("org.other", "scala-library"), mod("org.other", "scala-library")},
      {mod("org.scala-lang", "scala-library", {{"scalaVersion", "2.13"}}),
       mod("org.scala-lang", "scala-library", {{"scalaVersion", "2.13"}})},
  };
  for (const auto& c : cases) {
    // All rows fail on the same source lines, so the trace is what tells which input broke.
    SCOPED_TRACE(c.in.repr());
    const Module swapped = Typelevel::swap(c.in);
    EXPECT_EQ(swapped, c.out);
    EXPECT_EQ(swapped.identity(), c.out.identity());  // the interned instance
  }
}

// Both flags are set to non-default-looking values on purpose of the check below: putting the
// original module back must give a dependency equal to the first, so a lost flag or version shows
// up without comparing each field.
TEST(Typelevel, DependencyMappingKeepsEverythingButTheModule) {
  const auto d = core::Dependency::apply(mod("org.scala-lang", "scala-reflect"), VersionConstraint("2.13.12"))
                     .withOptional(true)
                     .withTransitive(false);
  const auto mapped = (*Typelevel::dependencyMapping())(d);
  EXPECT_EQ(mapped.module(), mod("org.typelevel", "scala-reflect"));
  EXPECT_EQ(mapped.withModule(d.module()), d);
  // The dependency overload must also leave foreign organizations alone.
  const auto other = core::Dependency::apply(mod("org.other", "x"), VersionConstraint("1"));
  EXPECT_EQ(Typelevel::swap(other), other);
  // The short names are the core types themselves.
  static_assert(std::is_same_v<pelorand::Organization, core::Organization>);
  // Checked at compile time: a short name bound to a different type stops the build of this test.
  static_assert(std::is_same_v<pelorand::ResolutionProcess, resolution::ResolutionProcess>);
}

}  // namespace
}  // namespace pelorand::internal
