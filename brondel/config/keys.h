// The catalogue of the keys the shared configuration file may hold, built once on first use
// (all keys at once) and immutable afterwards. Callers hand a key to `ConfigDb::get`:
//   auto repos = db.get(Keys::defaultRepositories());   // optional list of texts
#pragma once

#include <vector>

#include "brondel/config/credentials.h"
#include "brondel/config/key.h"

namespace brondel::config {

class Keys {
 public:
  static const StringEntry& userName();
  static const StringEntry& userEmail();
  static const StringEntry& userUrl();
  static const PasswordEntry& ghToken();
  static const PasswordEntry& pgpSecretKey();
  static const PasswordEntry& pgpSecretKeyPassword();
  static const PasswordEntry& pgpPublicKey();
  static const BooleanEntry& actions();
  static const BooleanEntry& interactive();
  static const BooleanEntry& power();
  static const BooleanEntry& suppressDirectivesInMultipleFilesWarning();
  static const BooleanEntry& suppressOutdatedDependenciessWarning();
  static const BooleanEntry& suppressExperimentalFeatureWarning();
  static const BooleanEntry& suppressDeprecatedFeatureWarning();
  static const StringEntry& proxyAddress();
  static const PasswordEntry& proxyUser();
  static const PasswordEntry& proxyPassword();
  static const StringListEntry& repositoryMirrors();
  static const StringListEntry& defaultRepositories();
  static const StringListEntry& javaProperties();
  // The same key object as repositoryMirrors().
  static const StringListEntry& repositoriesMirrors();
  static const BooleanEntry& globalInteractiveWasSuggested();
  static const RepositoryCredentialsEntry& repositoryCredentials();
  static const PublishCredentialsEntry& publishCredentials();

  // Every key once, in the order the catalogue builds them.
  static const std::vector<const KeyBase*>& all();
};

}  // namespace brondel::config
