// A second process for the download engine's tests: N threads fetch one URL into one cache
// through the real engine. Usage: download_peer URL CACHE_ROOT TARGET THREADS [FILE_SIZE_LIMIT]
// With a limit in bytes, no file of this process may grow past it (a write beyond it fails
// as on a full disk). Prints one line per thread: "ok" or the error's text.
#include "pelorand/cache/download/downloader.h"

#include <signal.h>
#include <sys/resource.h>

#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  using namespace pelorand;
  if (argc != 5 && argc != 6) {
    std::cerr << "usage: download_peer URL CACHE_ROOT TARGET THREADS [FILE_SIZE_LIMIT]\n";
    return 2;
  }
  if (argc == 6) {
    const rlim_t limit = std::stoull(argv[5]);
    const rlimit bound{limit, limit};
    // Ignored, the signal leaves the write failing with EFBIG.
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &bound) != 0) return 3;
  }
  std::string url = argv[1];
  std::filesystem::path root = argv[2], target = argv[3];
  int threads = std::stoi(argv[4]);
  cache::Downloader d(cache::Downloader::Fields{.artifact = core::Artifact::apply(url), .location = root});
  std::mutex out;
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&] {
      auto r = d.remote(target, url, true, [&] { return !std::filesystem::exists(target); }, {});
      std::lock_guard lock(out);
      std::cout << (r ? std::string("ok") : r.error().exceptionMessage()) << std::endl;
    });
  }
  for (auto& t : running) t.join();
  return 0;
}
