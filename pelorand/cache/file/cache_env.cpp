/*
 * Names the outside settings and turns their values into cache roots, a time-to-live, policies and
 * credentials. Apart from the warning sink, the readers work only on the values handed in and on
 * the file system, so the same input can be tried without touching the process's settings. Bad
 * modes, durations and inline credentials are passed over, the first and last with a warning,
 * while path and store failures come back as SettingError. Credentials are gathered in a fixed
 * order: store entries, then either the explicit setting or the files of the configuration
 * folders.
 */
#include "pelorand/cache/file/cache_env.h"

#include <cstdio>
#include <utility>

#include "pelorand/credentials/file_credentials.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/parse/cache_policy_parser.h"
#include "pelorand/parse/credentials_parser.h"
#include "pelorand/paths/cache_path.h"
#include "pelorand/paths/pelorand_paths.h"

namespace pelorand::cache {
namespace fs = std::filesystem;
namespace {

// The name tells the two caches apart in the default place: "v1" or "arc". A folder set by the
// user is taken as given, without the name added.
[[nodiscard]] std::expected<fs::path, SettingError> cacheRoot(const util::EnvValues& v, std::string_view name) {
  auto dir = paths::PelorandPaths::computeCacheDirectoryFrom(v.env(), v.prop(), name);
  if (!dir) return std::unexpected(SettingError{dir.error().message()});
  return fs::path(*dir);
}

// One source of the mode setting; nothing when it gives no policy.
std::optional<std::vector<CachePolicy>> policiesFrom(const std::optional<std::string>& value,
                                                     const std::string& description, const WarningSink& warn) {
  // An empty value counts as not set, so it causes no warning.
  if (!value || value->empty()) return std::nullopt;
  // The second argument is what the word "default" in a mode expands to.
  auto parsed = parse::CachePolicyParser::cachePolicies(*value, CacheEnv::noEnvCachePolicies());
  if (!parsed.isSuccess()) {
    warn("Warning: unrecognized mode in " + description + ", ignoring it.");
    return std::nullopt;
  }
  // A text such as "," parses without error but names no policy; returning its empty list would
  // break the promise that there is always one.
  if (parsed.either()->empty()) {
    warn("Warning: no mode found in " + description + ", ignoring it.");
    return std::nullopt;
  }
  return *parsed.either();
}

std::string lineList(const std::vector<std::size_t>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(lines[i]);
  }
  return out;
}

std::shared_ptr<const credentials::Credentials> fileSource(const fs::path& path) {
  return std::make_shared<credentials::FileCredentials>(path.string(), true);
}

}  // namespace

WarningSink standardErrorSink() {
  return [](const std::string& line) {
    // Text and line end go out in one call, so lines written by several threads do not get split
    // between the two.
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
  };
}

// This entry and those below are built at first use and never destroyed, so the references stay
// valid even while other statics are being torn down.
const util::EnvEntry& CacheEnv::cache() {
  static const os::NeverDestroyed<util::EnvEntry> e("PELORAND_CACHE", "pelorand.cache");
  return *e;
}
const util::EnvEntry& CacheEnv::archiveCache() {
  static const os::NeverDestroyed<util::EnvEntry> e("PELORAND_ARCHIVE_CACHE", "pelorand.archive.cache");
  return *e;
}
const util::EnvEntry& CacheEnv::credentials() {
  static const os::NeverDestroyed<util::EnvEntry> e("PELORAND_CREDENTIALS", "pelorand.credentials");
  return *e;
}
const util::EnvEntry& CacheEnv::brondelConfig() {
  static const os::NeverDestroyed<util::EnvEntry> e("BRONDEL_CONFIG", "brondel.config");
  return *e;
}
const util::EnvEntry& CacheEnv::ttl() {
  static const os::NeverDestroyed<util::EnvEntry> e("PELORAND_TTL", "pelorand.ttl");
  return *e;
}
const util::EnvEntry& CacheEnv::cachePolicy() {
  static const os::NeverDestroyed<util::EnvEntry> e("PELORAND_MODE", "pelorand.mode");
  return *e;
}
const util::EnvEntry& CacheEnv::configDir() {
  static const os::NeverDestroyed<util::EnvEntry> e("PELORAND_CONFIG_DIR", "pelorand.config-dir");
  return *e;
}

const std::vector<CachePolicy>& CacheEnv::noEnvCachePolicies() {
  static const os::NeverDestroyed<std::vector<CachePolicy>> policies(
      {CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing});
  return *policies;
}

std::expected<fs::path, SettingError> CacheEnv::defaultCacheLocation(const util::EnvValues& v) { return cacheRoot(v, "v1"); }
std::expected<fs::path, SettingError> CacheEnv::defaultArchiveCacheLocation(const util::EnvValues& v) {
  return cacheRoot(v, "arc");
}

