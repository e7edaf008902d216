// Download engine against curl on the same files from one loopback server, in the same run:
// 500 small files and 4 x 100 MB, the state machine on the cache's 6-thread pool into a
// fresh cache, against `curl --parallel --parallel-max 6`. Prints MB/s, files/s and ratios.
// The small files also go through the download protocol alone, with no transfer: the same
// steps on the same pool (the local checks, the URL lock, the lock file and its three turns
// of the cache-wide structure lock, the partial file and its validator, the move into place,
// the check file), the bytes written from memory. That is the protocol's own cost, the most
// a small download can come to within it; the engine's time is shown against it too.
//
//   build/release/bench/download_bench [small-count] [large-MB]   (DOWNLOAD_BENCH_THREADS: pool size, 6)
#include "bench/arguments.h"
#include "pelorand/cache/download/cache_locks.h"
#include "pelorand/cache/download/downloader.h"
#include "pelorand/cache/download/streams.h"
#include "pelorand/cache/download/thread_util.h"
#include "pelorand/os/child_process.h"
#include "pelorand/paths/cache_path.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

#include <chrono>
#include <optional>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace pelorand;

std::string content(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 17) % 251);
  return s;
}

double ours(const std::vector<std::string>& urls, const std::filesystem::path& root, util::ThreadPool& pool) {
  std::vector<util::Task<std::vector<cache::DownloadResult>>> tasks;
  auto start = Clock::now();
  for (const auto& u : urls) {
    cache::Downloader d = cache::Downloader::apply(
        {.artifact = core::Artifact::apply(u), .cachePolicy = cache::CachePolicy::FetchMissing, .location = root,
         .pool = &pool});
    tasks.push_back(d.download());
  }
  auto results = util::Task<std::vector<cache::DownloadResult>>::gather(std::move(tasks)).unsafeRun(pool);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& r : results) {
    if (r.front().errorOpt) std::fprintf(stderr, "failed: %s\n", r.front().errorOpt->exceptionMessage().c_str());
  }
  return seconds;
}

// One file through the protocol's steps as a transfer takes them, the HTTP exchange left out.
cache::Outcome protocolOnly(const cache::Downloader& d, const std::string& url, const std::filesystem::path& file,
                            const std::string& body, const std::string& validator) {
  namespace fs = std::filesystem;
  using cache::CacheLocks;
  const auto& root = d.fields().location.get();
  const fs::path partial = paths::CachePath::temporaryFile(file);
  const fs::path validatorFile = paths::CachePath::auxiliaryFile(file, "part-validator");
  auto body0 = [&]() -> cache::Outcome {
    if (fs::exists(file)) return {};  // the recheck
    cache::FileOutputStream v(validatorFile, cache::FileOutputStream::Mode::Truncate);
    v.write(validator.data(), validator.size());
    v.close();
    auto out = CacheLocks::withStructureLock(root, [&] {
      fs::create_directories(partial.parent_path());
      return std::make_unique<cache::FileOutputStream>(partial, cache::FileOutputStream::Mode::Truncate);
    });
    out->write(body.data(), body.size());
    out->close();
    paths::CachePath::clearAuxiliaryFiles(file);
    CacheLocks::withStructureLock(root, [&] {
      fs::create_directories(file.parent_path());
      fs::rename(partial, file);
    });
    d.doTouchCheckFile(file, url, true);
    return {};
  };
  auto held = CacheLocks::withUrlLock(url, [&] {
    return CacheLocks::withLockOr<cache::Outcome>(root, file, d.retry(), body0,
                                                  []() -> std::optional<cache::Outcome> { return cache::Outcome(); });
  });
  std::error_code ignored;
  fs::remove(cache::Downloader::errFile(file), ignored);
  return held ? *held : cache::Outcome();
}

// The small files through the protocol alone, as `ours` starts them: the local checks as
// steps of their own, then the blocking part on the pool.
double protocol(const std::vector<std::string>& urls, const std::vector<std::string>& bodies,
                const std::filesystem::path& root, util::ThreadPool& pool) {
  std::vector<util::Task<cache::Outcome>> tasks;
  auto start = Clock::now();
  for (std::size_t i = 0; i < urls.size(); ++i) {
    auto d = std::make_shared<const cache::Downloader>(cache::Downloader::apply(
        {.artifact = core::Artifact::apply(urls[i]), .cachePolicy = cache::CachePolicy::FetchMissing, .location = root,
         .pool = &pool}));
    const std::filesystem::path file = d->localFile(urls[i], d->fields().artifact);
    auto local = util::Task<cache::Outcome>::delay([d, file] {
      if (auto side = d->checkSideArtifact(); !side) return side;
      (void)std::filesystem::exists(file);
      return cache::Outcome();
    });
    tasks.push_back(local.flatMap([d, file, url = urls[i], body = &bodies[i], &pool](const cache::Outcome&) {
      return util::Task<cache::Outcome>::schedule(pool, [d, file, url, body] {
        return protocolOnly(*d, url, file, *body, "\"e1\"");
      });
    }));
  }
  auto results = util::Task<cache::Outcome>::gather(std::move(tasks)).unsafeRun(pool);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& r : results) {
    if (!r) std::fprintf(stderr, "protocol failed: %s\n", r.error().exceptionMessage().c_str());
  }
  return seconds;
}

