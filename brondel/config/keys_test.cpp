/*
 * Pins the catalogue row by row: the full name, the level and a non-empty description of what each
 * accessor returns. The rows follow the order of the catalogue's list, so the same table also
 * yields the expected all(): keys are gathered from it by address, and only the first sighting of
 * each is kept.
 */
#include "brondel/config/keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace brondel::config {
namespace {

using L = SpecificationLevel;

TEST(Keys, CatalogueHolds23KeysUnder24Members) {
  struct Row {
    const KeyBase* key;
    std::string fullName;
    L level;
  };
  // Rows must stay in catalogue order, as inOrder is built from them. The row of
  // repositoriesMirrors() comes after that of repositoryMirrors(), so it repeats a key already
  // seen and adds nothing.
  const std::vector<Row> rows = {
      {&Keys::userName(), "publish.user.name", L::EXPERIMENTAL},
      {&Keys::userEmail(), "publish.user.email", L::EXPERIMENTAL},
      {&Keys::userUrl(), "publish.user.url", L::EXPERIMENTAL},
      {&Keys::ghToken(), "github.token", L::EXPERIMENTAL},
      {&Keys::pgpSecretKey(), "pgp.secret-key", L::EXPERIMENTAL},
      {&Keys::pgpSecretKeyPassword(), "pgp.secret-key-password", L::EXPERIMENTAL},
      {&Keys::pgpPublicKey(), "pgp.public-key", L::EXPERIMENTAL},
      {&Keys::actions(), "actions", L::IMPLEMENTATION},
      {&Keys::interactive(), "interactive", L::IMPLEMENTATION},
      {&Keys::power(), "power", L::MUST},
      {&Keys::suppressDirectivesInMultipleFilesWarning(), "suppress-warning.directives-in-multiple-files",
       L::IMPLEMENTATION},
      {&Keys::suppressOutdatedDependenciessWarning(), "suppress-warning.outdated-dependencies-files",
       L::IMPLEMENTATION},
      {&Keys::suppressExperimentalFeatureWarning(), "suppress-warning.experimental-features", L::IMPLEMENTATION},
      {&Keys::suppressDeprecatedFeatureWarning(), "suppress-warning.deprecated-features", L::IMPLEMENTATION},
      {&Keys::proxyAddress(), "httpProxy.address", L::RESTRICTED},
      {&Keys::proxyUser(), "httpProxy.user", L::RESTRICTED},
      {&Keys::proxyPassword(), "httpProxy.password", L::RESTRICTED},
      {&Keys::repositoryMirrors(), "repositories.mirrors", L::RESTRICTED},
      {&Keys::defaultRepositories(), "repositories.default", L::RESTRICTED},
      {&Keys::javaProperties(), "java.properties", L::SHOULD},
      {&Keys::repositoriesMirrors(), "repositories.mirrors", L::RESTRICTED},
      {&Keys::globalInteractiveWasSuggested(), "interactive-was-suggested", L::IMPLEMENTATION},
      {&Keys::repositoryCredentials(), "repositories.credentials", L::RESTRICTED},
      {&Keys::publishCredentials(), "publish.credentials", L::EXPERIMENTAL},
  };
  std::set<const KeyBase*> distinct;
  std::vector<const KeyBase*> inOrder;
  for (const auto& row : rows) {
    EXPECT_EQ(row.key->fullName(), row.fullName);
    EXPECT_EQ(row.key->specificationLevel(), row.level) << row.fullName;
    EXPECT_FALSE(row.key->description().empty()) << row.fullName;
    // insert() reports false for an address already in the set, so the shared mirrors key is added
    // once and 24 rows leave 23 keys.
    if (distinct.insert(row.key).second) inOrder.push_back(row.key);
  }
  EXPECT_EQ(rows.size(), 24u);
  EXPECT_EQ(distinct.size(), 23u);
  EXPECT_EQ(&Keys::repositoriesMirrors(), &Keys::repositoryMirrors());
  // Compares pointers position by position: a key missing from the list, listed twice or out of
  // order fails here.
  EXPECT_EQ(Keys::all(), inOrder);

  std::set<std::string> names;
  // Distinct objects could still share a full name and so mean the same entry; a false from
  // insert() shows such a clash.
  for (const KeyBase* key : Keys::all()) EXPECT_TRUE(names.insert(key->fullName()).second) << key->fullName();
  // The full name cannot tell an empty prefix from a prefix of "java", so the two parts are
  // checked apart.
  EXPECT_TRUE(Keys::javaProperties().prefix().empty());
  EXPECT_EQ(Keys::javaProperties().name(), "java.properties");
}

}  // namespace
}  // namespace brondel::config
