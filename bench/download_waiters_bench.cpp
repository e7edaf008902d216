// Eight processes wait on one slow download that a ninth one runs into the same cache: how
// long after the downloader's end each waiter ends. Target: every waiter within 100 ms. The
// transfer stalls for a while first, long enough that a pause doubling up to a second would
// have reached it. Prints each waiter's lag, the largest and its ratio to the target.
//
//   build/release/bench/download_waiters_bench [waiters=8] [stall-ms=3000] [runs=3]
#include "bench/arguments.h"
#include "pelorand/cache/download/downloader.h"
#include "pelorand/os/child_process.h"
#include "pelorand/paths/cache_path.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pelorand;
using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC: one time line for every process

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One process's fetch of the URL into the cache; prints the time of its end and the outcome.
int fetch(const std::string& url, const fs::path& root, const fs::path& target) {
  cache::Downloader d(cache::Downloader::Fields{.artifact = core::Artifact::apply(url), .location = root});
  auto r = d.remote(target, url, true, [&] { return !fs::exists(target); }, {});
  const std::int64_t end = nowNs();
  std::cout << end << " " << (r ? std::string("ok") : r.error().exceptionMessage()) << std::endl;
  return r ? 0 : 1;
}

os::ChildProcess start(const std::vector<std::string>& args) {
  os::ChildSpec spec;
  spec.command = {fs::read_symlink("/proc/self/exe").string(), "--fetch"};
  spec.command.insert(spec.command.end(), args.begin(), args.end());
  spec.out = os::Stdio::pipe();
  return os::ChildProcess::start(spec);
}

template <class F>
void waitUntil(F done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The end of one child: its time, or -1 when it failed.
std::int64_t endOf(os::ChildProcess& child) {
  const std::string out = child.readAllStdout();
  const int status = child.waitFor();
  if (status != 0 || out.find(" ok") == std::string::npos) {
    std::fprintf(stderr, "a fetch failed (%d): %s", status, out.c_str());
    return -1;
  }
  return std::stoll(out);
}

// One run: the largest lag of a waiter behind the downloader, in ms; negative on a failure.
double run(int waiters, int stallMs, int index) {
  testing_support::TempDir root("waiters-bench");
  // Kept-alive connections: the waiters' length requests reuse theirs rather than queue new
  // ones on the test server's short listen backlog, whose overflow costs a second per retry.
  testing_support::TestHttpServer server(30);
  const std::string path = "/slow-" + std::to_string(index) + ".bin";
  server.put(path, {.body = std::string(2 << 20, 'x')});
  server.fault(path, {.kind = testing_support::HttpFault::Kind::Stall, .afterBytes = 64 << 10});
  const std::string url = server.url(path);
  const fs::path target = root / "files" / "slow.bin";
  const std::vector<std::string> args = {url, root.path().string(), target.string()};

  auto downloader = start(args);
  const fs::path part = paths::CachePath::temporaryFile(target);
  waitUntil([&] {
    std::error_code ec;
    return fs::file_size(part, ec) >= (64u << 10) && !ec;
  });
  std::vector<os::ChildProcess> waiting;
  for (int i = 0; i < waiters; ++i) waiting.push_back(start(args));
  // Every waiter has looked once (each poll asks for the length), then the stall goes on.
  waitUntil([&] { return server.count("HEAD", path) >= waiters; });
  std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
  server.releaseStalls();

  const std::int64_t done = endOf(downloader);
  double worst = 0;
  std::printf("run %d: waiters end after the downloader by", index + 1);
  for (auto& w : waiting) {
    const std::int64_t end = endOf(w);
    if (end < 0 || done < 0) return -1;
    const double lag = static_cast<double>(end - done) / 1e6;
    worst = std::max(worst, lag);
    std::printf(" %.1f", lag);
  }
  std::printf(" ms; GETs %d\n", server.count("GET", path));
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--fetch") return fetch(argv[2], argv[3], argv[4]);
  const std::optional<int> waitersArg = argc > 1 ? bench::positiveCount(argv[1], 64) : 8;
  const std::optional<int> stallArg = argc > 2 ? bench::positiveCount(argv[2], 600000) : 3000;
  const std::optional<int> runsArg = argc > 3 ? bench::positiveCount(argv[3], 1000) : 3;
  if (argc > 4 || !waitersArg || !stallArg || !runsArg) {
    std::fprintf(stderr, "usage: %s [waiters, default 8] [stall ms, default 3000] [runs, default 3]\n", argv[0]);
    return 2;
  }
  const int waiters = *waitersArg;
  const int stallMs = *stallArg;
  const int runs = *runsArg;
  double worst = 0;
  for (int i = 0; i < runs; ++i) {
    const double w = run(waiters, stallMs, i);
    if (w < 0) return 1;
    worst = std::max(worst, w);
  }
  std::printf("largest lag of %d waiters over %d runs: %.1f ms (target 100 ms, ratio %.2f)\n", waiters, runs, worst,
              worst / 100.0);
  return 0;
}