// Every file is there with its full size.
void verify(const std::vector<std::filesystem::path>& files, std::size_t size) {
  for (const auto& f : files) {
    std::error_code ec;
    if (std::filesystem::file_size(f, ec) != size || ec) std::fprintf(stderr, "wrong or missing: %s\n", f.c_str());
  }
}

double curl(const std::vector<std::string>& urls, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  auto config = folder / "curl.conf";
  {
    std::ofstream out(config);
    for (std::size_t i = 0; i < urls.size(); ++i) {
      out << "url = \"" << urls[i] << "\"\noutput = \"" << (folder / std::to_string(i)).string() << "\"\n";
    }
  }
  os::ChildSpec spec;
  spec.command = {"curl", "--parallel", "--parallel-max", "6", "--no-progress-meter", "-s", "-f", "-K", config.string()};
  auto start = Clock::now();
  auto child = os::ChildProcess::start(spec);
  int rc = child.waitFor();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (rc != 0) std::fprintf(stderr, "curl exited with %d\n", rc);
  return seconds;
}

void report(const char* what, std::size_t files, double bytes, double oursS, double curlS, double target) {
  double mb = bytes / 1e6;
  std::printf("%-6s %5zu files %9.1f MB | ours %7.3f s %8.1f MB/s %8.1f files/s | curl %7.3f s %8.1f MB/s %8.1f files/s"
              " | ratio %.2f (target >= %.1f)\n",
              what, files, mb, oursS, mb / oursS, files / oursS, curlS, mb / curlS, files / curlS, curlS / oursS, target);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int> smallArg = argc > 1 ? bench::positiveCount(argv[1]) : 500;
  const std::optional<int> largeArg = argc > 2 ? bench::positiveCount(argv[2]) : 100;
  if (argc > 3 || !smallArg || !largeArg) {
    std::fprintf(stderr, "usage: %s [small files, default 500] [MB per large file, default 100]\n", argv[0]);
    return 2;
  }
  const int smallCount = *smallArg;
  const int largeMb = *largeArg;
  testing_support::TestHttpServer server(5);
  std::vector<std::string> small, large, smallBodies;
  const std::size_t smallSize = 8 * 1024;
  for (int i = 0; i < smallCount; ++i) {
    // One folder per file, as in a Maven layout (a version folder per artifact), with the
    // entity tag a repository sends, which a download keeps as its partial file's validator.
    std::string path = "/small/org/m" + std::to_string(i) + "/1.0/m" + std::to_string(i) + "-1.0.jar";
    smallBodies.push_back(content(smallSize, i));
    server.put(path, {.body = smallBodies.back(), .etag = "\"e1\""});
    small.push_back(server.url(path));
  }
  for (int i = 0; i < 4; ++i) {
    std::string path = "/large/f" + std::to_string(i) + ".bin";
    server.put(path, {.body = content(static_cast<std::size_t>(largeMb) * 1000 * 1000, i)});
    large.push_back(server.url(path));
  }
  const char* threadsEnv = std::getenv("DOWNLOAD_BENCH_THREADS");
  auto pool = cache::ThreadUtil::fixedThreadPool(threadsEnv ? std::stoul(threadsEnv) : 6, "");
  testing_support::TempDir dir("download-bench");

  // Warm both sides once on a few files (connections, page cache).
  ours({small.begin(), small.begin() + std::min<int>(10, smallCount)}, dir / "warm-ours", *pool);
  curl({small.begin(), small.begin() + std::min<int>(10, smallCount)}, dir / "warm-curl");

  double oursSmall = ours(small, dir / "ours-small", *pool);
  double curlSmall = curl(small, dir / "curl-small");
  double protocolSmall = protocol(small, smallBodies, dir / "protocol-small", *pool);
  double oursLarge = ours(large, dir / "ours-large", *pool);
  double curlLarge = curl(large, dir / "curl-large");
  auto filesOf = [&](const std::vector<std::string>& urls, const std::filesystem::path& root) {
    std::vector<std::filesystem::path> out;
    for (const auto& u : urls) {
      out.push_back(*paths::CachePath::localFile(u, root, std::nullopt, false));
    }
    return out;
  };
  auto curlFiles = [&](std::size_t n, const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(folder / std::to_string(i));
    return out;
  };
  verify(filesOf(small, dir / "ours-small"), smallSize);
  verify(filesOf(small, dir / "protocol-small"), smallSize);
  verify(curlFiles(small.size(), dir / "curl-small"), smallSize);
  verify(filesOf(large, dir / "ours-large"), static_cast<std::size_t>(largeMb) * 1000 * 1000);
  verify(curlFiles(large.size(), dir / "curl-large"), static_cast<std::size_t>(largeMb) * 1000 * 1000);
  report("small", small.size(), static_cast<double>(smallSize) * small.size(), oursSmall, curlSmall, 0.5);
  std::printf("small  %5zu files, the protocol alone (no transfer): %7.3f s %8.1f files/s | ours / protocol %.2f (target <= 1.3)\n",
              small.size(), protocolSmall, small.size() / protocolSmall, oursSmall / protocolSmall);
  report("large", large.size(), 4.0 * largeMb * 1e6, oursLarge, curlLarge, 0.9);
  int gets = 0, heads = 0;
  for (const auto& r : server.requests()) (r.method == "HEAD" ? heads : gets)++;
  std::printf("requests: %d GET, %d HEAD\n", gets, heads);
  return 0;
}
