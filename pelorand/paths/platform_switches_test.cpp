/*
 * Checks the decisions through the compute functions, which take made-up consoles, variables and
 * probes, and checks folder creation on a real temporary directory. The decision tests are tables
 * whose row name is printed on failure. One test calls `useJni` itself and so reads the real
 * process. The folder tests feed the code of a failed `createDirectories` into `folderFailure`,
 * the way the two are meant to be used together.
 */
#include "pelorand/paths/platform_switches.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

#include "testing/temp_dir.h"

namespace pelorand::paths {
namespace {

// The map is moved into the closure, so the lookup owns its values and may outlive the call. A key
// mapped to "" is found and returned as an empty string, which the rows with empty variables rely
// on.
Lookup envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(UseAnsiOutput, DecisionRows) {
  struct Case {
    const char* name;
    bool console;
    std::map<std::string, std::string> env;
    bool expected;
  };
  // Rows that set two variables pin the order of the rules. "progress ENABLE" also sets
  // `PELORAND_NO_TERM` and still expects true, because the progress value is read first; with "
  // true" the value is not recognised and `PELORAND_NO_TERM` decides.
  const Case cases[] = {
      {"no console beats progress=true", false, {{"PELORAND_PROGRESS", "true"}}, false},
      {"terminal, nothing set", true, {}, true},
      {"INSIDE_EMACS empty", true, {{"INSIDE_EMACS", ""}}, false},
      {"CI empty", true, {{"CI", ""}}, false},
      {"CI beats progress", true, {{"CI", "1"}, {"PELORAND_PROGRESS", "true"}}, false},
      {"progress ENABLE", true, {{"PELORAND_PROGRESS", "ENABLE"}, {"PELORAND_NO_TERM", "1"}}, true},
      {"progress 1", true, {{"PELORAND_PROGRESS", "1"}, {"PELORAND_NO_TERM", ""}}, true},
      {"progress Disable", true, {{"PELORAND_PROGRESS", "Disable"}}, false},
      {"progress 0", true, {{"PELORAND_PROGRESS", "0"}}, false},
      {"progress with leading blank falls to row 6", true, {{"PELORAND_PROGRESS", " true"}}, true},
      {"leading blank and no-term", true, {{"PELORAND_PROGRESS", " true"}, {"PELORAND_NO_TERM", "x"}}, false},
      {"no-term empty", true, {{"PELORAND_NO_TERM", ""}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Util::computeUseAnsiOutput(c.console, envOf(c.env)), c.expected) << c.name;
  }
}

TEST(UseJni, Decisions) {
  // Both fake probes count into this variable by reference; the loop sets it back to 0 so that
  // each row sees only its own calls.
  int probes = 0;
  auto ok = [&]() -> std::expected<void, std::string> {
    ++probes;
    return {};
  };
  auto failing = [&]() -> std::expected<void, std::string> {
    ++probes;
    return std::unexpected(std::string("no library"));
  };
  struct Case {
    const char* name;
    JniInputs in;
    bool use;
    int probes;
  };
  // The last number is how often the probe may run: 0 where the system name or a setting decides
  // alone. The FORCE row carries the failing probe, so its true cannot have come from probing.
  Case cases[] = {
      {"linux force", {"Linux", "force", std::nullopt, std::nullopt, ok}, false, 0},
      {"windows empty env, property FORCE", {"Windows 11", "", "FORCE", std::nullopt, failing}, true, 0},
      {"windows false", {"Windows 10", "False", std::nullopt, std::nullopt, ok}, false, 0},
      {"windows probe ok", {"Windows 10", std::nullopt, std::nullopt, std::nullopt, ok}, true, 1},
      {"windows probe fails", {"Windows 10", std::nullopt, std::nullopt, std::nullopt, failing}, false, 1},
      {"env beats property", {"windows", "false", "force", std::nullopt, ok}, false, 0},
  };
  for (auto& c : cases) {
    probes = 0;
    auto d = Util::computeUseJni(c.in);
    ASSERT_TRUE(d.has_value()) << c.name;
    EXPECT_EQ(d->use, c.use) << c.name;
    EXPECT_EQ(probes, c.probes) << c.name;
  }
  // Upper case "TRUE" shows that the property is compared without regard to case. `cause()` gives
  // the bare probe text, without the prefix that the exception's message adds.
  auto raised = Util::computeUseJni({"Windows 10", std::nullopt, std::nullopt, "TRUE", failing});
  ASSERT_FALSE(raised.has_value());
  EXPECT_EQ(raised.error().cause(), "no library");
}

// Expects an "os.name" without "windows" in it; the decision is then false before `PELORAND_JNI`
// or the probe is looked at, so the variables of the calling shell do not matter.
TEST(UseJni, FalseOnThisSystem) {
  auto use = Util::useJni();
  ASSERT_TRUE(use.has_value());
  EXPECT_FALSE(*use);
}

TEST(CreateDirectories, AcceptsFoldersAndRefusesOthers) {
  testing_support::TempDir tmp("paths-mkdir");
  namespace fs = std::filesystem;
  EXPECT_TRUE(Util::createDirectories(tmp / "a/b/c").has_value());
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
  EXPECT_TRUE(Util::createDirectories(tmp / "a/b/c").has_value());
  fs::create_symlink(tmp / "a/b", tmp / "link");
  EXPECT_TRUE(Util::createDirectories(tmp / "link").has_value());
  // The new folder is made behind the link, as "a/b/d".
  EXPECT_TRUE(Util::createDirectories(tmp / "link/d").has_value());
  tmp.write("file", "x");
  // The entry itself is a file, which must be reported as file_exists whichever code the library
  // gave.
  auto onFile = Util::createDirectories(tmp / "file");
  ASSERT_FALSE(onFile.has_value());
  EXPECT_EQ(onFile.error().code(), std::errc::file_exists);
  EXPECT_EQ(onFile.error().path1(), tmp / "file");
  // Here the file is a parent and nothing stands at "file/sub", so the code stays not_a_directory.
  auto under = Util::createDirectories(tmp / "file/sub");
  ASSERT_FALSE(under.has_value());
  EXPECT_EQ(under.error().code(), std::errc::not_a_directory);
  // The empty path names the working folder, which stands already.
  EXPECT_TRUE(Util::createDirectories("").has_value());
}

// What a failed creation tells people: the path at fault and what is wrong with it, not the
// file system's own words.
TEST(CreateDirectories, FailuresNameThePathAtFault) {
  testing_support::TempDir tmp("paths-mkdir");
  namespace fs = std::filesystem;
  tmp.write("file", "x");
  // The target "nowhere" is never created. Following the link finds nothing, so only a look at the
  // link itself can tell that the name is taken.
  fs::create_symlink(tmp / "nowhere", tmp / "dangling");
  const std::string file = (tmp / "file").string();
  struct Case {
    fs::path dir;
    std::string expected;
  };
  // "file/sub/deeper" has two missing levels below the file, so the search upwards must pass
  // "file/sub" before it can name "file".
  const std::vector<Case> cases = {
      {tmp / "file", "the cache folder " + file + " is not a folder"},
      {tmp / "file/sub/deeper", "the cache folder " + file + "/sub/deeper cannot be made: " + file + " is not a folder"},
      {tmp / "dangling", "the cache folder " + (tmp / "dangling").string() + " is not a folder"},
  };
  for (const auto& c : cases) {
    auto made = Util::createDirectories(c.dir);
    ASSERT_FALSE(made.has_value()) << c.dir;
    EXPECT_EQ(Util::folderFailure("the cache folder", c.dir, made.error().code()), c.expected);
  }
  // Any other failure keeps the system's reason beside the path.
  EXPECT_EQ(Util::folderFailure("the cache folder", tmp / "new", std::make_error_code(std::errc::no_space_on_device)),
            "cannot create the cache folder " + (tmp / "new").string() + ": No space left on device");
}

}  // namespace
}  // namespace pelorand::paths
