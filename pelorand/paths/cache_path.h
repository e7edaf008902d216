// Where the artifact cache keeps things on disk: the file of a URL under a cache root, the
// names of the files kept beside it, and the structure lock that serialises the short steps
// (making folders, opening lock and in-progress files, moving files into place) of every
// thread and process sharing one root.
//
//   auto file = CachePath::localFile("https://host/a/b.jar", root, std::nullopt, false);
//   auto moved = CachePath::withStructureLock(root, [&] { return moveIntoPlace(); });
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace pelorand::paths {

// Why a URL has no file under the root.
struct LocalFileError {
  enum class Kind { MalformedUrl, InvalidArgument };
  Kind kind;
  std::string text;
  const std::string& message() const { return text; }
  friend bool operator==(const LocalFileError&, const LocalFileError&) = default;
};

// A failed structure-lock step. `retryable` marks the failures worth another attempt
// (the lock file could not be opened, or this process holds it through another name).
struct StructureLockError {
  bool retryable;
  std::error_code code;
  std::string text;
  const std::string& message() const { return text; }
};

// The structure-lock settings, read once per process from system properties.
struct StructureLockSettings {
  std::int32_t maxAttemptCount = 5;
  std::int64_t initialRetryDelayMs = 10;
  double retryDelayMultiplier = 2.0;
  bool throwExceptions = false;

  static const StructureLockSettings& current();
  // From property values as they are given (absent when not set).
  static StructureLockSettings from(const std::optional<std::string>& count, const std::optional<std::string>& delay,
                                    const std::optional<std::string>& multiplier,
                                    const std::optional<std::string>& throwExceptions);
};

class CachePath {
 public:
  [[nodiscard]] static std::expected<std::filesystem::path, LocalFileError> localFile(
      std::string_view url, const std::filesystem::path& root, const std::optional<std::string>& user,
      bool localArtifactsShouldBeCached);
  // The same as text, for a caller that only opens it.
  [[nodiscard]] static std::expected<std::string, LocalFileError> localFileText(
      std::string_view url, const std::filesystem::path& root, const std::optional<std::string>& user,
      bool localArtifactsShouldBeCached);

  // The file of an absolute, hierarchical "file:" URI of valid syntax, without host, query
  // or fragment; percent escapes decoded.
  [[nodiscard]] static std::expected<std::filesystem::path, LocalFileError> fileUriToPath(std::string_view uri);

  // Escapes per UTF-16 unit: above 128, and " %$&+,:;=?@<>#"; "/" never.
  static std::string escape(std::string_view text);

  static std::filesystem::path lockFile(const std::filesystem::path& file);
  static std::filesystem::path temporaryFile(const std::filesystem::path& file);

  // The one in-process lock of a path text, for the whole process.
  static std::mutex& lockFor(const std::filesystem::path& path);

  // A key as the names of auxiliary files end with it, and a checksum type as the checksum
  // URL it falls back to ends with it: lower-cased in the root locale (the full Unicode
  // mapping, no language's own rule), every "-" removed. "SHA-256" gives "sha256". Text
  // that is not UTF-8 keeps its stray bytes as they are.
  static std::string keySuffix(std::string_view key);

  // Auxiliary files: "." + name + "__" + keySuffix(key), beside the file.
  static std::string auxiliaryFilePrefix(const std::filesystem::path& file);
  static std::filesystem::path auxiliaryFile(const std::filesystem::path& file, std::string_view key);
  // The same as text, for callers that only open it.
  static std::string auxiliaryFileText(std::string_view file, std::string_view key);
  // Deletes every entry of the file's folder whose name starts with the prefix.
  static void clearAuxiliaryFiles(const std::filesystem::path& file);

  // Runs `task` under the structure lock of `root`, retrying failed lock attempts with a
  // growing pause. The task's own exceptions pass through unchanged, never retried.
  template <class F>
  [[nodiscard]] static auto withStructureLock(const std::filesystem::path& root, F&& task)
      -> std::expected<std::invoke_result_t<F&>, StructureLockError> {
    return run<std::invoke_result_t<F&>>(root, task, true, StructureLockSettings::current());
  }
  template <class F>
  [[nodiscard]] static auto withStructureLockOnce(const std::filesystem::path& root, F&& task)
      -> std::expected<std::invoke_result_t<F&>, StructureLockError> {
    return run<std::invoke_result_t<F&>>(root, task, false, StructureLockSettings::current());
  }
  template <class F>
  [[nodiscard]] static auto withStructureLock(const std::filesystem::path& root, F&& task,
                                              const StructureLockSettings& settings)
      -> std::expected<std::invoke_result_t<F&>, StructureLockError> {
    return run<std::invoke_result_t<F&>>(root, task, true, settings);
  }

 private:
  [[nodiscard]] static std::expected<void, StructureLockError> lockedRun(const std::filesystem::path& root,
                                                           const std::function<void()>& task, bool retry,
                                                           const StructureLockSettings& settings);
  template <class R, class F>
  [[nodiscard]] static std::expected<R, StructureLockError> run(const std::filesystem::path& root, F& task, bool retry,
                                                  const StructureLockSettings& settings) {
    if constexpr (std::is_void_v<R>) {
      return lockedRun(root, [&] { task(); }, retry, settings);
    } else {
      std::optional<R> result;
      auto done = lockedRun(root, [&] { result.emplace(task()); }, retry, settings);
      if (!done) return std::unexpected(std::move(done.error()));
      return std::move(*result);
    }
  }
};

}  // namespace pelorand::paths
