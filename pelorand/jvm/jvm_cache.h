// The JVM cache: a JVM id ("temurin:17", "17", "liberica") or the URL of a JDK archive turned
// into the Java home of a JDK downloaded and unpacked on this machine. An id is parsed
// (`idToNameVersion`), looked up in the JVM index for the record's OS and architecture, and
// the newest match's archive is fetched and unpacked once by the archive cache; the Java
// home is the unpacked archive's single top-level folder (`finalDirectory`). Nothing is
// read, fetched or unpacked before a task runs; expected failures are `JvmError` values.
//
//   auto jvms = JvmCache::apply(archives).withIndex(JvmIndex::load(files, repositories, channel));
//   std::expected<std::filesystem::path, JvmError> home = jvms.get("temurin:17").unsafeRun(pool);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelorand/cache/archive/archive_cache.h"
#include "pelorand/core/artifact.h"
#include "pelorand/jvm/jvm_error.h"
#include "pelorand/jvm/jvm_index.h"
#include "pelorand/jvm/jvm_index_entry.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/async/task.h"

namespace pelorand::jvm {

class JvmCache : public pelorand::util::record::Derive<JvmCache> {
 public:
  // How the index is loaded; run afresh by every operation that needs it.
  using IndexTask = pelorand::util::Task<std::expected<JvmIndex, IndexError>>;
  template <class T>
  using Result = pelorand::util::Task<std::expected<T, JvmError>>;
  // The index lookup: the matching entries, oldest first, or the lookup's reason.
  using Lookup = std::expected<std::vector<JvmIndexEntry>, std::string>;

  JvmCache(std::string os, std::string architecture, std::optional<std::string> defaultJdkNameOpt,
           std::optional<std::string> defaultVersionOpt, std::optional<IndexTask> index, bool handleLoggerLifecycle,
           cache::archive::ArchiveCache archiveCache);

  // The running platform, no index, the name default "" (the platform's default
  // distribution) and the version default "[1,)". An unrecognised OS or architecture
  // throws std::runtime_error with JvmChannel's message, the OS asked for first. The
  // first form also builds the default archive cache, whose settings may be unreadable.
  [[nodiscard]] static std::expected<JvmCache, cache::SettingError> apply();
  static JvmCache apply(cache::archive::ArchiveCache archiveCache);

  const std::string& os() const noexcept { return os_; }
  const std::string& architecture() const noexcept { return architecture_; }
  const std::optional<std::string>& defaultJdkNameOpt() const noexcept { return defaultJdkNameOpt_; }
  const std::optional<std::string>& defaultVersionOpt() const noexcept { return defaultVersionOpt_; }
  const std::optional<IndexTask>& index() const noexcept { return index_; }
  // Carried only; no operation consults it.
  bool handleLoggerLifecycle() const noexcept { return handleLoggerLifecycle_; }
  const cache::archive::ArchiveCache& archiveCache() const noexcept { return archiveCache_; }
  // `defaultJdkNameOpt` with "" replaced by `defaultJdkNameFor(os, architecture)`, computed
  // once per record.
  const std::optional<std::string>& defaultJdkNameOpt0() const;

  JvmCache withOs(std::string os) const;
  JvmCache withArchitecture(std::string architecture) const;
  JvmCache withDefaultJdkNameOpt(std::optional<std::string> name) const;
  JvmCache withDefaultVersionOpt(std::optional<std::string> version) const;
  JvmCache withIndex(IndexTask index) const;
  JvmCache withHandleLoggerLifecycle(bool handle) const;
  JvmCache withArchiveCache(cache::archive::ArchiveCache archiveCache) const;

  // (name, version) of an id: "name@version", else "name:version" (split at the first
  // separator, parts as written), else a bare version (first character a decimal digit)
  // with the name default and one trailing "+" kept or added, else a bare name (first
  // character a letter) with the version default. None for anything else.
  [[nodiscard]] static std::optional<std::pair<std::string, std::string>> idToNameVersion(
      std::string_view id, const std::optional<std::string>& defaultJdkNameOpt,
      const std::optional<std::string>& defaultVersionOpt);
  // "zulu" on darwin/arm64, "liberica" on windows/arm64, "temurin" everywhere else.
  static std::string defaultJdkNameFor(std::string_view os, std::string_view architecture);

  // The index lookup of an id for this record's OS and architecture.
  Result<Lookup> entries(const std::string& id) const;

  // The Java home of the newest JDK matching `id`, downloaded and unpacked when missing. An
  // id holding "://" is the URL of an archive. Every archive URL, the index's and the
  // caller's alike, must be https or file:.
  Result<std::filesystem::path> get(const std::string& id) const;
  Result<std::filesystem::path> get(const JvmIndexEntry& entry) const;
  Result<std::filesystem::path> get(const core::Artifact& artifact) const;

  // The Java home of the newest installed JDK matching `id` (newest entry checked first);
  // none when none is installed, and an archive URL that get() refuses is never installed.
  // Never downloads.
  Result<std::optional<std::filesystem::path>> getIfInstalled(const std::string& id) const;
  Result<std::optional<std::filesystem::path>> getIfInstalled(const JvmIndexEntry& entry) const;
  Result<std::optional<std::filesystem::path>> getIfInstalled(const core::Artifact& artifact) const;

  // The Java home inside an unpacked archive: its single top-level folder not starting with
  // "." (on "darwin" that folder's "Contents/Home" when it exists). `unpacked` may be the one
  // file of a single-file archive, which holds no folder. Read when the task runs.
  static Result<std::filesystem::path> finalDirectory(std::string archiveUrl, std::filesystem::path unpacked,
                                                      std::string os);

  // The artifact of an index entry: its URL, changing when its version ends in "SNAPSHOT".
  static core::Artifact artifactOf(const JvmIndexEntry& entry);
  // Whether a JVM archive may come from this URL: https or file:, in any letter case.
  static bool acceptedArchiveUrl(std::string_view url);

 private:
  friend pelorand::util::record::Access;
  static auto recordShape() {
    namespace r = pelorand::util::record;
    return r::shape("JvmCache", r::field("os", &JvmCache::os_), r::field("architecture", &JvmCache::architecture_),
                    r::field("defaultJdkNameOpt", &JvmCache::defaultJdkNameOpt_),
                    r::field("defaultVersionOpt", &JvmCache::defaultVersionOpt_),
                    r::field("index", &JvmCache::index_).hash([](const std::optional<IndexTask>& t) {
                      return t ? static_cast<std::int32_t>(t->hashCode()) : 0;
                    }),
                    r::field("handleLoggerLifecycle", &JvmCache::handleLoggerLifecycle_),
                    r::field("archiveCache", &JvmCache::archiveCache_));
  }
  Result<std::filesystem::path> getEntry(const JvmIndexEntry& entry, const std::string& id) const;
  Result<std::optional<std::filesystem::path>> firstInstalled(std::shared_ptr<const std::vector<JvmIndexEntry>> entries,
                                                              std::size_t remaining) const;

  struct Memo {
    util::Lazy<std::optional<std::string>> defaultJdkNameOpt0;
  };

  std::string os_;
  std::string architecture_;
  std::optional<std::string> defaultJdkNameOpt_;
  std::optional<std::string> defaultVersionOpt_;
  std::optional<IndexTask> index_;
  bool handleLoggerLifecycle_;
  cache::archive::ArchiveCache archiveCache_;
  std::shared_ptr<Memo> memo_ = std::make_shared<Memo>();
};

}  // namespace pelorand::jvm

PELORAND_RECORD_STD_HASH(pelorand::jvm::JvmCache)
