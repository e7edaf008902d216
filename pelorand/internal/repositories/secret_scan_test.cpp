// No error, message or text form of repository strings, mirrors, credential lines or files
// shows a password written into them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorand/credentials/file_credentials.h"
#include "pelorand/internal/repositories/mirror_conf_file.h"
#include "pelorand/internal/repositories/repository_parser.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/params/mirror.h"
#include "pelorand/parse/credentials_parser.h"
#include "testing/temp_dir.h"

namespace pelorand::internal {
namespace {

constexpr std::string_view kSecret = "hunter2-secret";

TEST(SecretScan, NoTextShowsThePassword) {
  const std::vector<std::string> inputs = {
      "user:hunter2-secret@host",
      "user:hunter2-secret@host:8080",
      "https://user:hunter2-secret@repo.example/m2",
      "http://user:hunter2-secret@repo.example:80/m2?x#y",
      "ftp:user:hunter2-secret@host",
      "ivy:https://user:hunter2-secret@i.example/[organisation]/[module]",
      "ivy:user:hunter2-secret@i.example",
      "maven:user:hunter2-secret@host",
      "tree:user:hunter2-secret@host",
      "https://u:hunter2-secret@m.example=https://u:hunter2-secret@a.example",
      "tree:https://u:hunter2-secret@m.example=https://u:hunter2-secret@a.example",
  };
  const std::vector<std::string> lines = {"repo.example user:hunter2-secret", "repo.example:8080 user:hunter2-secret",
                                          "repo.example(realm) user:hunter2-secret", "bad_host user:hunter2-secret"};
  std::vector<std::string> texts;
  for (const auto& input : inputs) {
    // A repository keeps the URL text the user wrote, less the user information that
    // became its authentication; errors are scanned, and the authentication's text form.
    if (auto r = RepositoryParser::repository(input)) {
      if (auto* m = dynamic_cast<const maven::MavenRepository*>(r->get()); m && m->authentication()) {
        texts.push_back(m->authentication()->toString());
      }
    } else {
      texts.push_back(r.error());
    }
    auto list = RepositoryParser::repositories({input, input});
    if (!list.isSuccess()) {
      for (const auto& e : list.either().error().toVector()) texts.push_back(e);
    }
    if (auto m = params::Mirror::parse(input)) {
      texts.push_back((*m)->toString());
    } else {
      texts.push_back(m.error());
    }
  }
  for (const auto& line : lines) {
    if (auto c = parse::CredentialsParser::parse(line)) {
      texts.push_back(c->toString());
    } else {
      texts.push_back(c.error());
    }
  }
  testing_support::TempDir tmp("secret-scan");
  const auto creds = tmp.write("c.properties", "a.username=u\na.password=hunter2-secret\\uZZ\n");
  try {
    (void)credentials::FileCredentials(creds.string(), false).get();
  } catch (const std::exception& e) {
    texts.push_back(e.what());
  }
  const auto good = tmp.write("d.properties", "a.username=u\na.password=hunter2-secret\na.host=h\n");
  for (const auto& c : credentials::FileCredentials(good.string()).get()) texts.push_back(c.toString());
  ASSERT_GT(texts.size(), inputs.size());
  for (const auto& text : texts) {
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pelorand::internal
