// Relocations fetched through the front door over two file: repositories, A before B: a stub
// onto another version of its module brings that version's files from whichever repository
// holds them, and relocations that come back to where they started fail, naming the chain.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pelorand/api/fetch.h"
#include "pelorand/api/front_door_test_support.h"
#include "pelorand/api/raised.h"
#include "pelorand/error/resolution_error.h"
#include "testing/temp_dir.h"

namespace pelorand {
namespace {

namespace fs = std::filesystem;
using testing_support::FileRepo;

// Pastes the inner elements in as they are, so they must already be valid XML. A coordinate left
// out stays that of the stub: with just the groupId a.b, a stub at a.b:lib:1 points back at
// a.b:lib:1.
std::string relocation(const std::string& inner) {
  return "<distributionManagement><relocation>" + inner + "</relocation></distributionManagement>";
}
std::string toVersion(const std::string& version) { return relocation("<version>" + version + "</version>"); }
// The version is fixed at 1 and the group is inherited, so from a.b:y:2 the name z leads to
// a.b:z:1.
std::string toModule(const std::string& name) {
  return relocation("<artifactId>" + name + "</artifactId><version>1</version>");
}

// The files fetched, relative to the test's folder, or the error's type and message.
std::string outcomeOf(const fs::path& folder, const std::vector<RepositoryPtr>& repositories,
                      const std::string& root) {
  // Anything other than a Raised escapes from here and fails the test, instead of being turned
  // into text.
  try {
    // The cache lies inside the case's own temporary folder, so nothing fetched by one case can
    // answer another.
    auto result = Fetch::apply(testing_support::cacheAt(folder / "cache"))
                      .withRepositories(repositories)
                      .withDependencies({testing_support::dep(root)})
                      .ioResult()
                      .unsafeRun(testing_support::runner());
    std::string files;
    // The first part of the relative path, a or b, shows which repository supplied the file. Fetch
    // order is kept, so the expected text pins that too.
    for (const auto& file : result.files()) files += file.lexically_relative(folder).string() + "\n";
    return files;
  } catch (const Raised& raised) {
    // A Raised holding null, or an error of another type, gives a null pointer here and falls back
    // to the what() text.
    const auto* error = dynamic_cast<const error::PelorandError*>(raised.error().get());
    return error ? error->toString() : std::string("Raised: ") + raised.what();
  }
}

TEST(RelocationFrontDoor, StubsAndCyclesOverTwoRepositories) {
  // The type name that toString() puts before the message. The case with two modules spells out
  // its own, since it ends in a different error type.
  const std::string cant = "pelorand.error.ResolutionError$CantDownloadModule: ";
  struct Case {
    const char* name;
    std::function<void(const FileRepo& a, const FileRepo& b)> publish;
    std::string root;
    // The files, one a line, or the error; "<a>" and "<b>" stand for the repositories' folders.
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"the target in the other repository",
       [](const FileRepo& a, const FileRepo& b) {
         a.publish("a.b:lib:3.x", toVersion("debian"), false);
         b.publish("a.b:lib:debian");
       },
       "a.b:lib:3.x", "b/a/b/lib/debian/lib-debian.jar\n"},
      {"the target in the stub's repository",
       [](const FileRepo& a, const FileRepo& b) {
         // Both repositories hold the target, and A is listed first, so A's jar is the one
         // expected.
         a.publish("a.b:lib:3.x", toVersion("debian"), false);
         a.publish("a.b:lib:debian");
         b.publish("a.b:lib:debian");
       },
       "a.b:lib:3.x", "a/a/b/lib/debian/lib-debian.jar\n"},
      {"a dependency's stub, its target in the other repository",
       [](const FileRepo& a, const FileRepo& b) {
         // Here the stub is reached through app. The expected list has no file for lib:3.x itself,
         // while tool arrives through the dependencies of the target's POM.
         a.publish("a.b:app:1.0", testing_support::deps({"a.b:lib:3.x"}));
         a.publish("a.b:lib:3.x", toVersion("debian"), false);
         b.publish("a.b:lib:debian", testing_support::deps({"a.b:tool:1.0"}));
         b.publish("a.b:tool:1.0");
       },
       "a.b:app:1.0", "a/a/b/app/1.0/app-1.0.jar\nb/a/b/lib/debian/lib-debian.jar\nb/a/b/tool/1.0/tool-1.0.jar\n"},
      {"the target in neither",
       [](const FileRepo& a, const FileRepo&) { a.publish("a.b:lib:3.x", toVersion("debian"), false); },
       "a.b:lib:3.x",
       cant + "Error downloading a.b:lib:3.x\n  not found: <a>/a/b/lib/debian/lib-debian.pom\n"
              "  not found: <b>/a/b/lib/debian/lib-debian.pom"},
      {"a version onto itself",
       [](const FileRepo& a, const FileRepo&) { a.publish("a.b:lib:1", relocation("<groupId>a.b</groupId>"), false); },
       "a.b:lib:1", cant + "Error downloading a.b:lib:1\n  Relocation cycle: a.b:lib:1 -> a.b:lib:1"},
      {"two versions onto each other, one in each repository",
       [](const FileRepo& a, const FileRepo& b) {
         // A loop among versions of one module is reported as a download failure of the version
         // first asked for, with the chain as its message.
         a.publish("a.b:lib:1", toVersion("2"), false);
         b.publish("a.b:lib:2", toVersion("1"), false);
       },
       "a.b:lib:1", cant + "Error downloading a.b:lib:1\n  Relocation cycle: a.b:lib:1 -> a.b:lib:2 -> a.b:lib:1"},
      {"two modules onto each other",
       [](const FileRepo& a, const FileRepo& b) {
         // A loop that crosses modules is found on the finished graph instead, so it has its own
         // error type and no "Error downloading" heading.
         a.publish("a.b:x:1", toModule("y"), false);
         b.publish("a.b:y:1", toModule("x"), false);
       },
       "a.b:x:1",
       "pelorand.error.ResolutionError$RelocationCycle: Relocation cycle: a.b:x:1 -> a.b:y:1 -> a.b:x:1"},
      {"a longer chain that ends",
       [](const FileRepo& a, const FileRepo& b) {
         // The chain is x:1, y:1, y:2, z:1. It mixes module and version changes and switches
         // repository at every step, and y appears twice without being a cycle.
         a.publish("a.b:x:1", toModule("y"), false);
         b.publish("a.b:y:1", toVersion("2"), false);
         a.publish("a.b:y:2", toModule("z"), false);
         b.publish("a.b:z:1");
       },
       "a.b:x:1", "b/a/b/z/1/z-1.jar\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    FileRepo a(dir, "a");
    FileRepo b(dir, "b");
    c.publish(a, b);
    // Some cases publish nothing in b, yet both repository roots should exist when the fetch runs.
    // A folder that publishing already made is left as it is.
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    std::string expected = c.outcome;
    for (const auto& [tag, sub] : {std::pair<std::string, std::string>{"<a>", "a"}, {"<b>", "b"}}) {
      // The search restarts from the beginning after each replacement, so it ends only as long as
      // the folder's path doesn't itself contain the tag.
      for (std::size_t at; (at = expected.find(tag)) != std::string::npos;) {
        expected.replace(at, tag.size(), (dir.path() / sub).string());
      }
    }
    // The list order gives A precedence over B, which the cases with a target in both rely on.
    EXPECT_EQ(outcomeOf(dir.path(), {a.repository(), b.repository()}, c.root), expected);
  }
}

}  // namespace
}  // namespace pelorand
