#include "pelorand/util/async/thread_pool.h"

#include "pelorand/util/async/error_text.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace pelorand::util {
namespace {

thread_local ThreadPool* tPool = nullptr;
thread_local const std::string* tThreadName = nullptr;
// Jobs the running job of this pool thread queued on its own pool without waking a thread:
// this thread takes one of them when its job returns, and finds servers for the rest then,
// or as soon as it blocks.
thread_local std::size_t tDeferred = 0;

constexpr std::size_t kSystemNameLimit = 15;
// How long a thread that ran out of jobs keeps looking before it sleeps: long enough for
// the short job another pool runs between two steps of a chain, so that the next step
// needs no wake-up.
constexpr auto kSpin = std::chrono::microseconds(50);

}  // namespace

ThreadPool::ThreadPool(std::size_t size, std::string namePrefix) : ThreadPool(size, std::move(namePrefix), std::nullopt) {}

ThreadPool::ThreadPool(std::size_t size, std::string namePrefix, std::optional<std::chrono::nanoseconds> keepAlive)
    : size_(size), namePrefix_(std::move(namePrefix)), keepAlive_(keepAlive) {
  if (size_ == 0) throw std::invalid_argument("a thread pool needs at least one thread");
  if (keepAlive_ && keepAlive_->count() < 0) throw std::invalid_argument("a thread pool's keep-alive cannot be negative");
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  allExited_.wait(lock, [this] { return workers_.empty(); });
  joinRetired(lock);
}

void ThreadPool::execute(Job job) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    throw RejectedExecution("thread pool \"" + namePrefix_ + "\" is shut down and takes no more jobs");
  }
  queue_.push_back(std::move(job));
  queued_.store(queue_.size(), std::memory_order_release);
  // A job queued by a job of this pool waits for its own thread, which comes back to the
  // queue when that job returns: a chain of continuations stays on one thread instead of
  // waking another for every step.
  if (tPool == this) {
    ++tDeferred;
    return;
  }
  // Each looking thread takes one job.
  if (queue_.size() <= spinning_) return;
  if (runningLocked() < size_ && spawnLocked()) return;
  if (workers_.empty()) {
    queue_.pop_back();
    queued_.store(queue_.size(), std::memory_order_release);
    throw RejectedExecution("thread pool \"" + namePrefix_ + "\" cannot start a thread");
  }
  wakeIdleLocked();
}

void ThreadPool::wakeIdleLocked() noexcept {
  // Wake an idle thread only when none is on its way already.
  if (idle_ <= wakeups_) return;
  ++wakeups_;
  wake_.notify_one();
}

void ThreadPool::serveLocked() noexcept {
  if (runningLocked() < size_ && spawnLocked()) return;
  wakeIdleLocked();
}

void ThreadPool::serveDeferredLocked(bool takesOne) noexcept {
  const std::size_t covered = spinning_ + (takesOne ? 1 : 0);
  std::size_t owed = queue_.size() > covered ? std::min(tDeferred, queue_.size() - covered) : 0;
  tDeferred = 0;
  for (; owed > 0; --owed) serveLocked();
}

void ThreadPool::shutdown() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
}

std::vector<std::string> ThreadPool::threadNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(workers_.size());
  for (const auto& w : workers_) names.push_back(w.name);
  return names;
}

ThreadPool* ThreadPool::current() noexcept { return tPool; }

std::string ThreadPool::currentThreadName() { return tThreadName != nullptr ? *tThreadName : std::string(); }

ThreadPool& ThreadPool::defaultPool() {
  static ThreadPool* pool =
      new ThreadPool(std::max(1u, std::thread::hardware_concurrency()), "pelorand-default");
  return *pool;
}

// Called with the lock held, so that a new worker cannot retire before its record is whole.
// False when the system has no thread to give; the queued jobs then wait for running ones.
bool ThreadPool::spawnLocked() noexcept {
  try {
    auto& worker = workers_.emplace_back();
    worker.name = namePrefix_ + "-thread-" + std::to_string(nextThreadNumber_++);
    worker.thread = std::thread(&ThreadPool::workerLoop, this, &worker);
    return true;
  } catch (...) {
    if (!workers_.empty() && !workers_.back().thread.joinable()) workers_.pop_back();
    return false;
  }
}

void ThreadPool::joinRetired(std::unique_lock<std::mutex>& lock) {
  if (retired_.empty()) return;
  auto done = std::move(retired_);
  retired_.clear();
  lock.unlock();
  for (auto& t : done) t.join();
  lock.lock();
}

void ThreadPool::workerLoop(Worker* worker) {
  tPool = this;
  tThreadName = &worker->name;
  BlockingScope::setThreadListener(this);
  ::pthread_setname_np(::pthread_self(), worker->name.substr(0, kSystemNameLimit).c_str());

  std::unique_lock lock(mutex_);
  // Reap threads that left earlier, so that replaced threads do not pile up unjoined.
  joinRetired(lock);
  bool looked = false;
  for (;;) {
    // Threads started while others were blocked leave once those are back.
    if (runningLocked() > size_) break;
    if (!queue_.empty()) {
      Job job = std::move(queue_.front());
      queue_.pop_front();
      queued_.store(queue_.size(), std::memory_order_release);
      looked = false;
      lock.unlock();
      try {
        job();
      } catch (...) {
        reportUndelivered(std::current_exception());
      }
      job = nullptr;  // the job's captures go before the lock is taken again
      lock.lock();
      // This thread takes one of the jobs it queued, unless it is about to leave.
      serveDeferredLocked(runningLocked() <= size_);
      continue;
    }
    if (stopping_) break;
    if (!looked) {
      // Look for a job a little while before sleeping; `execute` wakes no one for a job a
      // looking thread will take.
      looked = true;
      ++spinning_;
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kSpin;
      while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      lock.lock();
      --spinning_;
      continue;
    }
    ++idle_;
    bool timedOut = false;
    if (keepAlive_) {
      timedOut = wake_.wait_for(lock, *keepAlive_) == std::cv_status::timeout;
    } else {
      wake_.wait(lock);
    }
    --idle_;
    if (wakeups_ > 0) --wakeups_;
    // A job queued as the wait ran out is still taken: it may have counted on this thread.
    if (timedOut && queue_.empty() && !stopping_) break;
  }

  BlockingScope::setThreadListener(nullptr);
  auto it = std::find_if(workers_.begin(), workers_.end(), [&](const Worker& w) { return &w == worker; });
  retired_.push_back(std::move(it->thread));
  workers_.erase(it);
  tThreadName = nullptr;
  tPool = nullptr;
  if (workers_.empty()) allExited_.notify_all();
}

void ThreadPool::blockingBegins() noexcept {
  std::lock_guard lock(mutex_);
  ++blocked_;
  // Blocked, this thread takes none of the jobs it queued.
  serveDeferredLocked(false);
  if (queue_.empty() || runningLocked() >= size_) return;
  if (idle_ > wakeups_) {
    ++wakeups_;
    wake_.notify_one();
    return;
  }
  spawnLocked();
}

void ThreadPool::blockingEnds() noexcept {
  std::lock_guard lock(mutex_);
  --blocked_;
  if (runningLocked() > size_ && idle_ > 0) wake_.notify_all();
}

}  // namespace pelorand::util
