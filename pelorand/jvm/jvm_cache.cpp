/*
 * Turns a JVM id or an archive URL into a Java home folder, using an index and an archive cache.
 * An id is split into name and version and looked up in the index for the platform; the last match
 * becomes an artifact, is fetched and unpacked, and the folder inside it is the home. The
 * installed lookup takes the same path but asks only for archives already unpacked, from the last
 * match back to the first. Both check the URL before asking the archive cache. Expected failures
 * travel through the tasks as JvmError values, and continuations hold copies, so they do not
 * depend on the object that built them.
 */
#include "pelorand/jvm/jvm_cache.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <system_error>

#include "pelorand/jvm/jvm_channel.h"
#include "pelorand/util/text/ascii.h"
#include "pelorand/util/text/utf8.h"

namespace pelorand::jvm {

namespace fs = std::filesystem;

namespace {

// Wraps a value that is already known in a task, so that branches with nothing to run have the
// same type as those that do.
template <class T>
JvmCache::Result<T> done(std::expected<T, JvmError> value) {
  return JvmCache::Result<T>::point(std::move(value));
}
// T cannot be deduced from the error, so callers have to name it.
template <class T>
JvmCache::Result<T> failed(JvmError error) {
  return done<T>(std::unexpected(std::move(error)));
}

// The general category of the id's first code point; none for an empty id or bytes that
// are not UTF-8.
std::optional<std::int8_t> firstCategory(std::string_view id) {
  if (id.empty()) return std::nullopt;
  char32_t cp = 0;
  if (util::utf8::decode(id, 0, cp) == 0) return std::nullopt;
  return static_cast<std::int8_t>(u_charType(static_cast<UChar32>(cp)));
}

// The five Unicode letter categories, so a name in a script other than Latin counts too. Digits,
// "_" and "-" do not.
bool isLetterCategory(std::int8_t c) {
  return c == U_UPPERCASE_LETTER || c == U_LOWERCASE_LETTER || c == U_TITLECASE_LETTER || c == U_MODIFIER_LETTER ||
         c == U_OTHER_LETTER;
}

}  // namespace

// The with... methods build their copies here instead of copying the object, so the memo is not
// carried over and the default JDK name is worked out again for a changed platform.
JvmCache::JvmCache(std::string os, std::string architecture, std::optional<std::string> defaultJdkNameOpt,
                   std::optional<std::string> defaultVersionOpt, std::optional<IndexTask> index,
                   bool handleLoggerLifecycle, cache::archive::ArchiveCache archiveCache)
    : os_(std::move(os)),
      architecture_(std::move(architecture)),
      defaultJdkNameOpt_(std::move(defaultJdkNameOpt)),
      defaultVersionOpt_(std::move(defaultVersionOpt)),
      index_(std::move(index)),
      handleLoggerLifecycle_(handleLoggerLifecycle),
      archiveCache_(std::move(archiveCache)) {}

// The empty JDK name stands for the platform's default, and "[1,)" is the range of versions from 1
// up. There is no index yet, so an id lookup fails until withIndex supplies one.
std::expected<JvmCache, cache::SettingError> JvmCache::apply() {
  // The platform first: an unrecognised one fails before any setting is read.
  std::string os = JvmChannel::defaultOs();
  std::string architecture = JvmChannel::defaultArchitecture();
  auto archives = cache::archive::ArchiveCache::apply();
  if (!archives) return std::unexpected(archives.error());
  return JvmCache(std::move(os), std::move(architecture), std::string(), std::string("[1,)"), std::nullopt, true,
                  std::move(*archives));
}

// The same defaults, but as the caller brings the archive cache, no settings are read and there is
// no SettingError to return.
JvmCache JvmCache::apply(cache::archive::ArchiveCache archiveCache) {
  std::string os = JvmChannel::defaultOs();
  std::string architecture = JvmChannel::defaultArchitecture();
  return JvmCache(std::move(os), std::move(architecture), std::string(), std::string("[1,)"), std::nullopt, true,
                  std::move(archiveCache));
}

// Three cases: an empty name becomes the platform's default, another name is used as it stands,
// and none stays none. The result depends only on fields fixed at construction, so a remembered
// value stays right.
const std::optional<std::string>& JvmCache::defaultJdkNameOpt0() const {
  return memo_->defaultJdkNameOpt0.get([this] {
    return defaultJdkNameOpt_ && defaultJdkNameOpt_->empty()
               ? std::optional<std::string>(defaultJdkNameFor(os_, architecture_))
               : defaultJdkNameOpt_;
  });
}

// Also changes what an empty default name means: on arm64, going from "darwin" to "linux" turns
// "zulu" into "temurin".
JvmCache JvmCache::withOs(std::string os) const {
  return JvmCache(std::move(os), architecture_, defaultJdkNameOpt_, defaultVersionOpt_, index_, handleLoggerLifecycle_,
                  archiveCache_);
}
JvmCache JvmCache::withArchitecture(std::string architecture) const {
  return JvmCache(os_, std::move(architecture), defaultJdkNameOpt_, defaultVersionOpt_, index_, handleLoggerLifecycle_,
                  archiveCache_);
}
// With none, an id that is only a version, such as "17", is malformed; an empty name selects the
// platform's default.
JvmCache JvmCache::withDefaultJdkNameOpt(std::optional<std::string> name) const {
  return JvmCache(os_, architecture_, std::move(name), defaultVersionOpt_, index_, handleLoggerLifecycle_,
                  archiveCache_);
}
// With none, an id that is only a name, such as "temurin", is malformed.
JvmCache JvmCache::withDefaultVersionOpt(std::optional<std::string> version) const {
  return JvmCache(os_, architecture_, defaultJdkNameOpt_, std::move(version), index_, handleLoggerLifecycle_,
                  archiveCache_);
}
// Stores the task without running it; the index is read when a lookup runs.
JvmCache JvmCache::withIndex(IndexTask index) const {
  return JvmCache(os_, architecture_, defaultJdkNameOpt_, defaultVersionOpt_, std::move(index), handleLoggerLifecycle_,
                  archiveCache_);
}
JvmCache JvmCache::withHandleLoggerLifecycle(bool handle) const {
  return JvmCache(os_, architecture_, defaultJdkNameOpt_, defaultVersionOpt_, index_, handle, archiveCache_);
}
JvmCache JvmCache::withArchiveCache(cache::archive::ArchiveCache archiveCache) const {
  return JvmCache(os_, architecture_, defaultJdkNameOpt_, defaultVersionOpt_, index_, handleLoggerLifecycle_,
                  std::move(archiveCache));
}

// Splits an id without consulting the index. None means that the id is malformed or that the
// default it needs is not set.
std::optional<std::pair<std::string, std::string>> JvmCache::idToNameVersion(
    std::string_view id, const std::optional<std::string>& defaultJdkNameOpt,
    const std::optional<std::string>& defaultVersionOpt) {
  // "@" is looked for in the whole id before ":", and the first one found splits it: "a:b@c" gives
  // "a:b" and "c", while "a:1:2" gives "a" and "1:2". Either part may be empty.
  for (char separator : {'@', ':'}) {
    if (auto at = id.find(separator); at != std::string_view::npos) {
      return std::pair(std::string(id.substr(0, at)), std::string(id.substr(at + 1)));
    }
  }
  const std::optional<std::int8_t> category = firstCategory(id);
  if (!category) return std::nullopt;
  // An id starting with a digit is a version of the default JDK. One trailing "+" is dropped
  // before one is added, so "17" and "17+" both give "17+".
  if (defaultJdkNameOpt && *category == U_DECIMAL_DIGIT_NUMBER) {
    std::string version(id.ends_with('+') ? id.substr(0, id.size() - 1) : id);
    version += '+';
    return std::pair(*defaultJdkNameOpt, std::move(version));
  }
  // An id starting with a letter is a name alone: "temurin" with the default range gives "temurin"
  // and "[1,)".
  if (defaultVersionOpt && isLetterCategory(*category)) return std::pair(std::string(id), *defaultVersionOpt);
  return std::nullopt;
}

// The comparison is exact, and every other pair gives "temurin", including arm64 on linux.
std::string JvmCache::defaultJdkNameFor(std::string_view os, std::string_view architecture) {
  if (os == "darwin" && architecture == "arm64") return "zulu";
  if (os == "windows" && architecture == "arm64") return "liberica";
  return "temurin";
}

// A version ending in "SNAPSHOT", in capitals, marks the artifact as changing, since the content
// behind such a URL can be replaced.
core::Artifact JvmCache::artifactOf(const JvmIndexEntry& entry) {
  return core::Artifact::apply(entry.url()).withChanging(entry.version().ends_with("SNAPSHOT"));
}

bool JvmCache::acceptedArchiveUrl(std::string_view url) {
  return pelorand::util::ascii::startsWithIgnoreCase(url, "https://") ||
         pelorand::util::ascii::startsWithIgnoreCase(url, "file:");
}

// The result has two layers: the outer error is a malformed id, a missing index or one that failed
// to load, and the inner one is the lookup's message when nothing matches. Callers must check both
// before using the entries.
JvmCache::Result<JvmCache::Lookup> JvmCache::entries(const std::string& id) const {
  auto parsed = idToNameVersion(id, defaultJdkNameOpt0(), defaultVersionOpt_);
  // Checked before the index, so a malformed id is reported as such even when no index is set.
  if (!parsed) return failed<Lookup>(MalformedJvmId{id});
  if (!index_) return failed<Lookup>(NoIndexSpecified{});
  return index_->map([name = parsed->first, version = parsed->second, os = os_, architecture = architecture_](
                         const std::expected<JvmIndex, IndexError>& index) -> std::expected<Lookup, JvmError> {
    if (!index) return std::unexpected(JvmError(index.error()));
    return index->lookup(name, version, os, architecture);
  });
}

JvmCache::Result<fs::path> JvmCache::get(const std::string& id) const {
  if (id.find("://") != std::string::npos) return get(core::Artifact::fromUrl(id));
  // The continuation may run after this object is gone, so it keeps a copy.
  const JvmCache self = *this;
  return entries(id).flatMap([self, id](const std::expected<Lookup, JvmError>& found) -> Result<fs::path> {
    if (!found) return failed<fs::path>(found.error());
    if (!*found) return failed<fs::path>(JvmNotFoundInIndex{id, found->error()});
    // Calling back() on an empty list would be undefined, so this case is handled apart.
    if ((*found)->empty()) {
      // Nothing to install: reported as the lookup reports a version that matches nothing.
      const auto parsed = idToNameVersion(id, self.defaultJdkNameOpt0(), self.defaultVersionOpt_);
      // parsed has a value here, because entries already split the same id with the same defaults.
      return failed<fs::path>(JvmNotFoundInIndex{
          id, "No " + parsed->first + " version matching '" + parsed->second + "' found"});
    }
    return self.getEntry((*found)->back(), id);
  });
}

// The joined name and version serve only as the id shown in an error.
JvmCache::Result<fs::path> JvmCache::get(const JvmIndexEntry& entry) const {
  return getEntry(entry, entry.name() + ":" + entry.version());
}

JvmCache::Result<fs::path> JvmCache::getEntry(const JvmIndexEntry& entry, const std::string& id) const {
  // Refused here too, before get(artifact) does, so that the error names the id.
  if (!acceptedArchiveUrl(entry.url())) return failed<fs::path>(InsecureArchiveUrl{id, entry.url()});
  return get(artifactOf(entry));
}

JvmCache::Result<fs::path> JvmCache::get(const core::Artifact& artifact) const {
  // Every archive URL passes here, whoever named it: what it holds is run as the JVM.
  if (!acceptedArchiveUrl(artifact.url())) return failed<fs::path>(InsecureArchiveUrl{"", artifact.url()});
  // There are two places to fail: here, before there is a task, and below, when the task runs.
  // Both become a JvmError.
  auto unpacked = archiveCache_.get(artifact);
  if (!unpacked) return failed<fs::path>(unpacked.error());
  return unpacked->run().flatMap(
      [url = artifact.url(), os = os_](const std::expected<fs::path, cache::ArtifactError>& folder) -> Result<fs::path> {
        if (!folder) return failed<fs::path>(folder.error());
        return finalDirectory(url, *folder, os);
      });
}

// The index is still read, and an id it does not match is an error. None means that there are
// matches but none is installed, or that the list of matches is empty.
JvmCache::Result<std::optional<fs::path>> JvmCache::getIfInstalled(const std::string& id) const {
  using Out = std::optional<fs::path>;
  if (id.find("://") != std::string::npos) return getIfInstalled(core::Artifact::fromUrl(id));
  const JvmCache self = *this;
  return entries(id).flatMap([self, id](const std::expected<Lookup, JvmError>& found) -> Result<Out> {
    if (!found) return failed<Out>(found.error());
    if (!*found) return failed<Out>(JvmNotFoundInIndex{id, found->error()});
    // Shared, so that each step of the walk copies a pointer and not the whole list.
    auto list = std::make_shared<const std::vector<JvmIndexEntry>>(**found);
    return self.firstInstalled(list, list->size());
  });
}

// remaining is the number of entries not yet tried, counted from the front. With three entries it
// tries indexes 2, 1 and 0, then gives none.
JvmCache::Result<std::optional<fs::path>> JvmCache::firstInstalled(
    std::shared_ptr<const std::vector<JvmIndexEntry>> entries, std::size_t remaining) const {
  using Out = std::optional<fs::path>;
  if (remaining == 0) return done<Out>(Out());
  const JvmCache self = *this;
  // One entry at a time, newest first: the first installed one ends the walk.
  return getIfInstalled((*entries)[remaining - 1])
      .flatMap([self, entries, remaining](const std::expected<Out, JvmError>& installed) -> Result<Out> {
        // An error ends the walk just as a found home does; only an entry that is not installed
        // leads on to the one before it.
        if (!installed || *installed) return done<Out>(installed);
        return self.firstInstalled(entries, remaining - 1);
      });
}

// Builds the artifact as the installing path does, changing flag included, so both ask the archive
// cache for the same thing.
JvmCache::Result<std::optional<fs::path>> JvmCache::getIfInstalled(const JvmIndexEntry& entry) const {
  return getIfInstalled(artifactOf(entry));
}

JvmCache::Result<std::optional<fs::path>> JvmCache::getIfInstalled(const core::Artifact& artifact) const {
  using Out = std::optional<fs::path>;
  // Never installed through get(artifact), so never taken for an installed JVM either, even
  // when an earlier version put it there.
  if (!acceptedArchiveUrl(artifact.url())) return done<Out>(Out());
  auto found = archiveCache_.getIfExists(artifact);
  if (!found) return failed<Out>(found.error());
  return found->run().flatMap(
      [url = artifact.url(), os = os_](const std::expected<Out, cache::ArtifactError>& folder) -> Result<Out> {
        if (!folder) return failed<Out>(folder.error());
        // Nothing unpacked is a normal answer, not an error. An archive that is unpacked but has
        // the wrong layout does fail, through finalDirectory.
        if (!*folder) return done<Out>(Out());
        return finalDirectory(url, **folder, os).map([](const std::expected<fs::path, JvmError>& home) {
          return mapValue(home, [](const fs::path& p) { return Out(p); });
        });
      });
}

// The disk is looked at when the task runs, not when it is built, so the result reflects the
// folder at that moment.
JvmCache::Result<fs::path> JvmCache::finalDirectory(std::string archiveUrl, fs::path unpacked, std::string os) {
  return Result<fs::path>::delay([archiveUrl = std::move(archiveUrl), unpacked = std::move(unpacked),
                                  os = std::move(os)]() -> std::expected<fs::path, JvmError> {
    std::error_code ec;
    // With the error code, a path that is missing or cannot be read counts as no directory instead
    // of throwing.
    if (!fs::is_directory(unpacked, ec)) {
      // A single-file archive is handed back as its one file: there is no folder to list.
      return std::unexpected(NoDirectoryFoundInArchive{unpacked.parent_path(), archiveUrl});
    }
    std::vector<fs::directory_entry> visible;
    fs::directory_iterator it(unpacked);
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) throw std::system_error(ec, "Cannot list " + unpacked.string());
      // Names starting with a dot are left out, so a ".DS_Store" next to "jdk-17" does not make
      // the content ambiguous.
      if (!it->path().filename().string().starts_with('.')) visible.push_back(*it);
    }
    if (visible.empty()) return std::unexpected(EmptyArchive{unpacked, archiveUrl});
    // With several entries there is no telling which is the home, so their names go into the
    // error.
    if (visible.size() > 1) {
      std::vector<std::string> names;
      for (const auto& e : visible) names.push_back(e.path().filename().string());
      return std::unexpected(UnexpectedContentInArchive{unpacked, archiveUrl, std::move(names)});
    }
    const fs::path candidate = visible.front().path();
    if (!fs::is_directory(candidate, ec)) return std::unexpected(NoDirectoryFoundInArchive{unpacked, archiveUrl});
    // macOS JDK bundles keep the home deeper: "x.jdk" leads to "x.jdk/Contents/Home". An archive
    // without that folder falls through to the plain one.
    if (os == "darwin") {
      const fs::path home = candidate / "Contents" / "Home";
      if (fs::is_directory(home, ec)) return home;
    }
    return candidate;
  });
}

}  // namespace pelorand::jvm
