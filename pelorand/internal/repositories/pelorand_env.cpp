/*
 * Gathers default repositories, mirrors and credentials from setting values, mirror files and
 * configuration stores. Repositories come from the first source that yields a list, whereas
 * mirrors from all sources are joined. Both go through readList for the store, which turns store
 * errors into PelorandEnvError; credentials open the store themselves and hand errors back as
 * values.
 */
#include "pelorand/internal/repositories/pelorand_env.h"

#include <cstdio>
#include <variant>

#include "brondel/config/config_db.h"
#include "brondel/config/keys.h"
#include "pelorand/cache/file/cache_env.h"
#include "pelorand/internal/repositories/local_repositories.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/paths/mirror.h"
#include "pelorand/paths/pelorand_paths.h"
#include "pelorand/util/text/ascii.h"

namespace pelorand::internal {
namespace {

namespace fs = std::filesystem;
using brondel::config::ConfigDb;
using brondel::config::Keys;

// Whitespace-separated when the value holds any whitespace, else "|"-separated; empty
// pieces dropped.
std::vector<std::string> splitSetting(std::string_view value) {
  // One whitespace character anywhere decides for the whole value: "a|b" gives "a" and "b", but
  // "a|b c" gives "a|b" and "c". The caller trims first, so a space at either end does not switch
  // the mode.
  bool spaces = false;
  for (char c : value) spaces = spaces || util::ascii::isWhitespace(c);
  std::vector<std::string> pieces;
  std::string current;
  for (char c : value) {
    if (spaces ? util::ascii::isWhitespace(c) : c == '|') {
      if (!current.empty()) pieces.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it must be cleared before the next piece
      // is collected.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

// An empty result tells the caller to try its next source. No partial list is returned when
// parsing fails.
std::optional<std::vector<RepositoryPtr>> fromString(std::string_view value, const std::string& description) {
  auto parsed = RepositoryParser::repositories(splitSetting(value));
  if (parsed.isSuccess()) return *parsed.either();
  // Repository errors show user information as "****".
  std::string message = "Ignoring " + description + ", error parsing repositories from it:\n";
  for (const auto& error : parsed.either().error().toVector()) message += "  " + error + "\n";
  message += "\n";
  // Written by length and not as a format string, so a "%" in the setting's text comes out
  // unchanged.
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
  return std::nullopt;
}

// Any error that is not a format error is taken as a read error. A further alternative in
// OpenError would need its own branch, since std::get throws on a mismatch.
std::string openErrorText(const ConfigDb::OpenError& error) {
  if (const auto* format = std::get_if<brondel::config::ConfigDbFormatError>(&error)) return format->describe();
  return std::get<brondel::config::ConfigDbReadError>(error).message();
}

// An empty optional means that the store was read but gave no value for the key; a store that
// cannot be opened or a value that cannot be read throws instead.
std::optional<std::vector<std::string>> readList(const fs::path& path, const brondel::config::StringListEntry& key) {
  auto db = ConfigDb::open(path);
  if (!db) {
    const std::string text = openErrorText(db.error());
    throw PelorandEnvError(text, text);
  }
  auto value = db->get(key);
  if (!value) {
    const std::string text = value.error().describe();
    throw PelorandEnvError(text, text);
  }
  return std::move(*value);
}

std::vector<fs::path> storeFiles(const util::EnvValues& brondelConfig) {
  auto files = cache::CacheEnv::defaultConfFiles(brondelConfig);
  if (!files) throw PelorandEnvError(files.error().message());
  return std::move(*files);
}

}  // namespace

const util::EnvEntry& PelorandEnv::repositories() {
  // Built once, on the first call, so every caller gets a reference to the same entry.
  static const os::NeverDestroyed<util::EnvEntry> entry("PELORAND_REPOSITORIES", "pelorand.repositories");
  return *entry;
}
const util::EnvEntry& PelorandEnv::brondelConfig() { return cache::CacheEnv::brondelConfig(); }
const util::EnvEntry& PelorandEnv::mirrors() {
  static const os::NeverDestroyed<util::EnvEntry> entry("PELORAND_MIRRORS", "pelorand.mirrors");
  return *entry;
}
const util::EnvEntry& PelorandEnv::mirrorsExtra() {
  static const os::NeverDestroyed<util::EnvEntry> entry("PELORAND_EXTRA_MIRRORS", "pelorand.mirrors.extra");
  return *entry;
}
const util::EnvEntry& PelorandEnv::configDir() { return cache::CacheEnv::configDir(); }

std::vector<RepositoryPtr> PelorandEnv::defaultRepositories(const util::EnvValues& repositoriesValues,
                                                            const util::EnvValues& brondelConfigValues) {
  if (repositoriesValues.env()) {
    // A value that is blank after trimming counts as unset, not as an empty list, and a malformed
    // one falls through to the property below.
    const std::string_view value = util::ascii::trimSpaceAndControls(*repositoriesValues.env());
    if (!value.empty()) {
      if (auto r = fromString(value, "environment variable " + repositories().envName())) return std::move(*r);
    }
  }
  if (repositoriesValues.prop()) {
    const std::string_view value = util::ascii::trimSpaceAndControls(*repositoriesValues.prop());
    if (!value.empty()) {
      if (auto r = fromString(value, "Java property " + repositories().propName())) return std::move(*r);
    }
  }
  // The first store that yields a list decides, and later ones are not read. A malformed store
  // throws here, so it also stops the search.
  for (const auto& file : storeFiles(brondelConfigValues)) {
    if (auto r = confFileRepositories(file)) return std::move(*r);
  }
  // Working out ivy2Local() can itself throw when no home setting is usable.
  return {LocalRepositories::ivy2Local(), Repositories::central()};
}

std::optional<std::vector<RepositoryPtr>> PelorandEnv::confFileRepositories(const fs::path& path) {
  auto list = readList(path, Keys::defaultRepositories());
  if (!list) return std::nullopt;
  auto parsed = RepositoryParser::repositories(*list);
  if (parsed.isSuccess()) return *parsed.either();
  // All errors go into one message, one per line after the heading, so a user can correct the list
  // in one go.
  std::string message = "Malformed repositories:";
  for (const auto& error : parsed.either().error().toVector()) message += "\n" + error;
  throw PelorandEnvError(message);
}

std::vector<MirrorConfFile> PelorandEnv::defaultMirrorConfFiles(const util::EnvValues& mirrorsValues,
                                                                const util::EnvValues& mirrorsExtraValues,
                                                                const util::EnvValues& configDirValues) {
  auto dirs = paths::PelorandPaths::configDirectories(configDirValues.env(), configDirValues.prop());
  if (!dirs) throw PelorandEnvError(dirs.error().message());
  std::vector<fs::path> files = paths::Mirror::defaultConfigFiles(mirrorsValues.env(), mirrorsValues.prop(), *dirs);
  // The extra file is added after the default ones and does not replace them.
  if (auto extra = paths::Mirror::extraConfigFile(mirrorsExtraValues.env(), mirrorsExtraValues.prop())) {
    files.push_back(*extra);
  }
  std::vector<MirrorConfFile> out;
  out.reserve(files.size());
  for (const auto& file : files) {
    std::error_code ec;
    // If the absolute path cannot be formed, the path is used as given and no error is raised.
    fs::path absolute = fs::absolute(file, ec);
    // Every file is marked optional, even one named by a setting, so a missing one adds no
    // mirrors. One with bad content still fails once it is read.
    out.emplace_back((ec ? file : absolute).string(), true);
  }
  return out;
}

PelorandEnv::Mirrors PelorandEnv::defaultMirrors(const util::EnvValues& mirrorsValues,
                                                 const util::EnvValues& mirrorsExtraValues,
                                                 const util::EnvValues& brondelConfigValues,
                                                 const util::EnvValues& configDirValues) {
  Mirrors out;
  // Mirrors from files come before those from stores, and duplicates are kept. A bad mirror file
  // escapes as MirrorFileFailure, not as PelorandEnvError, so callers may meet both types.
  for (const auto& file : defaultMirrorConfFiles(mirrorsValues, mirrorsExtraValues, configDirValues)) {
    auto mirrors = file.mirrors();
    out.insert(out.end(), mirrors.begin(), mirrors.end());
  }
  for (const auto& file : storeFiles(brondelConfigValues)) {
    auto mirrors = confFileMirrors(file);
    out.insert(out.end(), mirrors.begin(), mirrors.end());
  }
  return out;
}

PelorandEnv::Mirrors PelorandEnv::confFileMirrors(const fs::path& path) {
  auto list = readList(path, Keys::repositoriesMirrors());
  Mirrors out;
  if (!list) return out;
  for (const auto& text : *list) {
    auto mirror = params::Mirror::parse(text);
    // One malformed entry fails the whole store, including the mirrors parsed before it.
    if (!mirror) throw PelorandEnvError("Malformed mirror: " + mirror.error());
    out.push_back(std::move(*mirror));
  }
  return out;
}

std::expected<std::vector<credentials::DirectCredentials>, cache::SettingError> PelorandEnv::confFileCredentials(
    const fs::path& file) {
  auto db = ConfigDb::open(file);
  if (!db) return std::unexpected(cache::SettingError{openErrorText(db.error())});
  auto entries = db->get(Keys::repositoryCredentials());
  if (!entries) return std::unexpected(cache::SettingError{entries.error().describe()});
  std::vector<credentials::DirectCredentials> out;
  // The outer check covered a failed read; this one covers a key without a value, which gives no
  // credentials and no error.
  if (!*entries) return out;
  for (const auto& entry : **entries) {
    credentials::DirectCredentials::Fields f{.host = entry.host()};
    // Secrets are resolved now, while the list is built. The first one that fails ends the call
    // with its message, and the credentials gathered so far are dropped.
    if (entry.user()) {
      auto secret = entry.user()->get();
      if (!secret) return std::unexpected(cache::SettingError{secret.error().message});
      f.usernameOpt = secret->value0();
    }
    if (entry.password()) {
      auto secret = entry.password()->get();
      if (!secret) return std::unexpected(cache::SettingError{secret.error().message});
      f.passwordOpt = credentials::Password(secret->value0());
    }
    f.realm = entry.realm();
    // value_or replaces only a missing flag, so an explicit false is kept. An entry that gives
    // just a host ends up with optional and matchHost true, httpsOnly and passOnRedirect false.
    f.optional = entry.optional().value_or(true);
    f.matchHost = entry.matchHost().value_or(true);
    f.httpsOnly = entry.httpsOnly().value_or(false);
    f.passOnRedirect = entry.passOnRedirect().value_or(false);
    out.emplace_back(std::move(f));
  }
  return out;
}

}  // namespace pelorand::internal
