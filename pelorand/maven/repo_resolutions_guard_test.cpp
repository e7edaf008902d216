// Every jar module of the Debian Maven repository folder resolved through the Maven
// repository, the engine and the derivation, each compared with the outcome recorded in
// testdata/maven-repo-resolutions.txt: its module:version list in class-path order, its
// errors and whether it finished. The roots are split into shards that ctest runs as
// separate tests, so the whole corpus runs in parallel.
//
// Recording (after a change meant to alter outcomes, never to make a difference pass):
//   build/dev/pelorand/maven/pelorand_maven_repo_guard_tests --record pelorand/maven/testdata/maven-repo-resolutions.txt
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pelorand/maven/maven_fetch_test_support.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "testing/file_fetch.h"

namespace pelorand::maven {
namespace {

using resolution::Resolution;
using resolution::ResolutionProcess;

const char* const kRepo = "/usr/share/maven-repo";
// Both the number of test parameters and the stride through the recording: entry i belongs to
// shard i % 24, so shard 3 checks entries 3, 27, 51 and so on.
constexpr int kShards = 24;

std::string goldenPath() { return std::string(VORN_SOURCE_DIR) + "/pelorand/maven/testdata/maven-repo-resolutions.txt"; }

struct Root {
  std::string org, name, version;
  std::string text() const { return org + ":" + name + ":" + version; }
  // Compares the joined text, so the separators count too: "a.b:x:1" sorts before "a:x:1" because
  // '.' is less than ':'.
  friend bool operator<(const Root& a, const Root& b) { return a.text() < b.text(); }
};

// A jar module: a version folder holding both <name>-<version>.pom and <name>-<version>.jar.
bool isJarModule(const std::filesystem::path& versionDir, const std::string& name, const std::string& version) {
  // The error_code overloads make a missing file count as "not a jar module" instead of throwing.
  std::error_code ec;
  const std::string base = name + "-" + version;
  return std::filesystem::is_regular_file(versionDir / (base + ".pom"), ec) &&
         std::filesystem::is_regular_file(versionDir / (base + ".jar"), ec);
}

// Walks the folder tree and reads a root out of each version folder's path. A missing top folder
// gives an empty list, which record() turns into a failure.
std::vector<Root> rootsOnDisk() {
  std::vector<Root> roots;
  const std::filesystem::path top(kRepo);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows symbolic links though the walk does not descend through them, so a
    // linked version folder can still count as a root.
    if (!it->is_directory(ec)) continue;
    const std::filesystem::path dir = it->path();
    const std::filesystem::path rel = dir.lexically_relative(top);
    std::vector<std::string> parts;
    for (const auto& p : rel) parts.push_back(p.string());
    // The last two parts are name and version, and at least one more is needed for the
    // organization.
    if (parts.size() < 3) continue;
    const std::string& version = parts.back();
    const std::string& name = parts[parts.size() - 2];
    if (!isJarModule(dir, name, version)) continue;
    std::string org;
    // For org/apache/ant/ant/1.10 there are five parts, so i runs from 0 to 2 and org becomes
    // "org.apache.ant". Writing i + 2 on the left avoids unsigned subtraction.
    for (std::size_t i = 0; i + 2 < parts.size(); ++i) org += (i ? "." : "") + parts[i];
    roots.push_back({org, name, version});
  }
  // Directory iteration order is unspecified; sorting keeps the recorded file in a stable order.
  std::sort(roots.begin(), roots.end());
  return roots;
}

core::Dependency dependencyOf(const Root& r) {
  return core::Dependency::apply(core::Module::apply(core::Organization(r.org), core::ModuleName(r.name)),
                                 version::VersionConstraint::apply(r.version),
                                 core::VariantSelector::ConfigurationBased(core::Configuration("")),
                                 core::MinimizedExclusions::zero(), core::Publication::empty(), false, true);
}

// The outcome of one root as text: each module:version once, where it first comes on the
// class path, then the errors (sorted), the conflicts (sorted) and whether it finished.
std::string outcome(const std::shared_ptr<const MavenRepository>& repo, const Root& root) {
  std::string text;
  try {
    auto fetch = ResolutionProcess::fetch0({repo}, testing_support::fileFetch(), {});
    Resolution r = ResolutionProcess::apply(Resolution().withRootDependencies({dependencyOf(root)}))
                       .run0(fetch, 200)
                       .unsafeRun(testsupport::pool());
    std::set<std::string> seen;
    for (const auto& d : r.orderedDependencies()) {
      std::string line = d.module().repr() + ":" + d.versionConstraint().asString();
      // insert().second is true only for a line not seen before, so A, B, A is written as A, B and
      // class-path order is kept.
      if (seen.insert(line).second) text += "  " + line + "\n";
    }
    std::vector<std::string> notes;
    for (const auto& [key, errors] : r.errors0()) {
      std::string line = "  ! error " + key.first.repr() + ":" + key.second.asString() + ":";
      for (const auto& e : errors) line += " " + e;
      notes.push_back(line + "\n");
    }
    for (const auto& c : r.conflicts()) notes.push_back("  ! conflict " + c.toString() + "\n");
    // Makes the text independent of the order in which errors and conflicts are iterated. Both
    // kinds are sorted together, so "! conflict" lines come before "! error" lines.
    std::sort(notes.begin(), notes.end());
    for (const auto& n : notes) text += n;
    if (!r.isDone()) text += "  ! not done\n";
  } catch (const std::exception& e) {
    // A throwing resolution is an outcome like the others, appended to whatever text was already
    // built. Catching it here also matters for record(), where an exception leaving a worker
    // thread would terminate the process.
    text += std::string("  ! exception ") + e.what() + "\n";
  }
  return text;
}

// Root text -> recorded outcome, in file order.
std::vector<std::pair<std::string, std::string>> readGolden() {
  // A file that cannot be opened yields no lines and so an empty result, which the test asserts
  // against.
  std::ifstream in(goldenPath());
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string line; std::getline(in, line);) {
    // Lines that fit neither branch, such as the '#' header, are skipped. The 5 is the length of
    // "root ".
    if (line.starts_with("root ")) {
      out.emplace_back(line.substr(5), "");
    } else if (line.starts_with("  ") && !out.empty()) {
      // getline drops the newline; putting it back makes the text comparable byte for byte with
      // what outcome() returns.
      out.back().second += line + "\n";
    }
  }
  return out;
}

