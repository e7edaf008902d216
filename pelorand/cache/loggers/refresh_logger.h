// RefreshLogger: the CacheLogger that shows download progress on standard error. It keeps a
// table of running transfers and update checks, and while a period of work is open (between
// the first `init` and the `stop` that matches it) one redraw thread hands snapshots of the
// table to a RefreshDisplay at the display's interval.
//
//   auto logger = RefreshLogger::create();           // bars on a terminal, plain lines elsewhere
//   logger->use([&] { return fetch(cache, logger); });
#pragma once

#include "pelorand/cache/base/cache_logger.h"
#include "pelorand/cache/download/clock.h"
#include "pelorand/cache/loggers/refresh_display.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelorand::cache {
class ScheduledThreadPool;
}

namespace pelorand::cache::loggers {

// A broken invariant of the event order: "assertion failed: " and what broke.
class AssertionError : public std::logic_error {
 public:
  explicit AssertionError(const std::string& what) : std::logic_error("assertion failed: " + what) {}
};

class RefreshLogger final : public CacheLogger {
 public:
  using CacheLogger::init;
  class UpdateDisplayRunnable;

  struct Options;
  // Standard error through a buffered writer, the default display, both log switches off.
  static std::shared_ptr<RefreshLogger> create();
  static std::shared_ptr<RefreshLogger> create(Options options);
  // Plain lines in fallback mode; else the file-type line when quiet; else progress bars.
  static std::shared_ptr<RefreshDisplay> defaultDisplay(bool fallbackMode, bool quiet = false);
  static std::shared_ptr<RefreshDisplay> defaultDisplay() { return defaultDisplay(defaultFallbackMode()); }
  // No ANSI output allowed; decided once per process.
  static bool defaultFallbackMode();

  struct Options {
    bool logChanging = false;
    bool logPickedVersions = false;
    std::shared_ptr<const Clock> clock = Clock::system();
    // How long a close waits for a redraw under way before it skips the final flush; none:
    // two refresh intervals. Tests that are not about that bound set a hang-sized one.
    std::optional<std::chrono::milliseconds> closeWait = std::nullopt;
    // How long a period's redraw thread stays with no redraw scheduled before it ends; none:
    // the scheduler's minute. A test that must see the period's redraws end sets zero, so that
    // the thread ends as soon as nothing is scheduled.
    std::optional<std::chrono::milliseconds> redrawThreadKeepAlive = std::nullopt;
  };
  RefreshLogger(std::shared_ptr<CharWriter> out, std::shared_ptr<RefreshDisplay> display, Options options);
  RefreshLogger(std::shared_ptr<CharWriter> out, std::shared_ptr<RefreshDisplay> display)
      : RefreshLogger(std::move(out), std::move(display), Options{}) {}
  // Closes a period still open, so that no redraw outlives the logger.
  ~RefreshLogger() override;

  void checkInitialized() override;
  void checkingArtifact(const std::string& url, const core::Artifact& artifact) override;
  void checkingUpdates(const std::string& url, TimeOpt currentTimeOpt) override;
  void checkingUpdatesResult(const std::string& url, TimeOpt currentTimeOpt, TimeOpt remoteTimeOpt) override;
  void downloadLength(const std::string& url, std::int64_t totalLength, std::int64_t alreadyDownloaded,
                      bool watching) override;
  void downloadProgress(const std::string& url, std::int64_t downloaded) override;
  void downloadedArtifact(const std::string& url, bool success) override;
  void downloadingArtifact(const std::string& url, const core::Artifact& artifact) override;
  void pickedModuleVersion(const std::string& module, const std::string& version) override;
  void init(std::optional<std::int32_t> sizeHint) override;
  void stop() override;

  const std::shared_ptr<RefreshDisplay>& display() const { return display_; }
  // The identity text of the "Uninitialized TermDisplay " failure.
  std::string identity() const;
  // Whether a period is open (for tests and the driver).
  bool isOpen() const { return open_.load() != nullptr; }

 private:
  struct State;
  UpdateDisplayRunnable& updateRunnable() const;

  std::shared_ptr<CharWriter> out_;
  std::shared_ptr<RefreshDisplay> display_;
  Options options_;
  std::mutex lock_;               // orders init and stop
  std::unique_ptr<State> state_;  // under lock_
  // One redraw task serves every period, emptied when a period opens: events then reach it
  // through a plain pointer, set while a period is open, instead of a counted reference.
  std::shared_ptr<UpdateDisplayRunnable> runnable_;
  std::atomic<UpdateDisplayRunnable*> open_{nullptr};
};

// The redraw task of one period with its table, lists and message queue.
class RefreshLogger::UpdateDisplayRunnable {
 public:
  using Finish = std::function<RefreshInfo(const RefreshInfo&)>;

  UpdateDisplayRunnable(std::shared_ptr<CharWriter> out, std::shared_ptr<RefreshDisplay> display)
      : out_(std::move(out)), display_(std::move(display)) {}

  // Empties the table, lists and queue for a new period.
  void reopen();
  void log(std::string message);
  void update() { markChanged(); }
  void newEntry(const std::string& url, const RefreshInfo& info);
  void removeEntry(const std::string& url, bool success, const Finish& finish);
  // Replaces url's record with `change` of it; `change` checks the kind.
  void changeEntry(const std::string& url, const std::function<RefreshInfo(const RefreshInfo&)>& change);
  // One redraw; serialised with `stop`.
  void run();
  void flushMessages();
  void stop();
  // Ends the period without the final flush, leaving the display to a redraw under way.
  void abandon();

 private:
  // Changes come from every download thread: write the flag only when it is not set yet, so
  // its cache line is not bounced between them at every event.
  void markChanged() {
    if (!needsUpdate_.load()) needsUpdate_.store(true);
  }
  struct alignas(64) Shard {
    std::mutex lock;  // held for single operations
    std::unordered_map<std::string, RefreshInfo> infos;
  };
  static constexpr std::size_t kShards = 16;
  Shard& shardOf(const std::string& url) { return shards_[std::hash<std::string>{}(url) % kShards]; }

  std::shared_ptr<CharWriter> out_;
  std::shared_ptr<RefreshDisplay> display_;
  std::mutex messagesLock_;
  std::deque<std::string> messages_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> needsUpdate_{false};
  std::mutex listsLock_;  // downloads_ and doneQueue_
  std::vector<std::string> downloads_;
  std::vector<Entry> doneQueue_;
  Shard shards_[kShards];  // the concurrent map of running records, by URL
  std::mutex displayLock_;  // one of update and stop at a time
};

}  // namespace pelorand::cache::loggers
