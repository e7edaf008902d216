// Small Maven repositories under testdata/repos, one folder each, resolved through the file
// fetch, the Maven repository, the POM reader and the engine. Each folder holds its POMs in
// the Maven layout, "roots.txt" (the roots and resolution-wide BOMs) and "expected.txt": every
// module:version once, in classpath order, then every error of the finished resolution with
// the repository's own URL or folder written "${repo}".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pelorand/maven/maven_fetch_test_support.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "testing/file_fetch.h"

namespace pelorand::maven {
namespace {

namespace fs = std::filesystem;
using resolution::Resolution;
using resolution::ResolutionProcess;

std::vector<std::string> readLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

struct Coords {
  core::Module module;
  version::VersionConstraint version;
};

// "org:name:version"
Coords coordsOf(const std::string& text) {
  const auto first = text.find(':');
  const auto second = text.find(':', first + 1);
  if (first == std::string::npos || second == std::string::npos) throw std::invalid_argument("not org:name:version: " + text);
  return {core::Module::apply(core::Organization(text.substr(0, first)),
                              core::ModuleName(text.substr(first + 1, second - first - 1))),
          version::VersionConstraint::apply(text.substr(second + 1))};
}

Resolution startOf(const fs::path& rootsFile) {
  std::vector<core::Dependency> roots;
  std::vector<core::BomDependency> boms;
  for (const auto& line : readLines(rootsFile)) {
    const auto space = line.find(' ');
    const std::string kind = line.substr(0, space);
    Coords c = coordsOf(line.substr(space + 1));
    if (kind == "root") {
      roots.push_back(core::Dependency::apply(c.module, c.version,
                                              core::VariantSelector::ConfigurationBased(core::Configuration("")),
                                              core::MinimizedExclusions::zero(), core::Publication::empty(), false, true));
    } else if (kind == "bom") {
      boms.emplace_back(c.module, c.version, core::Configuration(""), false);
    } else {
      throw std::invalid_argument("unknown line in " + rootsFile.string() + ": " + line);
    }
  }
  return Resolution().withRootDependencies(roots).withBoms(boms);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> describe(const Resolution& r, const fs::path& repo) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& d : r.orderedDependencies()) {
    std::string text = d.module().repr() + ":" + d.versionConstraint().asString();
    if (seen.insert(text).second) out.push_back(std::move(text));
  }
  std::vector<std::string> errors;
  for (const auto& [key, messages] : r.errors0()) {
    for (const auto& m : messages) {
      errors.push_back("error " + key.first.repr() + ":" + key.second.asString() + ": " + 
                       replaceAll(replaceAll(m, "file://" + repo.string(), "${repo}"), repo.string(), "${repo}"));
    }
  }
  std::sort(errors.begin(), errors.end());
  out.insert(out.end(), errors.begin(), errors.end());
  return out;
}

TEST(MavenFixtureRepositories, ResolveToTheirExpectedModuleVersions) {
  const fs::path base = fs::path(VORN_SOURCE_DIR) / "pelorand/maven/testdata/repos";
  ASSERT_TRUE(fs::is_directory(base)) << base;
  std::vector<fs::path> repos;
  for (const auto& e : fs::directory_iterator(base)) {
    if (e.is_directory()) repos.push_back(e.path());
  }
  std::sort(repos.begin(), repos.end());
  ASSERT_FALSE(repos.empty());
  for (const auto& dir : repos) {
    SCOPED_TRACE(dir.filename().string());
    const std::string url = "file://" + dir.string();
    auto fetch = ResolutionProcess::fetch0({MavenRepository::apply(url)}, testing_support::fileFetch(), {});
    Resolution r =
        ResolutionProcess::apply(startOf(dir / "roots.txt")).run0(fetch, 200).unsafeRun(testing_support::mavenPool());
    ASSERT_TRUE(r.isDone());
    EXPECT_TRUE(r.conflicts().empty());
    const auto expected = readLines(dir / "expected.txt");
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(describe(r, dir), expected);
  }
}

}  // namespace
}  // namespace pelorand::maven
