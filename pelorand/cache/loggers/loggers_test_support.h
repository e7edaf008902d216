// Test helpers of the loggers: a clock the test sets, and a display that records what the
// refresh logger hands it and can hold a redraw until the test lets it go.
#pragma once

#include "pelorand/cache/download/clock.h"
#include "pelorand/cache/loggers/refresh_display.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// The time moves only when a test calls `set` or `advance`, so rates and elapsed times come out
// exact.
class FakeClock final : public pelorand::cache::Clock {
 public:
  explicit FakeClock(std::int64_t now = 1'700'000'000'000) : now_(now) {}
  std::int64_t millis() const override { return now_.load(); }
  std::string toString() const override { return "FakeClock"; }
  void set(std::int64_t now) { now_.store(now); }
  void advance(std::int64_t ms) { now_.fetch_add(ms); }

 private:
  // Atomic, so a test can move the time while another thread reads it.
  std::atomic<std::int64_t> now_;
};

inline std::string threadName() {
  // Linux thread names take at most 16 bytes with the terminator. The zeroed buffer makes the
  // result an empty string if the call fails.
  char name[32] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

// One mutex guards all the recorded state, and one condition variable serves both sides: tests
// waiting for an update and a redraw waiting for `release`. Both sides recheck their own condition
// after a wakeup, hence `notify_all`.
class RecordingDisplay final : public pelorand::cache::loggers::RefreshDisplay {
 public:
  // The lists run in parallel: `doneInfos[i]` belongs to `done[i]`, and `runningInfos[i]` to
  // `running[i]`.
  struct Update {
    std::vector<std::string> done, running;
    std::vector<pelorand::cache::loggers::RefreshInfo> doneInfos, runningInfos;
    bool changed;
    std::string thread;
    std::thread::id threadId;
    pid_t tid;  // the redraw thread's, as /proc/self/task lists it
  };

  explicit RecordingDisplay(std::chrono::milliseconds interval = std::chrono::milliseconds(5))
      : interval_(interval) {}

  std::chrono::milliseconds refreshInterval() const override { return interval_; }
  void newEntry(pelorand::cache::loggers::CharWriter&, const std::string& url,
                const pelorand::cache::loggers::RefreshInfo&) override {
    add("new " + url);
  }
  void removeEntry(pelorand::cache::loggers::CharWriter&, const std::string& url,
                   const pelorand::cache::loggers::RefreshInfo& info) override {
    add(std::string("remove ") + url + (info.success() ? " ok" : " failed"));
  }
  void sizeHint(std::int32_t n) override { add("sizeHint " + std::to_string(n)); }
  void stop(pelorand::cache::loggers::CharWriter&) override {
    std::lock_guard lock(mutex_);
    // `update` gives up the mutex only while it waits in a hold, so an overlap can be seen only if
    // the test has called `hold` first.
    if (inUpdate_) overlapped_ = true;
    ++stops_;
    events_.push_back("stop");
    cv_.notify_all();
  }
  void update(pelorand::cache::loggers::CharWriter& out, const std::vector<pelorand::cache::loggers::Entry>& done,
              const std::vector<pelorand::cache::loggers::Entry>& running, bool changed) override {
    std::unique_lock lock(mutex_);
    inUpdate_ = true;
    Update u{{}, {}, {}, {}, changed, threadName(), std::this_thread::get_id(), ::gettid()};
    for (const auto& [url, info] : done) {
      u.done.push_back(url);
      u.doneInfos.push_back(info);
    }
    for (const auto& [url, info] : running) {
      u.running.push_back(url);
      u.runningInfos.push_back(info);
    }
    // Recorded and announced before the wait below, so `waitUpdates` can return while the redraw
    // is still held inside this call.
    updates_.push_back(std::move(u));
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_; });
    if (fail_) {
      // Cleared before the throw, or a later `stop` would count as overlapping. A failed update
      // stays in `updates_` but does not add to `frameEnds_`.
      inUpdate_ = false;
      throw std::runtime_error("redraw failed");
    }
    if (write_) out.write("frame\n");
    inUpdate_ = false;
    ++frameEnds_;
  }

  // Holds every redraw inside `update` until `release`.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    cv_.notify_all();
  }
  // Stays in force: each later update is recorded and then throws.
  void failUpdates() {
    std::lock_guard lock(mutex_);
    fail_ = true;
  }
  void writeFrames() {
    std::lock_guard lock(mutex_);
    write_ = true;
  }
  // Waits until at least `n` updates began; false after a minute (a hang, not a timing).
  bool waitUpdates(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return updates_.size() >= n; });
  }
  // Waits for the first update at or after `from` that satisfies `p`; its index, or -1.
  template <class P>
  int waitFor(std::size_t from, P p) {
    std::unique_lock lock(mutex_);
    int found = -1;
    // The search starts over from `from` at every wakeup. `p` runs with the mutex held, so it must
    // not call this object's accessors, which lock the same non-recursive mutex.
    cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (std::size_t i = from; i < updates_.size(); ++i) {
        if (p(updates_[i])) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Returns a copy, so a test can go through it while the redraw thread appends more.
  std::vector<Update> updates() const {
    std::lock_guard lock(mutex_);
    return updates_;
  }
  std::size_t updateCount() const {
    std::lock_guard lock(mutex_);
    return updates_.size();
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
  }
  // Updates that ran to their end.
  int frameEnds() const {
    std::lock_guard lock(mutex_);
    return frameEnds_;
  }
  bool overlapped() const {
    std::lock_guard lock(mutex_);
    return overlapped_;
  }

 private:
  // Takes the lock itself, so callers must not hold it; `stop`, which does, appends to `events_`
  // directly.
  void add(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }

  const std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Update> updates_;
  std::vector<std::string> events_;
  int stops_ = 0;
  int frameEnds_ = 0;
  bool held_ = false, fail_ = false, write_ = false, inUpdate_ = false, overlapped_ = false;
};

}  // namespace testing_support
