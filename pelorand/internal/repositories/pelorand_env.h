// Where the resolver looks when nobody names repositories or mirrors: the default
// repository list (environment variable, then system property, then the configuration
// store, then the built-in ivy2Local and central) and the default mirrors (every mirror
// file, then the store's mirror strings), and the reader of the store's credentials that the
// cache's defaults are handed (the cache sits below the store). Nothing is kept: every call
// reads what it is given and the files those values name.
//
//   auto repos = PelorandEnv::defaultRepositories(PelorandEnv::repositories().read(),
//                                                 PelorandEnv::brondelConfig().readPath());
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pelorand/cache/file/cache_env.h"
#include "pelorand/credentials/direct_credentials.h"
#include "pelorand/internal/repositories/mirror_conf_file.h"
#include "pelorand/internal/repositories/repository_parser.h"
#include "pelorand/params/mirror.h"
#include "pelorand/util/props/env_entry.h"

namespace pelorand::internal {

// A configuration store that cannot be read, or that holds malformed repositories or
// mirrors; `cause` is the store's error text when it has one.
class PelorandEnvError : public std::runtime_error {
 public:
  explicit PelorandEnvError(const std::string& message, std::optional<std::string> cause = std::nullopt)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::optional<std::string>& cause() const noexcept { return cause_; }

 private:
  std::optional<std::string> cause_;
};

class PelorandEnv {
 public:
  using Mirrors = std::vector<std::shared_ptr<const params::Mirror>>;

  static const util::EnvEntry& repositories();
  static const util::EnvEntry& brondelConfig();  // the cache settings' entry
  static const util::EnvEntry& mirrors();
  static const util::EnvEntry& mirrorsExtra();
  static const util::EnvEntry& configDir();  // the cache settings' entry

  // A malformed variable or property is reported on standard error and skipped; a
  // malformed store throws PelorandEnvError.
  static std::vector<RepositoryPtr> defaultRepositories(const util::EnvValues& repositories,
                                                        const util::EnvValues& brondelConfig);
  static std::optional<std::vector<RepositoryPtr>> confFileRepositories(const std::filesystem::path& path);
  static std::vector<MirrorConfFile> defaultMirrorConfFiles(const util::EnvValues& mirrors,
                                                            const util::EnvValues& mirrorsExtra,
                                                            const util::EnvValues& configDir);
  static Mirrors defaultMirrors(const util::EnvValues& mirrors, const util::EnvValues& mirrorsExtra,
                                const util::EnvValues& brondelConfig, const util::EnvValues& configDir);
  static Mirrors confFileMirrors(const std::filesystem::path& path);
  // The store's repository credentials, for the cache's defaults (CacheDefaults::readStoreWith):
  // a store that cannot be read, or a password option that cannot be resolved, is an error
  // naming what failed.
  [[nodiscard]] static std::expected<std::vector<credentials::DirectCredentials>, cache::SettingError>
  confFileCredentials(const std::filesystem::path& file);
};

}  // namespace pelorand::internal
