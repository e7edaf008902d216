// CacheLogger: the event sink through which the cache reports its work per URL (found
// locally, update checks, transfers with their length and progress, corrupt files removed).
// Every event does nothing by default; an implementation overrides what it shows and must
// take events from several download threads at once. `init`/`stop` bracket a period of
// work; `use` brackets code run now, `using_()` a deferred Task.
//
// An implementation that overrides `init(sizeHint)` should add `using CacheLogger::init;` so
// that the argument-less form stays visible on it.
#pragma once

#include "pelorand/core/artifact.h"
#include "pelorand/util/async/task.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace pelorand::cache {

class CacheLogger : public std::enable_shared_from_this<CacheLogger> {
 public:
  using TimeOpt = std::optional<std::int64_t>;  // ms since the epoch

  virtual ~CacheLogger() = default;

  virtual void checkInitialized() {}
  virtual void checkingArtifact(const std::string& /*url*/, const core::Artifact& /*artifact*/) {}
  virtual void checkingUpdates(const std::string& /*url*/, TimeOpt /*currentTimeOpt*/) {}
  virtual void checkingUpdatesResult(const std::string& /*url*/, TimeOpt /*currentTimeOpt*/,
                                     TimeOpt /*remoteTimeOpt*/) {}
  virtual void downloadLength(const std::string& /*url*/, std::int64_t /*totalLength*/,
                              std::int64_t /*alreadyDownloaded*/, bool /*watching*/) {}
  virtual void downloadProgress(const std::string& /*url*/, std::int64_t /*downloaded*/) {}
  virtual void downloadedArtifact(const std::string& /*url*/, bool /*success*/) {}
  virtual void downloadingArtifact(const std::string& /*url*/, const core::Artifact& /*artifact*/) {}
  virtual void foundLocally(const std::string& /*url*/) {}
  virtual void gettingLength(const std::string& /*url*/) {}
  virtual void gettingLengthResult(const std::string& /*url*/, std::optional<std::int64_t> /*length*/) {}
  virtual void init(std::optional<std::int32_t> /*sizeHint*/) {}
  // The size hint `init()` passes: none.
  virtual std::optional<std::int32_t> initDefaultSizeHint() const { return std::nullopt; }
  virtual void pickedModuleVersion(const std::string& /*module*/, const std::string& /*version*/) {}
  virtual void removedCorruptFile(const std::string& /*url*/, const std::optional<std::string>& /*reason*/) {}
  virtual void stop() {}

  void init() { init(initDefaultSizeHint()); }

  // init, then the body, then stop (also when the body throws); a failing init runs neither.
  template <class F>
  auto use(F&& body) -> std::invoke_result_t<F&&> {
    using R = std::invoke_result_t<F&&>;
    init();
    if constexpr (std::is_void_v<R>) {
      try {
        std::forward<F>(body)();
      } catch (...) {
        stop();
        throw;
      }
      stop();
    } else {
      R value = [&]() -> R {
        try {
          return std::forward<F>(body)();
        } catch (...) {
          stop();
          throw;
        }
      }();
      stop();
      return value;
    }
  }

  // The bracket of a deferred Task on this logger.
  class Using {
   public:
    explicit Using(std::shared_ptr<CacheLogger> logger) : logger_(std::move(logger)) {}
    const std::shared_ptr<CacheLogger>& logger() const { return logger_; }

    // When run: init, the task (value or failure kept), stop, then the kept outcome. A
    // failing init skips the task and stop; a failing stop replaces the outcome.
    template <class T>
    util::Task<T> apply(const util::Task<T>& task) const {
      auto logger = logger_;
      return util::Task<bool>::delay([logger] {
               logger->init();
               return true;
             })
          .flatMap([task](bool) { return task.attempt(); })
          .flatMap([logger](const util::Attempt<T>& outcome) {
            logger->stop();
            return util::Task<T>::fromEither(outcome);
          });
    }

   private:
    std::shared_ptr<CacheLogger> logger_;
  };

  // A new bracket per call. The logger must be owned by a shared_ptr.
  Using using_() { return Using(shared_from_this()); }
};

// Keeps every default; each instance is equal only to itself.
class NoOpCacheLogger final : public CacheLogger {};

}  // namespace pelorand::cache
