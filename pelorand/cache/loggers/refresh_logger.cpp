#include "pelorand/cache/loggers/refresh_logger.h"

#include "pelorand/cache/loggers/fallback_refresh_display.h"
#include "pelorand/cache/loggers/file_type_refresh_display.h"
#include "pelorand/cache/loggers/progress_bar_refresh_display.h"
#include "pelorand/cache/download/thread_util.h"
#include "pelorand/paths/platform_switches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace pelorand::cache::loggers {
namespace {

// Whether the redraw job is inside a run, so that closing can wait for it; whether a run
// failed, which ends the redraws of the period; and whether the period is closed, after
// which no run starts.
struct Ticker {
  std::mutex mutex;
  std::condition_variable idle;
  bool running = false;
  bool failed = false;
  bool closed = false;
  std::shared_ptr<ScheduledThreadPool::Handle> handle;
};

// Falling fraction, an absent one counting as 0 and NaN after everything else.
bool runsAhead(const Entry& a, const Entry& b) {
  const double fa = a.second.fraction().value_or(0.0);
  const double fb = b.second.fraction().value_or(0.0);
  if (std::isnan(fa) || std::isnan(fb)) return !std::isnan(fa) && std::isnan(fb);
  return fa > fb;
}

}  // namespace

struct RefreshLogger::State {
  std::int32_t refCount = 1;
  std::shared_ptr<ScheduledThreadPool> managedScheduler;
  std::shared_ptr<UpdateDisplayRunnable> runnable;
  std::shared_ptr<Ticker> ticker;
  std::chrono::milliseconds interval{0};
  std::chrono::milliseconds closeWait{0};

  // Stops the redraws (waking the redraw thread at once), waits at most two intervals (the
  // close wait) for a run under way, then the final flush and the display's stop. A run
  // still under way past that bound (a writer blocked on a full standard error) keeps the
  // display: the final flush is skipped, so that closing never waits on it and never draws
  // beside it, nor after it over whatever the process prints next.
  void close() {
    {
      std::lock_guard lock(ticker->mutex);
      if (ticker->handle) ticker->handle->cancel();
    }
    managedScheduler->shutdown();
    bool idle;
    {
      std::unique_lock lock(ticker->mutex);
      idle = ticker->idle.wait_for(lock, closeWait, [&] { return !ticker->running; });
      ticker->closed = true;
    }
    if (idle) {
      runnable->stop();
      return;
    }
    runnable->abandon();
    // The scheduler's end waits for its thread, so the run that is stuck ends it elsewhere.
    ThreadUtil::daemonThreadFactory("pelorand-progress-bars")
        .newThread([scheduler = std::move(managedScheduler)]() mutable { scheduler.reset(); })
        .detach();
  }
};

std::shared_ptr<RefreshLogger> RefreshLogger::create() { return create(Options{}); }

std::shared_ptr<RefreshLogger> RefreshLogger::create(Options options) {
  return std::make_shared<RefreshLogger>(std::make_shared<internal::FdWriter>(2), defaultDisplay(), std::move(options));
}

std::shared_ptr<RefreshDisplay> RefreshLogger::defaultDisplay(bool fallbackMode, bool quiet) {
  if (fallbackMode) return std::make_shared<FallbackRefreshDisplay>(quiet);
  if (quiet) return FileTypeRefreshDisplay::create();
  return ProgressBarRefreshDisplay::create();
}

bool RefreshLogger::defaultFallbackMode() {
  static const bool fallback = !paths::Util::useAnsiOutput();
  return fallback;
}

RefreshLogger::RefreshLogger(std::shared_ptr<CharWriter> out, std::shared_ptr<RefreshDisplay> display,
                             Options options)
    : out_(std::move(out)),
      display_(std::move(display)),
      options_(std::move(options)),
      runnable_(std::make_shared<UpdateDisplayRunnable>(out_, display_)) {}

RefreshLogger::~RefreshLogger() {
  std::unique_ptr<State> state;
  {
    std::lock_guard lock(lock_);
    state = std::move(state_);
    open_.store(nullptr);
  }
  if (!state) return;
  try {
    state->close();
  } catch (const std::exception&) {
    // The writer failed at the final flush; nothing is left to report it to.
  }
}

std::string RefreshLogger::identity() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "@%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this)));
  return std::string("RefreshLogger") + buf;
}

RefreshLogger::UpdateDisplayRunnable& RefreshLogger::updateRunnable() const {
  auto* runnable = open_.load();
  if (!runnable) throw std::runtime_error("Uninitialized TermDisplay " + identity());
  return *runnable;
}