std::optional<Duration> CacheEnv::defaultTtl(const util::EnvValues& v) {
  // The variable comes before the property, and a value that does not parse is skipped silently:
  // "24" has no unit, so with a property of "1h" the result is one hour.
  for (const auto& value : {v.env(), v.prop()}) {
    if (!value) continue;
    if (auto d = parseDuration(*value)) return *d;
  }
  return Duration::finite(std::chrono::hours(24));
}

std::vector<CachePolicy> CacheEnv::defaultCachePolicies(const util::EnvValues& v, const WarningSink& warn) {
  // The property is parsed only when the variable gives no policy, so a bad property behind a good
  // variable causes no warning.
  if (auto p = policiesFrom(v.env(), cachePolicy().envName() + " environment variable", warn)) return *p;
  if (auto p = policiesFrom(v.prop(), "Java property " + cachePolicy().propName(), warn)) return *p;
  return noEnvCachePolicies();
}

std::expected<std::vector<fs::path>, SettingError> CacheEnv::defaultConfFiles(const util::EnvValues& v) {
  auto file = paths::PelorandPaths::brondelConfigFile(v.env(), v.prop());
  if (!file) return std::unexpected(SettingError{file.error().message()});
  return std::vector<fs::path>{*file};
}

std::expected<CredentialsList, SettingError> CacheEnv::defaultCredentials(const util::EnvValues& creds,
                                                                          const util::EnvValues& brondel,
                                                                          StoreCredentials store,
                                                                          const util::EnvValues& configDirValues,
                                                                          const WarningSink& warn) {
  CredentialsList out;
  // Resolved even when no store reader is given, so a failure here fails the call in either case.
  auto confFiles = defaultConfFiles(brondel);
  if (!confFiles) return std::unexpected(confFiles.error());
  if (store) {
    // front() is valid because defaultConfFiles gives exactly one file on success.
    auto fromConfig = store(confFiles->front());
    if (!fromConfig) return std::unexpected(fromConfig.error());
    for (auto& c : *fromConfig) out.push_back(std::make_shared<credentials::DirectCredentials>(std::move(c)));
  }

  // Presence decides, not content: a variable that is set but empty still hides the property. It
  // then parses to no entries and returns below, so the configuration folders are not looked at
  // either.
  const bool fromEnv = creds.env().has_value();
  const std::optional<std::string>& value = fromEnv ? creds.env() : creds.prop();
  if (value) {
    // Must precede isPropFile, which tests the very first character: " /x" would otherwise be
    // parsed as inline credentials. The view points into the caller's value.
    const std::string_view text = parse::dropLeadingSpaceSeparators(*value);
    if (isPropFile(text)) {
      if (text.starts_with("file:")) {
        auto path = paths::CachePath::fileUriToPath(text);
        if (!path) return std::unexpected(SettingError{path.error().message()});
        out.push_back(fileSource(*path));
      } else {
        out.push_back(fileSource(fs::path(text)));
      }
      // An explicit file replaces those of the configuration folders; it is not checked for
      // existence here.
      return out;
    }
    auto parsed = parse::CredentialsParser::parseSeqLines(text);
    // One malformed line drops all the inline entries, but the store entries already in the list
    // are still returned. The warning gives line numbers and not the text, which may hold a
    // password.
    if (!parsed.result.isSuccess()) {
      const std::string description = fromEnv ? credentials().envName() + " environment variable"
                                              : "Java property " + credentials().propName();
      warn("Warning: malformed credentials in " + description + " (line " + lineList(parsed.failedLines) +
           "), ignoring them.");
      return out;
    }
    for (const auto& c : *parsed.result.either()) out.push_back(std::make_shared<credentials::DirectCredentials>(c));
    return out;
  }

  auto dirs = paths::PelorandPaths::configDirectories(configDirValues.env(), configDirValues.prop());
  if (!dirs) return std::unexpected(SettingError{dirs.error().message()});
  // Added for each folder without looking whether the file exists, and made absolute so that a
  // later change of working folder does not matter.
  for (const auto& dir : *dirs) out.push_back(fileSource(fs::absolute(dir / "credentials.properties")));
  // A second loop, so that the main files of all folders come before any file from a "credentials"
  // subfolder.
  for (const auto& dir : *dirs) {
    std::error_code ec;
    // A missing subfolder sets the error code and ends the loop at once, so it adds nothing and is
    // no failure.
    for (fs::directory_iterator it(dir / "credentials", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Takes "one.properties" but neither "x.props" nor the hidden ".hidden.properties".
      if (name.ends_with(".properties") && !name.starts_with(".")) out.push_back(fileSource(fs::absolute(it->path())));
    }
  }
  return out;
}

}  // namespace pelorand::cache
