// A whole Fetch of maven-core from the Debian Maven repository folder: read in place through
// a file: repository, then through a loopback server that serves the folder with SHA-1
// headers into a fresh cache, which must give the same files byte for byte.
#include "pelorand/api/fetch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <string>
#include <vector>

#include "pelorand/api/front_door_test_support.h"
#include "pelorand/os/child_process.h"
#include "pelorand/os/environment.h"

#include <unistd.h>
#include "testing/http_server.h"
#include "testing/temp_dir.h"

namespace pelorand {
namespace {

namespace fs = std::filesystem;
const fs::path kDebianRepo = "/usr/share/maven-repo";

std::vector<std::string> goldenLines() {
  std::ifstream in(std::string(VORN_SOURCE_DIR) + "/pelorand/maven/testdata/maven-core-3.8.7.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// The folder of "org:name:version" under the repository folder, when it holds a jar (with
// or without a classifier).
std::optional<std::string> jarFolderOf(const std::string& coords) {
  auto first = coords.find(':');
  auto second = coords.find(':', first + 1);
  std::string org = coords.substr(0, first);
  for (auto& c : org) c = c == '.' ? '/' : c;
  const std::string name = coords.substr(first + 1, second - first - 1);
  const std::string version = coords.substr(second + 1);
  const std::string rel = org + "/" + name + "/" + version;
  if (!fs::is_directory(kDebianRepo / rel)) return std::nullopt;
  for (const auto& entry : fs::directory_iterator(kDebianRepo / rel)) {
    if (entry.path().extension() == ".jar" && fs::exists(entry.path())) return rel;
  }
  return std::nullopt;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::vector<std::string> relativeTo(const std::vector<fs::path>& files, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& f : files) {
    const std::string text = f.string();
    const auto at = text.find(prefix);
    out.push_back(at == std::string::npos ? text : text.substr(at + prefix.size()));
  }
  return out;
}

TEST(FetchMavenCore, FromTheFolderAndThroughALoopbackServer) {
  if (!fs::exists(kDebianRepo / "org/apache/maven/maven-core/3.8.7")) {
    GTEST_SKIP() << "no maven-core 3.8.7 under " << kDebianRepo;
  }
  std::vector<std::string> expected;
  for (const auto& line : goldenLines()) {
    if (auto folder = jarFolderOf(line)) expected.push_back(*folder);
  }
  ASSERT_FALSE(expected.empty());

  testing_support::TempDir dir;
  const auto root = testing_support::dep("org.apache.maven:maven-core:3.8.7");
  auto local = Fetch::apply(testing_support::cacheAt(dir.path() / "cache1"))
                   .withRepositories({maven::MavenRepository::apply("file://" + kDebianRepo.string())})
                   .withDependencies({root})
                   .ioResult()
                   .unsafeRun(testing_support::runner());
  const auto localFiles = relativeTo(local.files(), kDebianRepo.string() + "/");
  std::vector<std::string> folders;
  for (const auto& f : localFiles) {
    folders.push_back(fs::path(f).parent_path().string());
    EXPECT_TRUE(fs::is_regular_file(kDebianRepo / f)) << f;
    EXPECT_EQ(fs::path(f).extension(), ".jar") << f;
  }
  EXPECT_EQ(folders, expected);

  // Serve every file of the folder, each with its SHA-1.
  testing_support::TestHttpServer server;
  auto cache = testing_support::cacheAt(dir.path() / "cache2");
  for (const auto& entry : fs::recursive_directory_iterator(kDebianRepo, fs::directory_options::follow_directory_symlink)) {
    if (!fs::is_regular_file(entry.path())) continue;
    const std::string rel = entry.path().lexically_relative(kDebianRepo).string();
    const std::string sha1 = hex(cache::FileCache::computeDigest("SHA-1", entry.path(), cache.retry0()));
    server.put("/maven2/" + rel, {.body = testing_support::readFile(entry.path()), .headers = {{"X-Checksum-SHA1", sha1}}});
  }
  auto remote = Fetch::apply(cache)
                    .withRepositories({maven::MavenRepository::apply(server.url("/maven2"))})
                    .withDependencies({root})
                    .ioResult()
                    .unsafeRun(testing_support::runner());
  const auto remoteFiles = relativeTo(remote.files(), "/maven2/");
  EXPECT_EQ(remoteFiles, localFiles);
  for (std::size_t i = 0; i < std::min(remote.files().size(), local.files().size()); ++i) {
    EXPECT_EQ(testing_support::readFile(remote.files()[i]), testing_support::readFile(local.files()[i])) << remoteFiles[i];
    EXPECT_TRUE(remote.files()[i].string().starts_with((dir.path() / "cache2").string())) << remote.files()[i];
  }
}


// A caller that returns from main as soon as its fetch failed, while another download of the
// fetch still waits for its answer: the answer comes only after the exit handlers have run,
// and the download goes on to its end over whatever they left, under the sanitizers.
TEST(FetchAfterFailure, ACallerMayReturnFromMainWhileDownloadsRun) {
  testing_support::TempDir dir;
  testing_support::TestHttpServer server;
  server.put("/m2/org/app/1.0/app-1.0.pom",
             {.body = testing_support::pom("org:app:1.0", testing_support::deps({"org:bad:1.0", "org:held:1.0"}))});
  // A document that does not parse fails the resolution at once.
  server.put("/m2/org/bad/1.0/bad-1.0.pom", {.body = "<project><unclosed>"});
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  const std::string heldPom = testing_support::pom("org:held:1.0");
  const auto cache = testing_support::cacheAt(dir.path() / "cache");
  const std::string heldSha1 =
      hex(cache::FileCache::computeDigest("SHA-1", dir.write("held.pom", heldPom), cache.retry0()));
  server.route("/m2/org/held/1.0/held-1.0.pom", [&](const testing_support::HttpRequestRecord&) {
    std::unique_lock lock(mutex);
    // Bounded, so that a child that never gets there fails the test instead of hanging it.
    changed.wait_for(lock, std::chrono::minutes(1), [&] { return released; });
    return testing_support::HttpReply{.headers = {{"X-Checksum-SHA1", heldSha1}}, .body = heldPom};
  });
  const fs::path cacheRoot = dir.path() / "cache";
  // The digest stored once the held file was downloaded and checked: the end of its lookup.
  const fs::path held =
      cache::FileCache::auxiliaryFile(cache.localFile(server.url("/m2/org/held/1.0/held-1.0.pom"), std::nullopt).value(),
                                      "SHA-1")
          .string() +
      ".computed";
  os::ChildSpec spec;
  spec.command = {FETCH_AFTER_FAILURE_PATH, server.url("/m2"), "org:app:1.0", held.string()};
  spec.environment = os::processEnvironment();
  (*spec.environment)["PELORAND_CACHE"] = cacheRoot.string();
  spec.out = os::Stdio::pipe();
  spec.err = os::Stdio::toFile(dir.path() / "stderr");
  auto child = os::ChildProcess::start(spec);
  // Up to the line the last exit handler writes.
  std::string out;
  char c = 0;
  while (!out.ends_with("exiting\n") && ::read(child.stdoutPipe(), &c, 1) == 1) out += c;
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  out += child.readAllStdout();
  const int status = child.waitFor();
  const std::string err = testing_support::readFile(dir.path() / "stderr");
  EXPECT_EQ(out, "failed\nexiting\ndone\n") << err;
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

}  // namespace
}  // namespace pelorand