void RefreshLogger::checkInitialized() { (void)updateRunnable(); }

void RefreshLogger::checkingArtifact(const std::string& url, const core::Artifact& artifact) {
  if (options_.logChanging && artifact.changing()) {
    updateRunnable().log("Checking changing artifact " + RefreshDisplay::shownUrl(url));
  }
}

void RefreshLogger::checkingUpdates(const std::string& url, TimeOpt currentTimeOpt) {
  updateRunnable().newEntry(url, CheckUpdateInfo({.currentTimeOpt = currentTimeOpt}));
}

void RefreshLogger::checkingUpdatesResult(const std::string& url, TimeOpt currentTimeOpt, TimeOpt remoteTimeOpt) {
  const bool updateFound = remoteTimeOpt && (!currentTimeOpt || *remoteTimeOpt > *currentTimeOpt);
  updateRunnable().removeEntry(url, !updateFound, [&](const RefreshInfo& info) -> RefreshInfo {
    const auto* check = info.checkUpdate();
    if (!check) throw std::runtime_error("Incoherent display state for " + url);
    return check->withRemoteTimeOpt(remoteTimeOpt).withIsDone(true);
  });
}

void RefreshLogger::downloadLength(const std::string& url, std::int64_t totalLength, std::int64_t alreadyDownloaded,
                                   bool watching) {
  updateRunnable().changeEntry(url, [&](const RefreshInfo& info) -> RefreshInfo {
    const auto* d = info.download();
    if (!d) throw std::runtime_error("Incoherent display state for " + url);
    return d->withLength(totalLength).withPreviouslyDownloaded(alreadyDownloaded).withWatching(watching);
  });
}

void RefreshLogger::downloadProgress(const std::string& url, std::int64_t downloaded) {
  updateRunnable().changeEntry(url, [&](const RefreshInfo& info) -> RefreshInfo {
    const auto* d = info.download();
    if (!d) throw std::runtime_error("Incoherent display state for " + url);
    return d->withDownloaded(downloaded);
  });
}

void RefreshLogger::downloadedArtifact(const std::string& url, bool success) {
  updateRunnable().removeEntry(url, success, [](const RefreshInfo& info) { return info; });
}

void RefreshLogger::downloadingArtifact(const std::string& url, const core::Artifact& /*artifact*/) {
  updateRunnable().newEntry(url, DownloadInfo({.startTime = options_.clock->millis()}));
}

void RefreshLogger::pickedModuleVersion(const std::string& module, const std::string& version) {
  if (options_.logPickedVersions) updateRunnable().log("Using " + module + ":" + version);
}

void RefreshLogger::init(std::optional<std::int32_t> sizeHint) {
  std::lock_guard lock(lock_);
  if (state_) {
    ++state_->refCount;
    return;
  }
  auto state = std::make_unique<State>();
  state->managedScheduler =
      options_.redrawThreadKeepAlive
          ? ThreadUtil::fixedScheduledThreadPool(1, "pelorand-progress-bars", *options_.redrawThreadKeepAlive)
          : ThreadUtil::fixedScheduledThreadPool(1, "pelorand-progress-bars");
  runnable_->reopen();
  state->runnable = runnable_;
  if (sizeHint) display_->sizeHint(*sizeHint);
  state->interval = display_->refreshInterval();
  state->closeWait = options_.closeWait.value_or(2 * state->interval);
  state->ticker = std::make_shared<Ticker>();
  // The job owns the runnable and the ticker, so both live as long as the task that runs them.
  auto job = [runnable = state->runnable, ticker = state->ticker] {
    {
      std::lock_guard guard(ticker->mutex);
      if (ticker->failed || ticker->closed) return;
      ticker->running = true;
    }
    bool failed = false;
    try {
      runnable->run();
    } catch (...) {
      failed = true;  // a failed redraw ends this period's redraws, silently
    }
    std::lock_guard guard(ticker->mutex);
    ticker->running = false;
    if (failed) {
      ticker->failed = true;
      if (ticker->handle) ticker->handle->cancel();
    }
    ticker->idle.notify_all();
  };
  auto handle = state->managedScheduler->scheduleAtFixedRate(job, state->interval, state->interval);
  {
    std::lock_guard guard(state->ticker->mutex);
    state->ticker->handle = std::move(handle);
  }
  open_.store(runnable_.get());
  state_ = std::move(state);
}

