// The JVM index: OS → architecture → JDK-name key → version → download descriptor
// ("<archive type>+<url>"), decoded from one of the two JSON forms published inside the
// index module's JAR, and the lookup of the JDKs matching a name and a version.
//
//   auto task = JvmIndex::load(cache, repositories, JvmChannel::module(JvmChannel::centralModule(), "0.0.4"));
//   auto index = task.unsafeRun(pool);                                 // fetched and read only now
//   auto entries = index->lookup("temurin", "17", "linux", "amd64");  // newest last
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelorand/cache/archive/archive_type.h"
#include "pelorand/cache/base/cache_logger.h"
#include "pelorand/cache/file/file_cache.h"
#include "pelorand/core/repository.h"
#include "pelorand/jvm/jvm_channel.h"
#include "pelorand/jvm/jvm_index_entry.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/async/task.h"
#include "pelorand/util/text/text_bound.h"

namespace pelorand::jvm {

// A failure of loading, with the failure that caused it (if any).
struct IndexError {
  std::string message;
  std::shared_ptr<const IndexError> cause;
  // A failure of the fetch itself, kept as it was raised (a resolution or fetch error).
  std::exception_ptr fetchFailure;

  IndexError(std::string message, std::shared_ptr<const IndexError> cause = nullptr)
      : message(std::move(message)), cause(std::move(cause)) {}
  // The message followed by each cause's, joined by ": caused by: ".
  std::string chain() const;
};

// What fetching the index module gives the loader: the downloaded files, in fetch order, and
// the version the resolution chose for the module (none when it holds no entry for it).
struct FetchedModule {
  std::vector<std::filesystem::path> files;
  std::optional<std::string> reconciledVersion;
};
// Fetches the index module's files when the task runs.
using ModuleFetcher = std::function<util::Task<std::expected<FetchedModule, IndexError>>(
    const core::Module& module, const version::VersionConstraint&)>;
// Downloads the file at a URL when the task runs: its local path, or why not.
using UrlFetcher = std::function<util::Task<std::expected<std::filesystem::path, IndexError>>(const std::string& url)>;

// Where the loader gets its files, and who hears of the picked version (none: nobody).
struct IndexFetchers {
  ModuleFetcher module;
  UrlFetcher url;
  std::shared_ptr<cache::CacheLogger> logger;
};

class JvmIndex : public util::record::Derive<JvmIndex> {
 public:
  // Descriptors are absent where the document holds null.
  using VersionTable = std::map<std::string, std::optional<std::string>, std::less<>>;
  using NameMap = std::map<std::string, VersionTable, std::less<>>;
  using ArchitectureMap = std::map<std::string, NameMap, std::less<>>;
  using Content = std::map<std::string, ArchitectureMap, std::less<>>;

  // A chosen entry larger than this is refused rather than read into memory.
  static constexpr std::size_t kMaxEntryBytes = util::kMaxTextBytes;
  static constexpr std::string_view kFullIndexEntry = "index.json";
  // "pelorand/jvm/indices/v1/" + os + "-" + arch + ".json"
  static std::string platformEntry(std::string_view os, std::string_view arch);

  JvmIndex(Content content, std::optional<std::string> jdkNamePrefix)
      : content_(std::move(content)), jdkNamePrefix_(std::move(jdkNamePrefix)) {}

  const Content& content() const noexcept { return content_; }
  const std::optional<std::string>& jdkNamePrefix() const noexcept { return jdkNamePrefix_; }

  // The full form (four object levels); prefix "jdk@". The error is the decoder's text.
  [[nodiscard]] static std::expected<JvmIndex, std::string> fromBytes(std::string_view bytes);
  // The per-platform form (two object levels) placed under os → arch; prefix "".
  [[nodiscard]] static std::expected<JvmIndex, std::string> shortIndexFromBytes(std::string_view bytes,
                                                                                const std::string& os,
                                                                                const std::string& arch);
  // Splits "<type>+<url>" at its first "+".
  [[nodiscard]] static std::expected<std::pair<cache::archive::ArchiveType, std::string>, std::string>
  parseDescriptor(std::string_view descriptor);

  // How an index is loaded: the result, or the failure with its causes.
  using LoadTask = util::Task<std::expected<JvmIndex, IndexError>>;

  // The files through the front door and the artifact cache: the index module resolved from
  // `repositories` and downloaded into `cache`, a URL downloaded into `cache`; the cache's
  // logger. A failed module fetch is an error whose message is the fetch's and whose
  // `fetchFailure` is the very failure; a failed download gives "Error while getting " + the
  // URL + ": " + the cache's error.
  static IndexFetchers fetchThrough(const cache::FileCache& cache,
                                    std::vector<std::shared_ptr<const core::Repository>> repositories);

  // The launcher's form: `load` with `fetchThrough` of the cache and repositories.
  [[nodiscard]] static LoadTask load(const cache::FileCache& cache,
                                     std::vector<std::shared_ptr<const core::Repository>> repositories,
                                     const JvmChannel::Channel& channel, std::optional<std::string> os = std::nullopt,
                                     std::optional<std::string> arch = std::nullopt);

  // The index of a channel, fetched and read only when the task runs, afresh on every run.
  // A module channel fetches the module's files, tells the logger the picked version and
  // reads the first file that holds the per-platform entry or else "index.json", opening
  // each file once. A URL or file channel reads a full index document. An absent os or arch
  // is the detected one, fixed now: an unrecognised platform throws std::runtime_error here.
  [[nodiscard]] static LoadTask load(const IndexFetchers& fetchers, const JvmChannel::Channel& channel,
                                     std::optional<std::string> os = std::nullopt,
                                     std::optional<std::string> arch = std::nullopt);

  // The entries for `name` (without prefix) matching `version`, oldest first; else why not.
  // An absent os or arch is the detected one.
  [[nodiscard]] std::expected<std::vector<JvmIndexEntry>, std::string> lookup(
      std::string_view name, std::string_view version, const std::optional<std::string>& os = std::nullopt,
      const std::optional<std::string>& arch = std::nullopt) const;

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    return util::record::shape("JvmIndex", util::record::field("content", &JvmIndex::content_),
                               util::record::field("jdkNamePrefix", &JvmIndex::jdkNamePrefix_));
  }
  Content content_;
  std::optional<std::string> jdkNamePrefix_;
};

}  // namespace pelorand::jvm

PELORAND_RECORD_STD_HASH(pelorand::jvm::JvmIndex)
