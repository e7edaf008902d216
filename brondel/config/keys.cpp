/*
 * Holds the configuration keys as members of one Catalogue object and hands out references to
 * them. The first call to an accessor goes through catalogue(), which builds the whole set at
 * once; later calls return the same objects, so a key's address can stand for its identity. A
 * key's stored name, value kind and level are set in one declaration, and the list behind all()
 * points back at those members. A new key therefore needs a member, an entry in that list, and an
 * accessor both here and in the class.
 */
#include "brondel/config/keys.h"

#include "pelorand/os/never_destroyed.h"

namespace brondel::config {
namespace {

using L = SpecificationLevel;

// Members are initialised in the order they are declared. Copying is ruled out because KeyBase
// deletes it, and that matters: a copied list would still point at the keys of the object it came
// from.
struct Catalogue {
  StringEntry userName{{"publish", "user"}, "name", L::EXPERIMENTAL, "The user's name, used when publishing"};
  StringEntry userEmail{{"publish", "user"}, "email", L::EXPERIMENTAL, "The user's e-mail address, used when publishing"};
  StringEntry userUrl{{"publish", "user"}, "url", L::EXPERIMENTAL, "The user's web address, used when publishing"};
  // A password key expects an option text, not the bare token: parse() refuses "abc" as malformed
  // and takes "value:abc" or "env:TOKEN".
  PasswordEntry ghToken{{"github"}, "token", L::EXPERIMENTAL, "An access token for GitHub"};
  PasswordEntry pgpSecretKey{{"pgp"}, "secret-key", L::EXPERIMENTAL, "The PGP secret key used for signing"};
  PasswordEntry pgpSecretKeyPassword{
      {"pgp"}, "secret-key-password", L::EXPERIMENTAL, "The password of the PGP secret key used for signing"};
  PasswordEntry pgpPublicKey{{"pgp"}, "public-key", L::EXPERIMENTAL, "The PGP public key used for signing"};
  // The key holds no default. The "on when unset" of the description is for the caller to apply
  // when there is no entry, as parse() only turns JSON that is present into true or false.
  BooleanEntry actions{{}, "actions", L::IMPLEMENTATION, "Turns actionable diagnostics on everywhere; on when unset"};
  BooleanEntry interactive{
      {}, "interactive", L::IMPLEMENTATION, "Turns interactive mode on everywhere, like the interactive flag"};
  // The only key at level MUST; javaProperties below is the only one at SHOULD.
  BooleanEntry power{{}, "power", L::MUST, "Turns power mode on everywhere, like the power flag"};
  BooleanEntry suppressDirectivesInMultipleFilesWarning{
      {"suppress-warning"}, "directives-in-multiple-files", L::IMPLEMENTATION,
      "Silences the warning about directives declared in several source files"};
  // The stored name ends in "-files", which the member's name does not show. The string is what
  // names the entry, so altering it would make the key stand for a different one.
  BooleanEntry suppressOutdatedDependenciessWarning{{"suppress-warning"}, "outdated-dependencies-files",
                                                     L::IMPLEMENTATION, "Silences warnings about outdated dependencies"};
  BooleanEntry suppressExperimentalFeatureWarning{{"suppress-warning"}, "experimental-features", L::IMPLEMENTATION,
                                                  "Silences warnings about experimental features"};
  BooleanEntry suppressDeprecatedFeatureWarning{{"suppress-warning"}, "deprecated-features", L::IMPLEMENTATION,
                                                "Silences warnings about deprecated features"};
  StringEntry proxyAddress{{"httpProxy"}, "address", L::RESTRICTED, "The address of the proxy for web requests"};
  // The proxy user is a password option just like the proxy password, so it is written as
  // "value:name" or "env:NAME", while the address above is a plain string.
  PasswordEntry proxyUser{{"httpProxy"}, "user", L::RESTRICTED, "The user for proxy authentication"};
  PasswordEntry proxyPassword{{"httpProxy"}, "password", L::RESTRICTED, "The password for proxy authentication"};
  // The key checks only that the value is a list of strings; the mirror syntax is not looked at
  // here, so a bad rule still decodes. Order and duplicates survive, as the list codec appends
  // what it reads.
  StringListEntry repositoryMirrors{{"repositories"}, "mirrors", L::RESTRICTED,
                                    "Repository mirror rules, one per element, in the mirror syntax"};
  StringListEntry defaultRepositories{{"repositories"}, "default", L::RESTRICTED,
                                      "The default repositories, one repository address per element"};
  // The dot belongs to the name and the prefix is empty. fullName() would be "java.properties"
  // with a prefix of "java" too, but prefix() and name() would differ, and the test pins this
  // form.
  StringListEntry javaProperties{{}, "java.properties", L::SHOULD, "JVM system properties for the tool's own runs"};
  BooleanEntry globalInteractiveWasSuggested{{}, "interactive-was-suggested", L::IMPLEMENTATION,
                                             "Records that interactive mode has already been suggested"};
  RepositoryCredentialsEntry repositoryCredentials{
      {"repositories"}, "credentials", L::RESTRICTED,
      "Credentials for repositories: the repository address, user and password as password options "
      "(value:..., file:..., env:..., command:...), and an optional realm"};
  // Shares the name "credentials" with the key above; only the prefix keeps them apart, as
  // "publish.credentials" and "repositories.credentials".
  PublishCredentialsEntry publishCredentials{{"publish"}, "credentials", L::EXPERIMENTAL,
                                             "Credentials for publishing, in the same form"};

