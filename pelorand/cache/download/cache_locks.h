// CacheLocks: keeps concurrent downloads of one thing apart. Within the process, a table of
// the URLs being downloaded (a second thread is told at once that a URL is taken); between
// processes sharing a cache folder, an exclusive open-file-description lock on the file's
// ".lock" companion, tried without blocking, with a caller's callback run while somebody
// else holds it. Once locked, the path must still name the locked file (a holder may have
// deleted it meanwhile); otherwise the lock file is opened anew.
//
//   auto r = CacheLocks::withLockOr(root, file, retry, [&] { return transfer(); },
//                                   [&]() -> std::optional<R> { return pollOtherHolder(); });
#pragma once

#include "pelorand/cache/download/download_failures.h"
#include "pelorand/cache/download/retry.h"
#include "pelorand/paths/cache_path.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace pelorand::cache {

// One open lock file and the try-lock on it.
class LockFileHandle {
 public:
  enum class Outcome { Locked, HeldElsewhere, DeadlockAvoided };

  // Opens (creating, never truncating) the lock file for writing. Throws std::system_error.
  explicit LockFileHandle(const std::filesystem::path& path);
  ~LockFileHandle();
  LockFileHandle(const LockFileHandle&) = delete;
  LockFileHandle& operator=(const LockFileHandle&) = delete;

  // Tries the exclusive lock over the whole file without waiting. A lock held by another
  // process, or by this process through another handle, is HeldElsewhere.
  Outcome tryLock();
  void unlock();
  // True when the path still names the file this handle has open.
  bool stillNamed() const;
  void close();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

struct CacheLocks {
  // Runs body when no other thread of the process holds `url`; nothing at once otherwise.
  // The entry is removed however body ends.
  template <class F>
  static auto withUrlLock(const std::string& url, F&& body) -> std::optional<std::invoke_result_t<F&>> {
    if (!tryTakeUrl(url)) return std::nullopt;
    struct Release {
      const std::string& url;
      ~Release() { releaseUrl(url); }
    } release{url};
    return std::optional<std::invoke_result_t<F&>>(body());
  }

  // Runs body while this process holds the lock file of `file`, or the first present answer
  // of ifLocked while somebody else holds it (called once per pass; its own pause between
  // passes). The holder deletes the lock file after releasing it.
  template <class R>
  static R withLockOr(const std::filesystem::path& cache, const std::filesystem::path& file, const Retry& retry,
                      const std::function<R()>& body, const std::function<std::optional<R>()>& ifLocked) {
    std::optional<R> result;
    lockLoop(cache, file, retry, [&] { result.emplace(body()); },
             [&] {
               auto r = ifLocked();
               if (r) result.emplace(std::move(*r));
               return result.has_value();
             });
    return std::move(*result);
  }

  // The archive cache's form: open retried 4 times from 100 ms.
  template <class R>
  static R withLockOr(const std::filesystem::path& cache, const std::filesystem::path& file,
                      const std::function<R()>& body, const std::function<std::optional<R>()>& ifLocked) {
    return withLockOr<R>(cache, file, Retry(4, std::chrono::milliseconds(100), 2.0), body, ifLocked);
  }

  // Runs body under the cache-wide structure lock; a failure to get it throws IoFailure.
  // The threads of the process wanting turns of one cache line up, and the first of them
  // takes the turns of those behind it too, in the order they came, the bodies of those that
  // line up while it holds the lock in that same hold: the lock file is made, locked and
  // deleted once for them, and no thread is woken in between. Each caller gets its own
  // body's result or exception, as soon as its body has run.
  template <class F>
  static auto withStructureLock(const std::filesystem::path& cache, F&& body) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      structureTurn(cache, [&] { body(); });
    } else {
      std::optional<R> result;
      structureTurn(cache, [&] { result.emplace(body()); });
      return std::move(*result);
    }
  }

  // Tests only: whether the process's URL table holds `url`.
  static bool urlHeld(const std::string& url);

 private:
  // One turn of the structure lock of `cache` running body, taken by this thread or by the
  // one serving the line. Throws what body throws, or IoFailure when the lock fails.
  static void structureTurn(const std::filesystem::path& cache, const std::function<void()>& body);
  static bool tryTakeUrl(const std::string& url);
  static void releaseUrl(const std::string& url) noexcept;
  // ifLocked answers true when the wait is over.
  static void lockLoop(const std::filesystem::path& cache, const std::filesystem::path& file, const Retry& retry,
                       const std::function<void()>& body, const std::function<bool()>& ifLocked);
};

}  // namespace pelorand::cache
