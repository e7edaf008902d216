/*
 * Checks the folder rules at two levels. The first tests pass made-up inputs or explicit
 * overrides, so they need no particular system and leave the cached defaults alone. The
 * PelorandDirectoriesDefaults tests use the real process settings and the once-per-process cells,
 * and so start with runInFreshProcess and make their settings before the first lookup. Those that
 * write to disk do so under a temporary home.
 */
#include "pelorand/paths/pelorand_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "pelorand/util/props/system_properties.h"
#include "testing/fresh_process.h"
#include "testing/temp_dir.h"

namespace pelorand::paths {
namespace {
namespace fs = std::filesystem;

// The returned function owns the map, so it stays valid after this call. A name that is absent
// gives nullopt, while one mapped to "" gives an empty string, which lets cases tell unset from
// empty.
Lookup envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DirectoriesFor, FolderTable) {
  // Any identifier other than the roaming one gets the Local path, so swapping the two lookups
  // would show up in the expected folders.
  auto known = [](std::string_view id) -> std::expected<std::string, std::string> {
    if (id == PelorandPaths::roamingAppDataId) return "C:\\Users\\u\\AppData\\Roaming";
    return "C:\\Users\\u\\AppData\\Local";
  };
  struct Case {
    const char* name;
    PlatformInputs in;
    std::string app;
    AppFolders expected;
  };
  // Cases for Linux and macOS pass no known-folder lookup because only the Windows branch calls
  // it. The macOS case sets XDG_CACHE_HOME to show that it is ignored there.
  const Case cases[] = {
      {"linux defaults",
       {OperatingSystem::Linux, "Linux", "/home/u", envOf({}), nullptr},
       "Pelorand",
       {"/home/u/.cache/pelorand", "/home/u/.config/pelorand", "/home/u/.config/pelorand", "/home/u/.local/share/pelorand"}},
      {"linux xdg, empty ones unset",
       {OperatingSystem::Linux, "Linux", "/home/u",
        envOf({{"XDG_CACHE_HOME", "rel/cache"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "/d/"}}), nullptr},
       "My App",
       {"rel/cache/myapp", "/home/u/.config/myapp", "/home/u/.config/myapp", "/d/myapp"}},
      {"macos",
       {OperatingSystem::MacOs, "Mac OS X", "/Users/u", envOf({{"XDG_CACHE_HOME", "/x"}}), nullptr},
       "My App",
       {"/Users/u/Library/Caches/My-App", "/Users/u/Library/Application Support/My-App",
        "/Users/u/Library/Preferences/My-App", "/Users/u/Library/Application Support/My-App"}},
      {"windows",
       {OperatingSystem::Windows, "Windows 11", "C:\\Users\\u", envOf({}), known},
       "Pelorand",
       {"C:\\Users\\u\\AppData\\Local\\Pelorand\\cache", "C:\\Users\\u\\AppData\\Roaming\\Pelorand\\config",
        "C:\\Users\\u\\AppData\\Roaming\\Pelorand\\config", "C:\\Users\\u\\AppData\\Local\\Pelorand\\data"}},
  };
  for (const auto& c : cases) {
    auto got = PelorandPaths::directoriesFor(c.app, c.in);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
  // A system without a convention must fail, and the message must carry the name it was given.
  auto other = PelorandPaths::directoriesFor("Pelorand", {OperatingSystem::Other, "Plan 9", "/", envOf({}), nullptr});
  ASSERT_FALSE(other.has_value());
  EXPECT_NE(other.error().message().find("Plan 9"), std::string::npos);
}

TEST(ConfigDirectories, FromValuesAndFolders) {
  // Relative overrides are resolved against the working folder, so the expected paths are built
  // from it.
  const std::string cwd = fs::current_path().string();
  const AppFolders linux{"/h/.cache/p", "/h/.config/p", "/h/.config/p", "/h/.local/share/p"};
  const AppFolders mac{"/c", "/u/Library/Application Support/p", "/u/Library/Preferences/p", "/d"};
  using Paths = std::vector<fs::path>;
  EXPECT_EQ(PelorandPaths::computeConfigDirectories(std::nullopt, std::nullopt, linux), Paths{"/h/.config/p"});
  // The two macOS folders differ, so both are listed, with the configuration folder first.
  EXPECT_EQ(PelorandPaths::computeConfigDirectories(std::nullopt, std::nullopt, mac),
            (Paths{"/u/Library/Application Support/p", "/u/Library/Preferences/p"}));
  EXPECT_EQ(PelorandPaths::computeConfigDirectories("conf/../x", "/p", linux), Paths{fs::path(cwd) / "x"});
  // An empty override is still an override: it means the working folder and hides "/p".
  EXPECT_EQ(PelorandPaths::computeConfigDirectories("", "/p", linux), Paths{fs::path(cwd)});
  EXPECT_EQ(PelorandPaths::computeConfigDirectories(std::nullopt, "/p/q/", linux), Paths{"/p/q"});
}

// If the first override were stored, the second call would return "/one" as well.
TEST(ConfigDirectories, OverridesAreNotCached) {
  auto a = PelorandPaths::configDirectories("/one", std::nullopt);
  auto b = PelorandPaths::configDirectories("/two", std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->front(), "/one");
  EXPECT_EQ(b->front(), "/two");
}

TEST(CacheDirectory, OverridesAreUsedUnchanged) {
  EXPECT_EQ(PelorandPaths::computeCacheDirectoryFrom("", "/p", "v1").value(), "");
  EXPECT_EQ(PelorandPaths::computeCacheDirectoryFrom("rel/c", "/p", "v1").value(), "rel/c");
  EXPECT_EQ(PelorandPaths::computeCacheDirectoryFrom(std::nullopt, "/p", "v1").value(), "/p");
  // Using a relative override must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists("rel/c"));
}

TEST(BrondelConfigFile, EmptyValuesAreSkipped) {
  EXPECT_EQ(PelorandPaths::brondelConfigFile("/e.json", "/p.json").value(), "/e.json");
  EXPECT_EQ(PelorandPaths::brondelConfigFile("", "/p.json").value(), "/p.json");
  // The path is returned as given, still relative, with no check that the file exists.
  EXPECT_EQ(PelorandPaths::brondelConfigFile("rel.json", std::nullopt).value(), "rel.json");
}

// Letter case is ignored, but "yes" does not count as true, and the property alone is not enough
// without JNI.
TEST(KnownFolderChoice, NativeOnlyWhenAskedAndAvailable) {
  EXPECT_TRUE(PelorandPaths::useNativeKnownFolders("TRUE", true));
  EXPECT_FALSE(PelorandPaths::useNativeKnownFolders("true", false));
  EXPECT_FALSE(PelorandPaths::useNativeKnownFolders(std::nullopt, true));
  EXPECT_FALSE(PelorandPaths::useNativeKnownFolders("yes", true));
}

// The process-wide defaults are computed once, so each case runs in a fresh process of its own.
TEST(PelorandDirectoriesDefaults, LinuxHomeFolders) {
  // The steps below change the environment and user.home and fill the cells, which would leak into
  // other tests in a shared process. They run only where this call returns false.
  if (testing_support::runInFreshProcess()) return;
  testing_support::TempDir home("paths-home");
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("PELORAND_CONFIG_DIR");
  // Has to come before the first default lookup, because the folders found then are kept for the
  // rest of the process.
  util::SystemProperties::set("user.home", home.path().string());
  util::SystemProperties::remove("pelorand.config-dir");
  auto cache = PelorandPaths::computeCacheDirectoryFrom(std::nullopt, std::nullopt, "v1");
  ASSERT_TRUE(cache.has_value());
  EXPECT_EQ(*cache, (home / ".cache/pelorand/v1").string());
  // Unlike with an override, the default cache folder is created by the call.
  EXPECT_TRUE(fs::is_directory(*cache));
  auto dirs = PelorandPaths::configDirectoriesPaths();
  ASSERT_TRUE(dirs.has_value());
  EXPECT_EQ(*dirs, std::vector<fs::path>{home / ".config/pelorand"});
  // Changes the caller's copy; the next line shows that the cached list still has its single
  // entry.
  dirs->push_back("/changed");
  EXPECT_EQ(PelorandPaths::configDirectoriesPaths()->size(), 1u);
  // Computed once: a later change of the variable has no effect.
  ::setenv("PELORAND_CONFIG_DIR", "/elsewhere", 1);
  EXPECT_EQ(*PelorandPaths::configDirectoriesPaths(), std::vector<fs::path>{home / ".config/pelorand"});
  // The empty property is skipped, so the default under home is used, with the name lowercased to
  // "brondel".
  auto brondel = PelorandPaths::brondelConfigFile(std::nullopt, "");
  ASSERT_TRUE(brondel.has_value());
  EXPECT_EQ(*brondel, home / ".local/share/brondel/secrets/config.json");
}

// The process's own configuration folders: an empty variable or property counts as unset.
TEST(PelorandDirectoriesDefaults, EmptyConfigDirSettingsLeaveTheDefault) {
  if (testing_support::runInFreshProcess()) return;
  testing_support::TempDir home("paths-home");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("PELORAND_CONFIG_DIR", "", 1);
  util::SystemProperties::set("user.home", home.path().string());
  // With the variable empty too, treating "" as a real value would give the working folder instead
  // of the one under home.
  util::SystemProperties::set("pelorand.config-dir", "");
  EXPECT_EQ(PelorandPaths::configDirectoriesPaths().value(), std::vector<fs::path>{home / ".config/pelorand"});
}

TEST(PelorandDirectoriesDefaults, FileInPlaceOfCacheFolder) {
  if (testing_support::runInFreshProcess()) return;
  testing_support::TempDir home("paths-home");
  // Puts a plain file where the cache folder should go, so creating the folder fails. The error
  // must name the path concerned, and "v1" is the part looked for.
  home.write(".cache/pelorand/v1", "not a folder");
  ::unsetenv("XDG_CACHE_HOME");
  util::SystemProperties::set("user.home", home.path().string());
  auto cache = PelorandPaths::computeCacheDirectoryFrom(std::nullopt, std::nullopt, "v1");
  ASSERT_FALSE(cache.has_value());
  EXPECT_NE(cache.error().message().find("v1"), std::string::npos) << cache.error().message();
}

TEST(PelorandDirectoriesDefaults, RacingFirstCallsShareOneRecord) {
  if (testing_support::runInFreshProcess()) return;
  std::vector<std::thread> threads;
  std::vector<AppFolders> seen(8);
  // Each thread writes its own element of a vector sized beforehand, so no lock is needed. The
  // results are read only after all threads have been joined.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = PelorandPaths::pelorandDirectories().value(); });
  for (auto& t : threads) t.join();
  // Compares the folders by value, so it shows that the racing calls agree on the result.
  for (const auto& s : seen) EXPECT_EQ(s, seen.front());
}

}  // namespace
}  // namespace pelorand::paths