  // Declared after the keys because turning a member's address into a KeyBase pointer calls for a
  // member whose construction has begun. The pointers own nothing. The compiler does not tie this
  // list to the members: a key left out still works through its accessor but is absent from all().
  // The order follows the declarations, and the test compares it.
  std::vector<const KeyBase*> all{&userName,
                                  &userEmail,
                                  &userUrl,
                                  &ghToken,
                                  &pgpSecretKey,
                                  &pgpSecretKeyPassword,
                                  &pgpPublicKey,
                                  &actions,
                                  &interactive,
                                  &power,
                                  &suppressDirectivesInMultipleFilesWarning,
                                  &suppressOutdatedDependenciessWarning,
                                  &suppressExperimentalFeatureWarning,
                                  &suppressDeprecatedFeatureWarning,
                                  &proxyAddress,
                                  &proxyUser,
                                  &proxyPassword,
                                  &repositoryMirrors,
                                  &defaultRepositories,
                                  &javaProperties,
                                  &globalInteractiveWasSuggested,
                                  &repositoryCredentials,
                                  &publishCredentials};
};

// Built by the first user; others wait for it (a function-local static).
const Catalogue& catalogue() {
  static const pelorand::os::NeverDestroyed<Catalogue> c;
  return *c;
}

}  // namespace

const StringEntry& Keys::userName() { return catalogue().userName; }
const StringEntry& Keys::userEmail() { return catalogue().userEmail; }
const StringEntry& Keys::userUrl() { return catalogue().userUrl; }
const PasswordEntry& Keys::ghToken() { return catalogue().ghToken; }
const PasswordEntry& Keys::pgpSecretKey() { return catalogue().pgpSecretKey; }
const PasswordEntry& Keys::pgpSecretKeyPassword() { return catalogue().pgpSecretKeyPassword; }
const PasswordEntry& Keys::pgpPublicKey() { return catalogue().pgpPublicKey; }
const BooleanEntry& Keys::actions() { return catalogue().actions; }
const BooleanEntry& Keys::interactive() { return catalogue().interactive; }
const BooleanEntry& Keys::power() { return catalogue().power; }
const BooleanEntry& Keys::suppressDirectivesInMultipleFilesWarning() {
  return catalogue().suppressDirectivesInMultipleFilesWarning;
}
const BooleanEntry& Keys::suppressOutdatedDependenciessWarning() {
  return catalogue().suppressOutdatedDependenciessWarning;
}
const BooleanEntry& Keys::suppressExperimentalFeatureWarning() {
  return catalogue().suppressExperimentalFeatureWarning;
}
const BooleanEntry& Keys::suppressDeprecatedFeatureWarning() { return catalogue().suppressDeprecatedFeatureWarning; }
const StringEntry& Keys::proxyAddress() { return catalogue().proxyAddress; }
const PasswordEntry& Keys::proxyUser() { return catalogue().proxyUser; }
const PasswordEntry& Keys::proxyPassword() { return catalogue().proxyPassword; }
const StringListEntry& Keys::repositoryMirrors() { return catalogue().repositoryMirrors; }
const StringListEntry& Keys::defaultRepositories() { return catalogue().defaultRepositories; }
const StringListEntry& Keys::javaProperties() { return catalogue().javaProperties; }
// A second accessor for one member, which is why 24 accessors stand against 23 pointers in the
// list. A member of its own would put "repositories.mirrors" in the catalogue twice.
const StringListEntry& Keys::repositoriesMirrors() { return catalogue().repositoryMirrors; }
const BooleanEntry& Keys::globalInteractiveWasSuggested() { return catalogue().globalInteractiveWasSuggested; }
const RepositoryCredentialsEntry& Keys::repositoryCredentials() { return catalogue().repositoryCredentials; }
const PublishCredentialsEntry& Keys::publishCredentials() { return catalogue().publishCredentials; }
// The pointers here equal the addresses of what the accessors return, so a caller can match a
// listed key by address.
const std::vector<const KeyBase*>& Keys::all() { return catalogue().all; }

}  // namespace brondel::config
