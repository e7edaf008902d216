// Every hand-written module file under testdata/gradle, decoded and converted under its own
// component, against the project text beside it (`name.expected`).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pelorand/maven/gradle_module.h"
#include "testing/temp_dir.h"

namespace pelorand::maven {
namespace {

namespace fs = std::filesystem;

using testing_support::readFile;

// A selector without attributes is printed with the word configuration in front, so the two kinds
// can't be confused in the expected text.
std::string selectorText(const core::Dependency& d) {
  const auto* s = d.variantSelector().attributesBased();
  return s ? s->repr() : "configuration " + d.variantSelector().repr();
}

// Shared by dependencies and constraints; `kind` is the first word of each line and tells them
// apart.
void dependencyLines(std::string& out, const char* kind, const core::Project::Dependencies& list) {
  for (const auto& [variant, d] : list) {
    out += kind;
    // The quotes keep an empty version constraint visible in the line.
    out += ' ' + variant.attributes()->variantName() + ' ' + d.module().repr() + " \"" +
           d.versionConstraint().asString() + "\" " + selectorText(d);
    if (d.endorseStrictVersions()) out += " endorseStrictVersions";
    out += '\n';
  }
}

// One line per fact the resolution relies on.
std::string render(const core::Project& p) {
  std::string out = "project " + p.module().repr() + ' ' + p.version0().repr() +
                    (p.relocated() ? " relocated" : "") + '\n';
  out += "configurations";
  // A plus sign marks a configuration that extends others; which ones is not printed.
  for (const auto& [c, extends] : p.configurations()) out += ' ' + c.value() + (extends.empty() ? "" : "+");
  out += '\n';
  dependencyLines(out, "dependency", p.dependencies0());
  dependencyLines(out, "constraint", p.dependencyManagement0());
  for (const auto& [v, attributes] : p.variants()) {
    out += "variant " + v.variantName();
    for (const auto& [k, value] : attributes) out += ' ' + k + '=' + value;
    out += '\n';
  }
  for (const auto& [v, files] : p.variantPublications()) {
    for (const auto& f : files) out += "file " + v.attributes()->variantName() + ' ' + f.name() + ' ' + f.url() + '\n';
  }
  return out;
}

// Decode errors and exceptions from the conversion both become an "error" line, so a fixture can
// expect a failure just as it expects a project.
std::string outcome(const std::string& text) {
  auto decoded = GradleModule::codec().decode(text);
  if (!decoded) return "error " + decoded.error().message() + '\n';
  try {
    return render(decoded->project(std::nullopt));
  } catch (const std::exception& e) {
    return std::string("error ") + e.what() + '\n';
  }
}

TEST(GradleModuleFixtures, EachFileGivesTheProjectBesideIt) {
  const fs::path folder = fs::path(VORN_SOURCE_DIR) / "pelorand/maven/testdata/gradle";
  // Setting the variable to any value rewrites the expected files from the current output.
  const bool write = std::getenv("PELORAND_WRITE_EXPECTED") != nullptr;
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".module") continue;
    ++seen;
    // Works on a copy, since replace_extension changes the path in place.
    const fs::path expectedPath = fs::path(entry.path()).replace_extension(".expected");
    const std::string got = outcome(readFile(entry.path()));
    // The temporary stream closes at the end of this statement, so the comparison below reads the
    // finished file and passes in write mode.
    if (write) std::ofstream(expectedPath, std::ios::binary) << got;
    ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath;
    EXPECT_EQ(got, readFile(expectedPath)) << entry.path();
  }
  // Without this, an empty folder would pass with nothing compared.
  EXPECT_GT(seen, 0) << "no module files under " << folder;
}

}  // namespace
}  // namespace pelorand::maven
