// Download progress under load: 10,000 downloadProgress events per second from six threads
// while the refresh logger draws bars into a pseudo-terminal (drained by a reader thread, as a
// terminal would), then the same stream through NoOpCacheLogger. Prints the CPU time per
// second spent in events and in redraws, and the event-call latency (median, p99, max).
// Goal: under 1 % of one core, and no event call waits for a redraw.
//
// Usage: bench_progress_events [seconds per run]   (default 5)
#include "pelorand/cache/base/cache_logger.h"
#include "pelorand/cache/loggers/terminal/char_writer.h"
#include "pelorand/cache/loggers/progress_bar_refresh_display.h"
#include "pelorand/cache/loggers/refresh_logger.h"
#include "pelorand/core/artifact.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pelorand::cache;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 6;
// Only sizes the latency buffers. The real rate follows from the thread count, the transfers per
// thread and the burst gap: 30 events every 3 ms are 10,000 per second. Change them together.
constexpr int kEventsPerSecond = 10'000;
constexpr int kInFlightPerThread = 5;
// Each thread reports on all its transfers in one burst, then sleeps: 6 x 5 events every 3 ms.
constexpr auto kBurstGap = std::chrono::milliseconds(3);

// Takes the clock as a parameter because the process clock and another thread's CPU clock are both
// read through it.
double clockSeconds(clockid_t id) {
  timespec ts{};
  ::clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Reads the clock of the calling thread, so it must run on the very thread that is measured.
double threadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of this process's threads whose name starts with `prefix`, from the
// scheduler's nanosecond run-time count.
double cpuOfThreadsNamed(const std::string& prefix) {
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    if (name.rfind(prefix, 0) != 0) continue;
    std::ifstream schedstat(task.path() / "schedstat");
    // The first field of schedstat is the time on the CPU in nanoseconds. If the thread ends
    // before the file can be read, the value stays 0.
    double runNs = 0;
    schedstat >> runNs;
    total += runNs / 1e9;
  }
  return total;
}

// Serves twice: each event thread fills in eventCpu, latenciesUs and events, and runStream adds
// these up in a total that also holds the redraw and process times.
struct RunResult {
  double eventCpu = 0;   // seconds, all event threads
  double redrawCpu = 0;  // seconds, the redraw thread
  double processCpu = 0;    // seconds, every thread but the terminal's reader
  double seconds = 0;
  // In the total these are sorted in ascending order, which print relies on.
  std::vector<double> latenciesUs;
  long long events = 0;
};

// Starts the event threads, samples the CPU clocks at the common start and end times while they
// work, then joins them and merges their results. The readerClock must belong to a thread that has
// not been joined yet.
RunResult runStream(CacheLogger& logger, double seconds, bool sampleRedraw, clockid_t readerClock) {
  const auto artifact = pelorand::core::Artifact::apply("https://repo.example/a.jar");
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can write to its own element
  // without a lock. The elements are read after the joins.
  std::vector<RunResult> perThread(kThreads);
  double redraw0 = 0, redraw1 = 0;
  // The 50 ms leave time to create the threads and announce the first transfers before measuring
  // begins.
  const auto start = Clock::now() + std::chrono::milliseconds(50);
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      RunResult& r = perThread[static_cast<std::size_t>(t)];
      // Reserving up front keeps reallocation out of the measured stretch: 5 s give 8,333 + 16 =
      // 8,349 entries per thread.
      r.latenciesUs.reserve(static_cast<std::size_t>(seconds * kEventsPerSecond / kThreads) + 16);
      std::vector<std::string> urls;
      std::vector<std::int64_t> done(kInFlightPerThread, 0);
      int generation = 0;
      // Reads the generation by reference, so a slot started again after an increment gets a new
      // URL. The thread number keeps the URLs of different threads apart.
      auto url = [&](int slot) {
        return "https://repo.example/org/t" + std::to_string(t) + "/artifact-" + std::to_string(slot) + "-" +
               std::to_string(generation) + ".jar";
      };
      for (int s = 0; s < kInFlightPerThread; ++s) {
        urls.push_back(url(s));
        logger.downloadingArtifact(urls.back(), artifact);
        logger.downloadLength(urls.back(), 1'000'000, 0, false);
      }
      std::this_thread::sleep_until(start);
      const double cpu0 = threadCpuSeconds();
      auto next = start;
      for (std::size_t i = 0; Clock::now() < end; ++i) {
        if (i % kInFlightPerThread == 0) {
          std::this_thread::sleep_until(next);
          // The next burst is counted from the planned time, not from now, so a late burst does
          // not lower the overall rate.
          next += kBurstGap;
        }
        const int slot = static_cast<int>(i % kInFlightPerThread);
        auto& bytes = done[static_cast<std::size_t>(slot)];
        // A transfer takes 1,000 events of 1,000 bytes. With one event per slot every 3 ms, it
        // ends after about 3 s.
        bytes += 1000;
        // Only the downloadProgress call lies between the two clock readings. The calls that end
        // and start transfers count in eventCpu but not in the latencies.
        const auto before = Clock::now();
        logger.downloadProgress(urls[static_cast<std::size_t>(slot)], bytes);
        const auto after = Clock::now();
        r.latenciesUs.push_back(std::chrono::duration<double, std::micro>(after - before).count());
        ++r.events;
        if (bytes >= 1'000'000) {  // a transfer ends and the next one starts
          logger.downloadedArtifact(urls[static_cast<std::size_t>(slot)], true);
          ++generation;
          urls[static_cast<std::size_t>(slot)] = url(slot);
          logger.downloadingArtifact(urls[static_cast<std::size_t>(slot)], artifact);
          logger.downloadLength(urls[static_cast<std::size_t>(slot)], 1'000'000, 0, false);
          bytes = 0;
        }
      }
      // Taken before the remaining transfers are closed, so those calls are not charged to the
      // events.
      r.eventCpu = threadCpuSeconds() - cpu0;
      for (const auto& u : urls) logger.downloadedArtifact(u, true);
    });
  }
  std::this_thread::sleep_until(start);
  // Linux keeps at most 15 characters of a thread name, and this prefix is exactly 15 long, so a
  // longer name still matches in its shortened form.
  if (sampleRedraw) redraw0 = cpuOfThreadsNamed("pelorand-progre");
  // The process clock is read after the first scan of /proc and, at the end, before the second
  // one, so the scans are not charged to the process. The terminal reader's time is subtracted
  // because it stands in for a terminal outside the program.
  const double process0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - clockSeconds(readerClock);
  std::this_thread::sleep_until(end);
  const double process1 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - clockSeconds(readerClock);
  if (sampleRedraw) redraw1 = cpuOfThreadsNamed("pelorand-progre");
  for (auto& th : threads) th.join();
  RunResult total;
  total.seconds = seconds;
  total.redrawCpu = redraw1 - redraw0;
  total.processCpu = process1 - process0;
  for (auto& r : perThread) {
    total.eventCpu += r.eventCpu;
    total.events += r.events;
    total.latenciesUs.insert(total.latenciesUs.end(), r.latenciesUs.begin(), r.latenciesUs.end());
  }
  std::sort(total.latenciesUs.begin(), total.latenciesUs.end());
  return total;
}

