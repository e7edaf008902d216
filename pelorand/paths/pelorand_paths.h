// The per-user folders of the cache and its settings: the default cache and archive roots,
// the configuration folders and the configuration-store file, each with the overrides that
// the settings pass in. Without an override the folders follow the system's conventions
// (on Linux the XDG base-directory rules).
//
//   auto root = PelorandPaths::computeCacheDirectoryFrom(env, prop, "v1");
//   auto dirs = PelorandPaths::configDirectories(std::nullopt, std::nullopt);
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/paths/platform_switches.h"

namespace pelorand::paths {

struct AppFolders {
  std::string cacheDir;
  std::string configDir;
  std::string preferenceDir;
  std::string dataLocalDir;
  friend bool operator==(const AppFolders&, const AppFolders&) = default;
};

enum class OperatingSystem { Linux, MacOs, Windows, Other };

// What the platform lookup reads; the real process fills it from itself.
struct PlatformInputs {
  OperatingSystem os = OperatingSystem::Linux;
  std::string osName;     // for the error of a system without a convention
  std::string home;
  Lookup env;             // XDG_CACHE_HOME and the like
  // Windows: the path of a known folder by its identifier in braces.
  std::function<std::expected<std::string, std::string>(std::string_view)> knownFolder;
};

// The failure of a folder computation.
struct FolderError {
  std::string text;
  const std::string& message() const { return text; }
};

class PelorandPaths {
 public:
  static constexpr std::string_view roamingAppDataId = "{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}";
  static constexpr std::string_view localAppDataId = "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}";

  [[nodiscard]] static std::expected<std::string, FolderError> computeCacheDirectoryFrom(
      const std::optional<std::string>& fromEnv, const std::optional<std::string>& fromProps,
      std::string_view cacheDirName);

  [[nodiscard]] static std::expected<std::vector<std::filesystem::path>, FolderError> configDirectories(
      const std::optional<std::string>& fromEnv, const std::optional<std::string>& fromProps);
  [[nodiscard]] static std::expected<std::vector<std::filesystem::path>, FolderError> configDirectoriesPaths(
      const std::optional<std::string>& fromEnv, const std::optional<std::string>& fromProps);
  // Computed once per process from PELORAND_CONFIG_DIR and "pelorand.config-dir"; a copy.
  [[nodiscard]] static std::expected<std::vector<std::filesystem::path>, FolderError> configDirectoriesPaths();
  [[nodiscard]] static std::expected<std::vector<std::filesystem::path>, FolderError> computeConfigDirectories();
  [[nodiscard]] static std::expected<std::vector<std::filesystem::path>, FolderError> computeConfigDirectories(
      const std::optional<std::string>& fromEnv, const std::optional<std::string>& fromProps);
  // The same over given application folders.
  static std::vector<std::filesystem::path> computeConfigDirectories(const std::optional<std::string>& fromEnv,
                                                                     const std::optional<std::string>& fromProps,
                                                                     const AppFolders& folders);

  // The folders of "Pelorand", looked up once per process.
  [[nodiscard]] static std::expected<AppFolders, FolderError> pelorandDirectories();
  [[nodiscard]] static std::expected<AppFolders, FolderError> directoriesInstance(std::string_view name);
  [[nodiscard]] static std::expected<AppFolders, FolderError> directoriesFor(std::string_view name,
                                                                             const PlatformInputs& inputs);
  static PlatformInputs processInputs();

  // Windows: whether known folders are asked of the native helpers (else of PowerShell).
  static bool useNativeKnownFolders(const std::optional<std::string>& disableFfmProp, bool useJni);

  [[nodiscard]] static std::expected<std::filesystem::path, FolderError> brondelConfigFile(
      const std::optional<std::string>& fromEnv, const std::optional<std::string>& fromProps);
};

}  // namespace pelorand::paths
