// Graph fixtures for resolver tests: a small text that describes the projects of one or more
// in-memory repositories, the roots and BOMs of a resolution, parsed into records.
//
//   repo central                      (later lines fill this repository; default "fixture")
//   project org:a:1.0                 (the lines indented below it describe the project)
//     dep org:b:1.0 compile optional nontransitive exclude=org:x,org:*
//     manage org:c:2.0 compile        (dependency management; scope "import" names a BOM)
//     parent org:p:1.0
//     property name=value
//   listing org:a latest=1.1 release=1.0 versions=1.0,1.1
//   fail org:z:1.0 the error text     (lookups of that version fail; version "*": all)
//   root org:a:1.0 [configuration]
//   bom org:b:1.0
//
// A dependency's scope is the configuration of its entry ("compile" when left out); the
// projects offer the usual Maven configurations.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/core/bom_dependency.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/project.h"
#include "testing/memory_repository.h"

namespace testing_support {

struct GraphFixture {
  std::vector<std::shared_ptr<MemoryRepository>> repositories;
  std::vector<pelorand::core::Dependency> roots;
  std::vector<pelorand::core::BomDependency> boms;

  // Every repository as the contract type, in order.
  std::vector<std::shared_ptr<const pelorand::core::Repository>> contract() const;
  // Lookups over all repositories.
  int findCalls() const;
};

// Throws std::invalid_argument naming the line on a line it cannot read.
GraphFixture parseGraphFixture(std::string_view text);

// The ".graph" files of a folder, sorted by name.
std::vector<std::filesystem::path> graphFixtureFiles(const std::filesystem::path& dir);

// Record builders shared by the tests.
pelorand::core::Module moduleOf(std::string_view coords);  // "org:name"
// "org:name:version"; the configuration "" leaves the selector empty.
pelorand::core::Dependency dependencyOf(std::string_view coords, std::string_view configuration = "");
pelorand::core::Project::Configurations mavenConfigurations();
pelorand::core::Project projectOf(std::string_view coords, pelorand::core::Project::Dependencies dependencies = {});
// "org:name:version" of a dependency, with " (optional)" etc. left out.
std::string coordsOf(const pelorand::core::Dependency& dependency);

}  // namespace testing_support
