// A CacheLogger for tests that records every event as one line of text, in arrival order,
// from any thread: "downloadLength(http://h/a.jar, 10, 0, false)". Options print as
// "Some(x)" or "None".
#pragma once

#include "pelorand/cache/base/cache_logger.h"

#include <mutex>
#include <string>
#include <vector>

namespace pelorand::cache {

// Each override turns its arguments into one line and hands it to add(), the one place that
// appends; readers get copies, so a test can look at the events while other threads go on logging.
// Artifacts are left out of the text, which names the URL alone.
class RecordingCacheLogger final : public CacheLogger {
 public:
  using CacheLogger::init;

  void checkInitialized() override { add("checkInitialized()"); }
  void checkingArtifact(const std::string& url, const core::Artifact&) override { add("checkingArtifact(" + url + ")"); }
  void checkingUpdates(const std::string& url, TimeOpt current) override {
    add("checkingUpdates(" + url + ", " + opt(current) + ")");
  }
  void checkingUpdatesResult(const std::string& url, TimeOpt current, TimeOpt remote) override {
    add("checkingUpdatesResult(" + url + ", " + opt(current) + ", " + opt(remote) + ")");
  }
  void downloadLength(const std::string& url, std::int64_t total, std::int64_t already, bool watching) override {
    add("downloadLength(" + url + ", " + std::to_string(total) + ", " + std::to_string(already) + ", " +
        (watching ? "true" : "false") + ")");
  }
  void downloadProgress(const std::string& url, std::int64_t downloaded) override {
    add("downloadProgress(" + url + ", " + std::to_string(downloaded) + ")");
  }
  void downloadedArtifact(const std::string& url, bool success) override {
    add("downloadedArtifact(" + url + ", " + (success ? "true" : "false") + ")");
  }
  void downloadingArtifact(const std::string& url, const core::Artifact&) override {
    add("downloadingArtifact(" + url + ")");
  }
  void foundLocally(const std::string& url) override { add("foundLocally(" + url + ")"); }
  void gettingLength(const std::string& url) override { add("gettingLength(" + url + ")"); }
  void gettingLengthResult(const std::string& url, std::optional<std::int64_t> length) override {
    add("gettingLengthResult(" + url + ", " + opt(length) + ")");
  }
  // Overriding one init hides any other overload of that name in the base; the using-declaration
  // above keeps them callable on this type.
  void init(std::optional<std::int32_t> sizeHint) override { add("init(" + opt(sizeHint) + ")"); }
  void pickedModuleVersion(const std::string& module, const std::string& version) override {
    add("pickedModuleVersion(" + module + ", " + version + ")");
  }
  void removedCorruptFile(const std::string& url, const std::optional<std::string>& reason) override {
    // A present reason goes in as it is, without quoting. opt() cannot serve here, since
    // std::to_string takes no string.
    add("removedCorruptFile(" + url + ", " + (reason ? "Some(" + *reason + ")" : std::string("None")) + ")");
  }
  void stop() override { add("stop()"); }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events whose text starts with `prefix` (an event name, or a name and "(" + url).
  std::vector<std::string> eventsStartingWith(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      // rfind from position 0 can match at the start alone, so this is a prefix test that does not
      // scan the line. The prefix "gettingLength" also picks up "gettingLengthResult(...)";
      // "gettingLength(" does not. An empty prefix matches each event.
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  template <class T>
  static std::string opt(const std::optional<T>& v) {
    return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
  }
  // The caller has built the line before the lock is taken, so the lock covers just the append;
  // the order of events is the order in which threads get the lock.
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  // Mutable so that the const readers can lock it; it guards events_.
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace pelorand::cache