void RefreshLogger::stop() {
  std::lock_guard lock(lock_);
  if (!state_) return;
  if (--state_->refCount >= 1) return;
  // The logger is idle again whatever the close reports.
  std::unique_ptr<State> state = std::move(state_);
  open_.store(nullptr);
  state->close();
}

// ---- the redraw task ----

void RefreshLogger::UpdateDisplayRunnable::reopen() {
  std::lock_guard display(displayLock_);
  {
    std::lock_guard lock(messagesLock_);
    messages_.clear();
  }
  {
    std::lock_guard lock(listsLock_);
    downloads_.clear();
    doneQueue_.clear();
  }
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.lock);
    shard.infos.clear();
  }
  needsUpdate_.store(false);
  stopped_.store(false);
}

void RefreshLogger::UpdateDisplayRunnable::log(std::string message) {
  std::lock_guard lock(messagesLock_);
  messages_.push_back(std::move(message));
}

void RefreshLogger::UpdateDisplayRunnable::newEntry(const std::string& url, const RefreshInfo& info) {
  Shard& shard = shardOf(url);
  {
    std::lock_guard lock(shard.lock);
    if (shard.infos.contains(url)) throw AssertionError("Attempts to download " + url + " twice in parallel");
  }
  {
    std::lock_guard lock(shard.lock);
    if (!shard.infos.try_emplace(url, info).second) {
      throw AssertionError("Attempts to download " + url + " twice in parallel (second check)");
    }
  }
  display_->newEntry(*out_, url, info);
  {
    std::lock_guard lock(listsLock_);
    downloads_.push_back(url);
  }
  markChanged();
}

void RefreshLogger::UpdateDisplayRunnable::removeEntry(const std::string& url, bool success, const Finish& finish) {
  std::optional<RefreshInfo> noted;
  {
    std::lock_guard lock(listsLock_);
    if (auto it = std::find(downloads_.begin(), downloads_.end(), url); it != downloads_.end()) downloads_.erase(it);
    std::optional<RefreshInfo> removed;
    {
      Shard& shard = shardOf(url);
      std::lock_guard infos(shard.lock);
      if (auto node = shard.infos.extract(url)) removed = std::move(node.mapped());
    }
    if (!removed) throw AssertionError(url + " was not being downloaded");
    if (success) doneQueue_.emplace_back(url, finish(*removed));
    noted = removed->withSuccess(success);
  }
  display_->removeEntry(*out_, url, *noted);
  markChanged();
}

void RefreshLogger::UpdateDisplayRunnable::changeEntry(const std::string& url,
                                                       const std::function<RefreshInfo(const RefreshInfo&)>& change) {
  {
    Shard& shard = shardOf(url);
    std::lock_guard lock(shard.lock);
    auto it = shard.infos.find(url);
    if (it == shard.infos.end()) throw AssertionError("Incoherent state (" + url + ")");
    it->second = change(it->second);
  }
  markChanged();
}

void RefreshLogger::UpdateDisplayRunnable::run() {
  std::lock_guard display(displayLock_);
  if (stopped_.load()) return;
  const bool changed = needsUpdate_.exchange(false);
  std::vector<Entry> done, running;
  if (changed) {
    std::lock_guard lock(listsLock_);
    done.swap(doneQueue_);
    running.reserve(downloads_.size());
    for (const std::string& url : downloads_) {
      Shard& shard = shardOf(url);
      std::lock_guard infos(shard.lock);
      auto it = shard.infos.find(url);
      if (it == shard.infos.end()) throw AssertionError("Incoherent state (" + url + ")");
      running.emplace_back(url, it->second);
    }
  }
  std::stable_sort(done.begin(), done.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
  std::stable_sort(running.begin(), running.end(), runsAhead);
  flushMessages();
  display_->update(*out_, done, running, changed);
}

void RefreshLogger::UpdateDisplayRunnable::flushMessages() {
  bool wrote = false;
  for (;;) {
    std::string message;
    {
      std::lock_guard lock(messagesLock_);
      if (messages_.empty()) break;
      message = std::move(messages_.front());
      messages_.pop_front();
    }
    out_->write(message + "\n");
    wrote = true;
  }
  if (wrote) out_->flush();
}

void RefreshLogger::UpdateDisplayRunnable::stop() {
  std::lock_guard display(displayLock_);
  flushMessages();
  display_->stop(*out_);
  stopped_.store(true);
}

void RefreshLogger::UpdateDisplayRunnable::abandon() { stopped_.store(true); }

}  // namespace pelorand::cache::loggers
