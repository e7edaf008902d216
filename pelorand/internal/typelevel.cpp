/*
 * Moves a module to the other organization when three tests hold together: main-line organization,
 * one of five listed names, and no attributes. The dependency overload rewrites only the module
 * through the module overload, and the function value calls the dependency overload, so the tests
 * live in one place. The shared values are function-local statics, built on first use.
 */
#include "pelorand/internal/typelevel.h"

#include "pelorand/os/never_destroyed.h"

namespace pelorand::internal {

using core::Dependency;
using core::Module;
using core::ModuleName;
using core::Organization;

const Organization& Typelevel::mainLineOrg() {
  static const os::NeverDestroyed<Organization> org("org.scala-lang");
  return *org;
}

const Organization& Typelevel::typelevelOrg() {
  static const os::NeverDestroyed<Organization> org("org.typelevel");
  return *org;
}

const std::set<ModuleName>& Typelevel::modules() {
  static const os::NeverDestroyed<std::set<ModuleName>> names(
      {ModuleName("scala-compiler"), ModuleName("scala-library"), ModuleName("scala-library-all"),
       ModuleName("scala-reflect"), ModuleName("scalap")});
  return *names;
}

Module Typelevel::swap(const Module& module) {
  // With "scala-library" under "org.scala-lang", one attribute is enough to keep the module where
  // it is, and so is an unlisted name such as "scala-xml".
  if (module.organization() == mainLineOrg() && modules().contains(module.name()) && module.attributes().empty()) {
    return Module::apply(typelevelOrg(), module.name(), module.attributes());
  }
  return module;
}

Dependency Typelevel::swap(const Dependency& dependency) { return dependency.withModule(swap(dependency.module())); }

const std::shared_ptr<const std::function<Dependency(const Dependency&)>>& Typelevel::dependencyMapping() {
  static const os::NeverDestroyed<std::shared_ptr<const std::function<Dependency(const Dependency&)>>> mapping(
      std::make_shared<const std::function<Dependency(const Dependency&)>>(
          [](const Dependency& d) { return swap(d); }));
  return *mapping;
}

}  // namespace pelorand::internal