void print(const char* name, const RunResult& r) {
  // Picks a quantile by index and needs sorted, non-empty latencies: for 50,000 values, p99 is
  // index 49,499.
  auto at = [&](double q) { return r.latenciesUs[static_cast<std::size_t>(q * static_cast<double>(r.latenciesUs.size() - 1))]; };
  double calls = 0;
  for (double l : r.latenciesUs) calls += l;
  // CPU times are in seconds and latencies in microseconds, hence the factor 1000 for the former
  // and the division by 1000 for the latter to reach ms per second. Latencies are elapsed time, so
  // they include any waiting inside a call.
  std::printf("%-22s events/s %6.0f | process CPU %6.2f ms/s | event threads %6.2f ms/s, in event calls %5.2f ms/s"
              " | redraw thread %5.2f ms/s | call latency us: median %.2f p99 %.2f max %.1f\n",
              name, static_cast<double>(r.events) / r.seconds, 1000 * r.processCpu / r.seconds,
              1000 * r.eventCpu / r.seconds, calls / 1000 / r.seconds, 1000 * r.redrawCpu / r.seconds, at(0.5), at(0.99), r.latenciesUs.back());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::stod(argv[1]) : 5.0;
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of this process. The
  // other side can be opened only after grantpt and unlockpt.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("pseudo-terminal");
    return 1;
  }
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    std::perror("pseudo-terminal");
    return 1;
  }
  std::atomic<long long> drained{0};
  // Without this thread the terminal's buffer would fill up and writes to the other side would
  // block. The loop ends when read returns 0 or an error, as it does on Linux once the other side
  // is closed.
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) drained += n;
  });
  clockid_t readerClock{};
  ::pthread_getcpuclockid(reader.native_handle(), &readerClock);

  auto bars = std::make_shared<loggers::ProgressBarRefreshDisplay>([] {}, [] {}, [] { return 120; });
  auto logger = std::make_shared<loggers::RefreshLogger>(std::make_shared<internal::FdWriter>(slave), bars);
  // init comes before the first event, and stop only after runStream has joined the event threads,
  // so no event reaches a stopped logger.
  logger->init();
  const RunResult withBars = runStream(*logger, seconds, true, readerClock);
  logger->stop();

  NoOpCacheLogger noOp;
  // Measures what the harness itself costs: the sleeps, the clock readings and the bookkeeping.
  // Redraw time is not sampled and stays 0.
  const RunResult baseline = runStream(noOp, seconds, false, readerClock);

  print("RefreshLogger (bars)", withBars);
  print("NoOpCacheLogger", baseline);
  // The logger's cost: what the whole process (the terminal's reader left out) spends beyond
  // the same stream through the no-op logger.
  const double share = std::max(0.0, withBars.processCpu - baseline.processCpu) / seconds * 100;
  // One percent of a core is 10 ms per second, hence the factor 10.
  std::printf("logger cost, whole process over the no-op stream: %.2f ms/s = %.3f %% of one core (goal < 1 %%, ratio %.2f)\n",
              10 * share, share, share / 1.0);
  double barsCalls = 0, noOpCalls = 0;
  for (double l : withBars.latenciesUs) barsCalls += l;
  for (double l : baseline.latenciesUs) noOpCalls += l;
  // A second estimate from other measurements: elapsed time inside the calls, converted from
  // microseconds, plus the redraw thread's CPU time. Unlike the share above, it can come out
  // negative.
  const double direct = ((barsCalls - noOpCalls) / 1e6 + withBars.redrawCpu) / seconds * 100;
  std::printf("logger cost, event calls over the no-op calls + redraw thread: %.2f ms/s = %.3f %% of one core (ratio %.2f)\n",
              10 * direct, direct, direct / 1.0);
  // The reader thread may still be adding to the count here, which is why it is atomic.
  std::printf("terminal received %lld bytes\n", drained.load());
  ::close(slave);
  ::close(master);
  // The reader uses local variables of main by reference and must end before they go. Destroying a
  // thread that was not joined would also terminate the program.
  reader.join();
  return 0;
}
