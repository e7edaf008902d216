#include "pelorand/util/thread_pool.h"

#include "pelorand/util/error_text.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace pelorand::util {
namespace {

thread_local ThreadPool* tPool = nullptr;
thread_local const std::string* tThreadName = nullptr;

constexpr std::size_t kSystemNameLimit = 15;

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
  // Queued by one of this pool's own threads with nothing else waiting: that thread takes it
  // as soon as its current job ends, so a chain of short reactions stays on one thread
  // instead of waking another for each step. Should the thread block first, its wait
  // wakes or starts another one.
  if (tPool == this && queue_.size() == 1) return;
  if (runningLocked() < size_ && spawnLocked()) return;
  if (workers_.empty()) {
    queue_.pop_back();
    throw RejectedExecution("thread pool \"" + namePrefix_ + "\" cannot start a thread");
  }
  // Wake an idle thread only when none is on its way already.
  if (idle_ <= wakeups_) return;
  ++wakeups_;
  wake_.notify_one();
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
  for (;;) {
    // Threads started while others were blocked leave once those are back; a job this
    // thread queued for itself goes to another one.
    if (runningLocked() > size_) {
      if (!queue_.empty() && idle_ > wakeups_) {
        ++wakeups_;
        wake_.notify_one();
      }
      break;
    }
    if (!queue_.empty()) {
      Job job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        reportUndelivered(std::current_exception());
      }
      job = nullptr;  // the job's captures go before the lock is taken again
      lock.lock();
      continue;
    }
    if (stopping_) break;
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
