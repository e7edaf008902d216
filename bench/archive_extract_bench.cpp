// Unpacking the installed JDK as a gzip tarball: our extractor against `tar -xzf` into fresh
// folders in the same run (medians and their ratio), then a warm archive cache `get`.
#include "pelorand/cache/archive/archive_cache.h"
#include "pelorand/cache/download/thread_util.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using namespace pelorand::cache;
using namespace pelorand::cache::archive;

namespace {

// Packs one tarball into a work folder named after the process id, times both extractors on it in
// turn, then reads the same tarball through the cache by a `file:` address. The timings collect in
// vectors that are reduced here: sorting works on a by-value copy, five samples give index 2,
// fifty give index 25, and an empty vector is not allowed.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double millis(F&& f) {
  auto start = SteadyClock::now();
  f();
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

}  // namespace

int main() {
  // Resolving symlinks matters: tar would otherwise store a link named `default-java` instead of
  // the folder behind it. A missing path throws.
  const fs::path java = fs::canonical("/usr/lib/jvm/default-java");
  const fs::path work = fs::temp_directory_path() / ("archive-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const fs::path tarball = work / "jdk.tar.gz";
  const std::string pack =
      "tar -C '" + java.parent_path().string() + "' -czf '" + tarball.string() + "' '" + java.filename().string() + "'";
  if (std::system(pack.c_str()) != 0) return 1;

  constexpr int runs = 5;
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    const fs::path a = work / ("ours" + std::to_string(i));
    ours.push_back(millis([&] {
      if (!UnArchiver::DefaultUnArchiver().extract(ArchiveType::Tgz, tarball, a, false)) std::abort();
    }));
    const fs::path b = work / ("tar" + std::to_string(i));
    // `tar -C` needs an existing folder, so it is made before the clock starts.
    fs::create_directories(b);
    const std::string untar = "tar -C '" + b.string() + "' -xzf '" + tarball.string() + "'";
    theirs.push_back(millis([&] {
      if (std::system(untar.c_str()) != 0) std::abort();
    }));
    fs::remove_all(a);
    fs::remove_all(b);
  }

  auto pool = ThreadUtil::fixedThreadPool(1, "bench");
  ArchiveCache cache(work / "archives",
                     FileCache::apply(work / "downloads").value().withChecksums({std::nullopt}).withPool(pool),
                     std::make_shared<UnArchiver::DefaultUnArchiver>(), std::make_shared<UnArchiver::DefaultUnArchiver>());
  const auto artifact = pelorand::core::Artifact::apply("file:" + tarball.string());
  // This untimed first `get` does the initial work, so the fifty timed ones measure only repeats.
  if (!cache.get(artifact)->run().unsafeRun(*pool)) return 1;
  std::vector<double> warm;
  for (int i = 0; i < 50; ++i) warm.push_back(millis([&] { (void)cache.get(artifact)->run().unsafeRun(*pool); }));

  std::printf("extract jdk.tar.gz: ours %.1f ms, tar -xzf %.1f ms, ratio %.2f (goal <= 1.2)\n", median(ours),
              median(theirs), median(ours) / median(theirs));
  std::printf("warm get: %.3f ms\n", median(warm));
  fs::remove_all(work);
  return 0;
}