std::optional<Root> parseRoot(const std::string& text) {
  auto a = text.find(':');
  auto b = text.find(':', a == std::string::npos ? a : a + 1);
  if (a == std::string::npos || b == std::string::npos) return std::nullopt;
  // In "org.x:lib:1.2" the colons are at 5 and 9, giving "org.x", "lib" and "1.2". A further colon
  // would stay in the version.
  return Root{text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)};
}

// Reverses the path reading in rootsOnDisk(): only the organization's dots become folders, since
// name and version are single folder names.
std::filesystem::path versionDir(const Root& r) {
  std::string org = r.org;
  std::replace(org.begin(), org.end(), '.', '/');
  return std::filesystem::path(kRepo) / org / r.name / r.version;
}

class RepoResolutions : public ::testing::TestWithParam<int> {};

TEST_P(RepoResolutions, MatchTheRecordedOutcomes) {
  if (!std::filesystem::is_directory(kRepo)) GTEST_SKIP() << "no " << kRepo;
  const auto golden = readGolden();
  ASSERT_FALSE(golden.empty()) << "nothing recorded in " << goldenPath();
  auto repo = MavenRepository::apply(std::string("file://") + kRepo);
  // Tells a shard that compared something from one whose modules are all absent, which is reported
  // as skipped instead of passed.
  int checked = 0;
  for (std::size_t i = GetParam(); i < golden.size(); i += kShards) {
    const auto& [rootText, recorded] = golden[i];
    std::optional<Root> root = parseRoot(rootText);
    ASSERT_TRUE(root) << "bad root line in " << goldenPath() << ": " << rootText;
    // A machine without one of the packages that provided a recorded module.
    if (!isJarModule(versionDir(*root), root->name, root->version)) continue;
    // EXPECT rather than ASSERT, so one run reports every differing root of the shard.
    EXPECT_EQ(outcome(repo, *root), recorded) << "root " << rootText;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "none of this shard's recorded modules is under " << kRepo;
}

INSTANTIATE_TEST_SUITE_P(Shard, RepoResolutions, ::testing::Range(0, kShards));

// Has its own suite name because gtest requires all tests of a suite to share one fixture class,
// and RepoResolutions has its own.
TEST(RepoResolutionsRecord, CoversTheRepositoryFolder) {
  if (!std::filesystem::is_directory(kRepo)) GTEST_SKIP() << "no " << kRepo;
  std::set<std::string> recorded;
  for (const auto& [root, text] : readGolden()) recorded.insert(root);
  std::vector<std::string> unrecorded;
  for (const auto& r : rootsOnDisk())
    if (!recorded.contains(r.text())) unrecorded.push_back(r.text());
  // Modules of packages installed after recording cannot be checked; they are not a fault
  // of the resolver, so they are named rather than failed on.
  if (!unrecorded.empty()) {
    std::string names;
    for (const auto& u : unrecorded) names += " " + u;
    GTEST_SKIP() << unrecorded.size() << " modules under " << kRepo << " have no recorded outcome:" << names;
  }
  // Reached only when nothing is unrecorded, as GTEST_SKIP returns; it fails if folder and
  // recording are both empty.
  EXPECT_GT(recorded.size(), 0u);
}

int record(const std::string& path) {
  const std::vector<Root> roots = rootsOnDisk();
  // Checked before anything is written, so an empty folder cannot replace an existing recording.
  if (roots.empty()) {
    std::cerr << "no jar modules under " << kRepo << "\n";
    return 1;
  }
  auto repo = MavenRepository::apply(std::string("file://") + kRepo);
  // Sized before the threads start: each worker writes only the slots it draws, so no lock is
  // needed and results stay in root order.
  std::vector<std::string> outcomes(roots.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&] {
      // fetch_add hands out each index once; a worker stops when it draws one past the end.
      for (std::size_t i; (i = next.fetch_add(1)) < roots.size();) outcomes[i] = outcome(repo, roots[i]);
    });
  }
  for (auto& t : workers) t.join();
  std::ofstream out(path + ".tmp");
  out << "# Every jar module of " << kRepo << " (a version folder with <name>-<version>.pom and .jar),\n"
      << "# resolved: each module:version once in class-path order, then '!' lines for errors,\n"
      << "# conflicts and an unfinished resolution. Written by pelorand_maven_repo_guard_tests --record.\n";
  for (std::size_t i = 0; i < roots.size(); ++i) out << "root " << roots[i].text() << "\n" << outcomes[i];
  out.close();
  // Tested after close() so that a failed final flush is noticed too. The old recording is
  // replaced only by the rename below, once the new one is completely written.
  if (!out) {
    std::cerr << "cannot write " << path << ".tmp\n";
    return 1;
  }
  std::filesystem::rename(path + ".tmp", path);
  std::cout << "recorded " << roots.size() << " modules into " << path << "\n";
  return 0;
}

}  // namespace
}  // namespace pelorand::maven

int main(int argc, char** argv) {
  // Handled before gtest sees the arguments, so recording runs no tests and its result becomes the
  // exit code.
  if (argc == 3 && std::strcmp(argv[1], "--record") == 0) return pelorand::maven::record(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
