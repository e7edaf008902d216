// Typelevel: the organization swap that moves the core Scala modules from the main-line Scala
// organization to Typelevel's. `swap(Module)` is the module operation; `swap(Dependency)`
// and `dependencyMapping()` (the same as a function value) are what a resolution applies to
// every dependency when its parameters ask for Typelevel's builds.
#pragma once

#include <functional>
#include <memory>
#include <set>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/module.h"

namespace pelorand::internal {

class Typelevel {
 public:
  static const core::Organization& mainLineOrg();   // "org.scala-lang"
  static const core::Organization& typelevelOrg();  // "org.typelevel"
  static const std::set<core::ModuleName>& modules();

  // A module of `modules` under `mainLineOrg` without attributes moves to `typelevelOrg`
  // (the interned instance); any other module is returned as it is.
  static core::Module swap(const core::Module& module);
  // The dependency with its module swapped, always the interned instance.
  static core::Dependency swap(const core::Dependency& dependency);
  static const std::shared_ptr<const std::function<core::Dependency(const core::Dependency&)>>& dependencyMapping();
};

}  // namespace pelorand::internal
