// A warm lookup of 1,000 cached artifacts through FileCache, against a bare loop making the
// same file-system calls (the existence tests, reading the checksum file and the stored
// digest) in the same run: all lookups started together as one batch, and one at a time (each
// run to its end before the next, as a caller that needs one file does). Prints the times and
// their ratios; the rounds of the three loops are interleaved and the best of each is kept.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pelorand/cache/file/cache_checksum.h"
#include "pelorand/cache/file/file_cache.h"
#include "pelorand/cache/download/thread_util.h"

namespace fs = std::filesystem;
using namespace pelorand::cache;
using pelorand::core::Artifact;

namespace {

constexpr int kArtifacts = 1000;
constexpr int kRounds = 15;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool statExists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("pelorand-warm-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  FileCache::Fields f;
  f.location = root;
  f.cachePolicies = {CachePolicy::LocalUpdateChanging, CachePolicy::FetchMissing};
  f.checksums = {std::string("SHA-1"), std::nullopt};
  f.logger = std::make_shared<NoOpCacheLogger>();
  f.pool = ThreadUtil::fixedThreadPool(6, "");
  f.ttl = Duration::finite(std::chrono::hours(24));
  const FileCache cache(std::move(f));

  std::vector<Artifact> artifacts;
  for (int i = 0; i < kArtifacts; ++i) {
    const std::string url = "https://repo.example/m2/org/a" + std::to_string(i) + "/1.0/a-1.0.jar";
    const std::string body = "content of artifact " + std::to_string(i);
    const fs::path file = cache.localFile(url, std::nullopt).value();
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << body;
    std::string hex;
    for (unsigned char b : FileCache::computeDigest("SHA-1", file, cache.retry0())) {
      static constexpr char digits[] = "0123456789abcdef";
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    std::ofstream(file.string() + ".sha1", std::ios::binary) << hex << "  a-1.0.jar\n";
    artifacts.push_back(Artifact::apply(url).withChecksumUrls({{"SHA-1", url + ".sha1"}}));
  }
  // Warm: every stored digest written, no request possible (the host does not resolve).
  for (const auto& a : artifacts) {
    if (auto r = cache.file(a).run().unsafeRun(*cache.pool()); !r) {
      std::fprintf(stderr, "warm-up lookup of %s failed: %s\n", a.url().c_str(), r.error().exceptionMessage().c_str());
      return 1;
    }
  }

  using Clock = std::chrono::steady_clock;
  double cacheBest = 1e300, bareBest = 1e300, singleBest = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    // As the front door obtains artifacts: all lookups of the batch started together.
    auto start = Clock::now();
    std::vector<pelorand::util::Task<std::expected<fs::path, ArtifactError>>> lookups;
    lookups.reserve(artifacts.size());
    for (const auto& a : artifacts) lookups.push_back(cache.file(a).run());
    for (const auto& r : pelorand::util::Task<std::expected<fs::path, ArtifactError>>::gather(std::move(lookups))
                             .unsafeRun(*cache.pool())) {
      if (!r) return 1;
    }
    cacheBest = std::min(cacheBest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());

    start = Clock::now();
    for (const auto& a : artifacts) {
      if (!cache.file(a).run().unsafeRun(*cache.pool())) return 1;
    }
    singleBest = std::min(singleBest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());

    start = Clock::now();
    int ok = 0;
    for (const auto& a : artifacts) {
      const fs::path file = cache.localFile(a.url(), std::nullopt).value();
      const fs::path sum = cache.localFile(a.url() + ".sha1", std::nullopt).value();
      if (!statExists(file)) continue;
      (void)statExists(FileCache::auxiliaryFile(file, "SHA-1"));
      if (!statExists(sum)) continue;
      auto expected = CacheChecksum::parseRawChecksum(slurp(sum));
      const std::string stored = slurp(fs::path(FileCache::auxiliaryFile(file, "SHA-1").string() + ".computed"));
      ok += expected && *expected == CacheChecksum::hexOfBytes(stored);
    }
    bareBest = std::min(bareBest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (ok != kArtifacts) return 1;
  }
  std::printf("warm FileCache lookups of %d artifacts (one batch on the 6-thread pool): %.2f ms\n", kArtifacts, cacheBest);
  std::printf("warm FileCache lookups of %d artifacts, one at a time: %.2f ms\n", kArtifacts, singleBest);
  std::printf("bare loop of the same file-system calls: %.2f ms\n", bareBest);
  std::printf("ratio: %.2f (target <= 2)\n", cacheBest / bareBest);
  std::printf("one at a time: ratio %.2f (target <= 3)\n", singleBest / bareBest);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
