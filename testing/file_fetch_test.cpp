#include "testing/file_fetch.h"

#include <gtest/gtest.h>

#include "pelorand/util/async/thread_pool.h"
#include "testing/temp_dir.h"

namespace testing_support {
namespace {

[[nodiscard]] std::expected<std::string, std::string> fetchUrl(const std::string& url) {
  static pelorand::util::ThreadPool pool(1, "fetch-test");
  return fileFetch()(pelorand::core::Artifact::apply(url)).run().unsafeRun(pool);
}

TEST(FileFetch, LocalPathsOfFileUrls) {
  EXPECT_EQ(fileUrlPath("file:///a/b"), "/a/b");
  EXPECT_EQ(fileUrlPath("file:/a/b"), "/a/b");
  EXPECT_EQ(fileUrlPath("file://localhost/a/b"), "/a/b");
  EXPECT_EQ(fileUrlPath("file:///a%20b/c%2"), "/a b/c%2");
  EXPECT_EQ(fileUrlPath("file://host/a"), std::nullopt);
  EXPECT_EQ(fileUrlPath("https://host/a"), std::nullopt);
}

TEST(FileFetch, TextsAndErrors) {
  TempDir dir;
  dir.write("repo/a.pom", "<project/>");
  const std::string root = "file://" + dir.path().string();
  EXPECT_EQ(fetchUrl(root + "/repo/a.pom"), "<project/>");

  auto missing = fetchUrl(root + "/repo/b.pom");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find(dir.path().string() + "/repo/b.pom"), std::string::npos) << missing.error();

  for (const std::string& folder : {root + "/repo/", root + "/repo"}) {
    auto listing = fetchUrl(folder);
    ASSERT_FALSE(listing.has_value()) << folder;
    EXPECT_NE(listing.error().find(dir.path().string() + "/repo"), std::string::npos) << listing.error();
  }
  auto remote = fetchUrl("https://user:secret@host/x");
  ASSERT_FALSE(remote.has_value());
  EXPECT_EQ(remote.error().find("secret"), std::string::npos) << remote.error();
}

}  // namespace
}  // namespace testing_support
