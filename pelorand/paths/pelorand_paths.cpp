/*
 * Works out the per-user cache, configuration and data folders and applies the overrides passed
 * in. processInputs gathers the system name, home, environment and known-folder lookup;
 * directoriesFor turns those inputs into an AppFolders without reading the process itself. Two
 * process-wide lazy cells keep the application folders and the default configuration folders, and
 * filling the second may fill the first. Calls with an override bypass both cells. Settings that
 * affect the defaults must therefore be in place before the first default lookup.
 */
#include "pelorand/paths/pelorand_paths.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/paths/windows_native.h"
#include "pelorand/util/props/env_entry.h"
#include "pelorand/util/props/system_properties.h"
#include "pelorand/util/text/ascii.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::paths {
namespace fs = std::filesystem;
namespace {

// The name is copied because getenv needs a terminated string, which a string_view does not
// promise. A variable set to nothing comes back as "", not as nullopt, so callers decide what
// empty means.
std::optional<std::string> processEnv(std::string_view name) {
  if (const char* v = std::getenv(std::string(name).c_str()); v != nullptr) return std::string(v);
  return std::nullopt;
}

// Resolves against the working folder and removes "." and ".." by text alone, without following
// symbolic links. With "/w" as working folder, "conf/../x" becomes "/w/x".
fs::path absoluteNormal(const fs::path& p) {
  std::error_code ec;
  // An empty path names the working folder.
  fs::path abs = p.empty() ? fs::current_path(ec) : fs::absolute(p, ec);
  // If the working folder can't be determined, the path is normalized as given and may stay
  // relative.
  if (ec) abs = p;
  fs::path normal = abs.lexically_normal();
  // "/a/b/" and "/a/b" name one folder; keep the form without the separator.
  if (normal.has_parent_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

// Shapes the folder name to the system's habit: "My App" becomes "myapp" on Linux and "My-App" on
// macOS, and stays as it is elsewhere.
std::string appName(std::string_view name, OperatingSystem os) {
  std::string out;
  for (char c : name) {
    const bool space = util::ascii::isWhitespace(c);
    switch (os) {
      case OperatingSystem::Linux:
        if (!space) out += util::ascii::toLower(c);
        break;
      case OperatingSystem::MacOs: out += space ? '-' : c; break;
      default: out += c;
    }
  }
  return out;
}

// Strips all trailing separators from a, so "/d/" and "myapp" give "/d/myapp". When a is empty or
// only separators, the result starts with one separator.
std::string join(std::string_view a, std::string_view b, char sep) {
  std::string out(a);
  while (!out.empty() && out.back() == sep) out.pop_back();
  out += sep;
  out += b;
  return out;
}

// All callers share one cell, built on the first call; C++ guarantees that a local static is
// initialized once even when threads race.
const util::Lazy<AppFolders>& appFoldersCell() {
  static const os::NeverDestroyed<util::Lazy<AppFolders>> cell;
  return *cell;
}
const util::Lazy<std::vector<fs::path>>& configCell() {
  static const os::NeverDestroyed<util::Lazy<std::vector<fs::path>>> cell;
  return *cell;
}

}  // namespace

PlatformInputs PelorandPaths::processInputs() {
  PlatformInputs in;
  const std::string osName = util::SystemProperties::get("os.name").value_or("");
  const std::string lower = util::ascii::toLower(osName);
  in.osName = osName;
  // Matches parts of the lowercased name, so "Mac OS X" and "Windows 11" are both recognized
  // whatever the version or letter case.
  if (lower.find("linux") != std::string::npos) in.os = OperatingSystem::Linux;
  else if (lower.find("mac") != std::string::npos || lower.find("darwin") != std::string::npos) in.os = OperatingSystem::MacOs;
  else if (lower.find("windows") != std::string::npos) in.os = OperatingSystem::Windows;
  else in.os = OperatingSystem::Other;
  in.home = util::SystemProperties::get("user.home").value_or("");
  in.env = processEnv;
  // Runs only when directoriesFor handles Windows, so building the inputs on other systems does
  // not ask about JNI.
  in.knownFolder = [](std::string_view id) -> std::expected<std::string, std::string> {
    auto jni = Util::useJni();
    // A useJni result without a value counts as JNI being unavailable.
    const bool native = useNativeKnownFolders(util::SystemProperties::get("pelorand.windows.disable-ffm"), jni && *jni);
    if (!native) return std::unexpected(std::string("known folders through PowerShell are not available on this system"));
    auto path = WindowsKnownFolders::knownFolderPath(std::string(id));
    if (!path) return std::unexpected(path.error().message());
    return *path;
  };
  return in;
}

// Both conditions must hold: the property equals "true" in any letter case, and JNI is usable. An
// unset property is read as "" and gives false.
bool PelorandPaths::useNativeKnownFolders(const std::optional<std::string>& disableFfmProp, bool useJni) {
  return util::ascii::toLower(disableFfmProp.value_or("")) == "true" && useJni;
}

std::expected<AppFolders, FolderError> PelorandPaths::directoriesFor(std::string_view name, const PlatformInputs& in) {
  const std::string app = appName(name, in.os);
  switch (in.os) {
    case OperatingSystem::Linux: {
      // A non-empty variable replaces both home and the fallback, and is used as it stands:
      // "rel/cache" gives the relative "rel/cache/myapp". An empty variable, or no env function at
      // all, leads to the fallback under home.
      auto xdg = [&](std::string_view var, std::string_view fallback) {
        auto v = in.env ? in.env(var) : std::nullopt;
        if (v && !v->empty()) return join(*v, app, '/');
        return join(join(in.home, fallback, '/'), app, '/');
      };
      AppFolders f;
      f.cacheDir = xdg("XDG_CACHE_HOME", ".cache");
      f.configDir = xdg("XDG_CONFIG_HOME", ".config");
      // Keeping these two strings equal makes computeConfigDirectories list the folder once.
      f.preferenceDir = f.configDir;
      f.dataLocalDir = xdg("XDG_DATA_HOME", ".local/share");
      return f;
    }
    case OperatingSystem::MacOs: {
      AppFolders f;
      f.cacheDir = join(join(in.home, "Library/Caches", '/'), app, '/');
      f.configDir = join(join(in.home, "Library/Application Support", '/'), app, '/');
      f.preferenceDir = join(join(in.home, "Library/Preferences", '/'), app, '/');
      f.dataLocalDir = f.configDir;
      return f;
    }
    case OperatingSystem::Windows: {
      // An empty std::function would throw when called, so it is turned into an ordinary error
      // first.
      if (!in.knownFolder) return std::unexpected(FolderError{"no known-folder lookup"});
      auto roaming = in.knownFolder(roamingAppDataId);
      if (!roaming) return std::unexpected(FolderError{"Cannot find the roaming application data folder: " + roaming.error()});
      auto local = in.knownFolder(localAppDataId);
      if (!local) return std::unexpected(FolderError{"Cannot find the local application data folder: " + local.error()});
      AppFolders f;
      // Cache and data share the local application folder, and the "cache" and "data" subfolders
      // keep them apart. Configuration goes under the roaming folder instead.
      f.cacheDir = join(join(*local, app, '\\'), "cache", '\\');
      f.configDir = join(join(*roaming, app, '\\'), "config", '\\');
      f.preferenceDir = f.configDir;
      f.dataLocalDir = join(join(*local, app, '\\'), "data", '\\');
      return f;
    }
    case OperatingSystem::Other: break;
  }
  return std::unexpected(FolderError{"No per-user folder convention known for the operating system " + in.osName});
}

// Reads the process settings afresh on each call and keeps nothing; pelorandDirectories adds the
// caching.
std::expected<AppFolders, FolderError> PelorandPaths::directoriesInstance(std::string_view name) {
  return directoriesFor(name, processInputs());
}

std::expected<AppFolders, FolderError> PelorandPaths::pelorandDirectories() {
  // A failure is not kept: the next call looks again.
  return appFoldersCell().tryGet([] { return directoriesInstance("Pelorand"); });
}

std::expected<std::string, FolderError> PelorandPaths::computeCacheDirectoryFrom(const std::optional<std::string>& fromEnv,
                                                                                const std::optional<std::string>& fromProps,
                                                                                std::string_view cacheDirName) {
  // An override is returned unchanged, even when empty: cacheDirName is not appended and no folder
  // is created.
  if (fromEnv) return *fromEnv;
  if (fromProps) return *fromProps;
  auto folders = pelorandDirectories();
  if (!folders) return std::unexpected(folders.error());
  const fs::path folder = fs::path(folders->cacheDir) / cacheDirName;
  // The default folder is created before its path is returned, so success means it was there at
  // that moment. Creation can fail, for instance when a plain file has that name.
  if (auto made = Util::createDirectories(folder); !made) {
    return std::unexpected(FolderError{Util::folderFailure("the cache folder", folder, made.error().code())});
  }
  return absoluteNormal(folder).string();
}

std::vector<fs::path> PelorandPaths::computeConfigDirectories(const std::optional<std::string>& fromEnv,
                                                              const std::optional<std::string>& fromProps,
                                                              const AppFolders& folders) {
  // The environment value wins even when empty, and absoluteNormal then turns "" into the working
  // folder.
  const auto& value = fromEnv ? fromEnv : fromProps;
  if (value) return {absoluteNormal(*value)};
  if (folders.configDir == folders.preferenceDir) return {absoluteNormal(folders.configDir)};
  return {absoluteNormal(folders.configDir), absoluteNormal(folders.preferenceDir)};
}

std::expected<std::vector<fs::path>, FolderError> PelorandPaths::computeConfigDirectories(
    const std::optional<std::string>& fromEnv, const std::optional<std::string>& fromProps) {
  // With an override the folders are not looked up, so this also succeeds on a system without a
  // known convention. The empty AppFolders is never read.
  if (fromEnv || fromProps) return computeConfigDirectories(fromEnv, fromProps, AppFolders{});
  auto folders = pelorandDirectories();
  if (!folders) return std::unexpected(folders.error());
  return computeConfigDirectories(fromEnv, fromProps, *folders);
}

std::expected<std::vector<fs::path>, FolderError> PelorandPaths::computeConfigDirectories() {
  // nonEmptyPath makes an empty setting count as unset here, while the overload taking explicit
  // values reads "" as the working folder.
  return computeConfigDirectories(util::nonEmptyPath(processEnv("PELORAND_CONFIG_DIR")),
                                  util::nonEmptyPath(util::SystemProperties::get("pelorand.config-dir")));
}

std::expected<std::vector<fs::path>, FolderError> PelorandPaths::configDirectoriesPaths() {
  // The computation may call pelorandDirectories, which uses its own cell, so the nested lookup
  // does not re-enter this one.
  return configCell().tryGet([] { return computeConfigDirectories(); });
}

std::expected<std::vector<fs::path>, FolderError> PelorandPaths::configDirectoriesPaths(
    const std::optional<std::string>& fromEnv, const std::optional<std::string>& fromProps) {
  // Only a call without overrides may use the cached list; otherwise one caller's override would
  // be handed to later callers.
  if (!fromEnv && !fromProps) return configDirectoriesPaths();
  return computeConfigDirectories(fromEnv, fromProps);
}

std::expected<std::vector<fs::path>, FolderError> PelorandPaths::configDirectories(
    const std::optional<std::string>& fromEnv, const std::optional<std::string>& fromProps) {
  return configDirectoriesPaths(fromEnv, fromProps);
}

std::expected<fs::path, FolderError> PelorandPaths::brondelConfigFile(const std::optional<std::string>& fromEnv,
                                                                     const std::optional<std::string>& fromProps) {
  if (fromEnv && !fromEnv->empty()) return fs::path(*fromEnv);
  if (fromProps && !fromProps->empty()) return fs::path(*fromProps);
  // The cell holds the folders of another application name, so these are looked up on each call.
  // On Linux the default ends in ".local/share/brondel/secrets/config.json" under home, unless
  // XDG_DATA_HOME is set. Nothing checks that the file exists.
  auto folders = directoriesInstance("Brondel");
  if (!folders) return std::unexpected(folders.error());
  return fs::path(folders->dataLocalDir) / "secrets" / "config.json";
}

}  // namespace pelorand::paths
