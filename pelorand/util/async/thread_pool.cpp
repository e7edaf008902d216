#include "pelorand/util/async/thread_pool.h"

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/async/error_text.h"
#include "pelorand/util/async/tuning.h"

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

thread_local ThreadPool::Worker* ThreadPool::currentWorker_ = nullptr;

ThreadPool::ThreadPool(std::size_t size, std::string namePrefix) : ThreadPool(size, std::move(namePrefix), std::nullopt) {}

ThreadPool::ThreadPool(std::size_t size, std::string namePrefix, std::optional<std::chrono::nanoseconds> keepAlive)
    : size_(size), namePrefix_(std::move(namePrefix)), keepAlive_(keepAlive) {
  if (size_ == 0) throw std::invalid_argument("a thread pool needs at least one thread");
  if (keepAlive_ && keepAlive_->count() < 0) throw std::invalid_argument("a thread pool's keep-alive cannot be negative");
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wakeAllIdleLocked();
  allExited_.wait(lock, [this] { return workers_.empty(); });
  joinRetired(lock);
}

void ThreadPool::rejectIfStoppingLocked() const {
  if (stopping_) {
    throw RejectedExecution("thread pool \"" + namePrefix_ + "\" is shut down and takes no more jobs");
  }
}

void ThreadPool::queueLocked(Job job) {
  queue_.push_back(Queued{std::move(job), nextOrder_, {}});
  ++nextOrder_;
  queued_.store(queue_.size(), std::memory_order_release);
}

void ThreadPool::holdLocked(Worker& worker, Job job) {
  worker.held.push_back(Queued{std::move(job), nextOrder_, std::chrono::steady_clock::now()});
  ++nextOrder_;
  ++held_;
}

void ThreadPool::execute(Job job) {
  std::lock_guard lock(mutex_);
  rejectIfStoppingLocked();
  // A job queued by a job of this pool is held for that job's thread, which takes it when the
  // job returns: a chain of continuations, and the short jobs of one fan-out, stay on one
  // thread instead of waking others and leaving the data in another core's cache.
  if (tPool == this && currentWorker_ != nullptr && currentWorker_->blocking == 0) {
    holdLocked(*currentWorker_, std::move(job));
    return;
  }
  queueLocked(std::move(job));
  findThreadLocked();
}

void ThreadPool::executeBlocking(Job job) {
  std::lock_guard lock(mutex_);
  rejectIfStoppingLocked();
  queueLocked(std::move(job));
  // Queued by a job of this pool: that job's thread comes back to the queue when the job
  // returns, and finds threads for the others then, so that one blocking step after another
  // on one thread wakes no other.
  if (tPool == this && currentWorker_ != nullptr && currentWorker_->blocking == 0) {
    ++currentWorker_->deferred;
    return;
  }
  findThreadLocked();
}

void ThreadPool::executeAside(Job job) {
  std::lock_guard lock(mutex_);
  rejectIfStoppingLocked();
  queueLocked(std::move(job));
  findThreadLocked();
}

std::uint64_t ThreadPool::currentThread() const noexcept {
  return tPool == this && currentWorker_ != nullptr ? currentWorker_->number : 0;
}

void ThreadPool::executeOn(std::uint64_t thread, Job job) {
  std::lock_guard lock(mutex_);
  rejectIfStoppingLocked();
  Worker* target = nullptr;
  if (thread != 0) {
    for (auto& w : workers_) {
      if (w.number == thread) target = &w;
    }
  }
  if (target == nullptr || target->blocking > 0) {
    // Gone, or waiting for a future: whichever thread is free first.
    queueLocked(std::move(job));
    findThreadLocked();
    return;
  }
  holdLocked(*target, std::move(job));
  if (target == currentWorker_ && tPool == this) return;
  if (target->sleeping) {
    leaveIdleLocked(*target);
    target->wake.notify_one();
  } else if (target->looking) {
    target->handed.store(true, std::memory_order_release);
  } else {
    // Busy: some thread takes the job should it stay busy.
    ensureWatcherLocked();
  }
}

void ThreadPool::findThreadLocked() {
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

void ThreadPool::serveDeferredLocked(Worker& worker, bool takesOne) noexcept {
  const std::size_t covered = spinning_ + (takesOne ? 1 : 0);
  std::size_t owed = queue_.size() > covered ? std::min(worker.deferred, queue_.size() - covered) : 0;
  worker.deferred = 0;
  for (; owed > 0; --owed) serveLocked();
}

bool ThreadPool::heldOpenLocked(const Worker& worker, std::chrono::steady_clock::time_point now) const noexcept {
  const Queued& first = worker.held.front();
  return worker.blocking > 0 || first.order < worker.openBelow || now - first.since >= tuning::kHeldFor;
}

bool ThreadPool::wakeIdleLocked() noexcept {
  if (idle_.empty()) return false;
  Worker* w = idle_.back();
  idle_.pop_back();
  w->sleeping = false;
  w->wake.notify_one();
  return true;
}

void ThreadPool::wakeAllIdleLocked() noexcept {
  while (wakeIdleLocked()) {
  }
}

void ThreadPool::leaveIdleLocked(Worker& worker) noexcept {
  if (!worker.sleeping) return;
  idle_.erase(std::find(idle_.begin(), idle_.end(), &worker));
  worker.sleeping = false;
}

void ThreadPool::serveLocked() noexcept {
  if (runningLocked() < size_ && spawnLocked()) return;
  wakeIdleLocked();
}

void ThreadPool::ensureWatcherLocked() noexcept {
  // A looking thread checks the held jobs before it sleeps.
  if (watching_ || spinning_ > 0) return;
  if (wakeIdleLocked()) return;
  if (runningLocked() < size_) spawnLocked();
}

std::optional<ThreadPool::Queued> ThreadPool::takeLocked(Worker& worker) {
  auto& own = worker.held;
  if (!own.empty()) {
    if (queue_.empty() || own.front().order < queue_.front().order) {
      Queued q = std::move(own.front());
      own.pop_front();
      --held_;
      return q;
    }
    // An older job from the shared queue comes first: what this thread holds is anyone's
    // now, there being no cache to keep warm for it.
    worker.openBelow = nextOrder_;
  }
  // Another thread's held job may be taken once that thread blocks or the job has waited.
  Worker* victim = nullptr;
  if (held_ > 0) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& w : workers_) {
      if (&w == &worker || w.held.empty() || !heldOpenLocked(w, now)) continue;
      if (victim == nullptr || w.held.front().order < victim->held.front().order) victim = &w;
    }
  }
  if (!queue_.empty() && (victim == nullptr || queue_.front().order < victim->held.front().order)) {
    Queued q = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_release);
    return q;
  }
  if (victim == nullptr) return std::nullopt;
  Queued q = std::move(victim->held.front());
  victim->held.pop_front();
  --held_;
  return q;
}

std::optional<std::chrono::steady_clock::time_point> ThreadPool::heldDueLocked(const Worker& worker) const {
  std::optional<std::chrono::steady_clock::time_point> due;
  if (held_ == 0) return due;
  for (const auto& w : workers_) {
    if (&w == &worker || w.held.empty()) continue;
    const auto at = w.blocking > 0 || w.held.front().order < w.openBelow ? std::chrono::steady_clock::time_point::min()
                                                                          : w.held.front().since + tuning::kHeldFor;
    if (!due || at < *due) due = at;
  }
  return due;
}

void ThreadPool::releaseHeldLocked(Worker& worker) {
  if (worker.held.empty()) return;
  const std::size_t n = worker.held.size();
  std::deque<Queued> merged;
  auto a = queue_.begin();
  auto b = worker.held.begin();
  while (a != queue_.end() || b != worker.held.end()) {
    const bool fromHeld = a == queue_.end() || (b != worker.held.end() && b->order < a->order);
    merged.push_back(std::move(fromHeld ? *b++ : *a++));
  }
  queue_ = std::move(merged);
  worker.held.clear();
  held_ -= n;
  queued_.store(queue_.size(), std::memory_order_release);
  std::size_t owed = queue_.size() > spinning_ ? std::min(n, queue_.size() - spinning_) : 0;
  for (; owed > 0; --owed) serveLocked();
}

void ThreadPool::shutdown() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  wakeAllIdleLocked();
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
  static os::NeverDestroyed<ThreadPool> pool(std::max(1u, std::thread::hardware_concurrency()), "pelorand-default");
  return *pool;
}

// Called with the lock held, so that a new worker cannot retire before its record is whole.
// False when the system has no thread to give; the queued jobs then wait for running ones.
bool ThreadPool::spawnLocked() noexcept {
  try {
    // Room on the idle stack for every thread, so that going idle cannot fail.
    idle_.reserve(workers_.size() + 1);
    auto& worker = workers_.emplace_back();
    worker.number = nextThreadNumber_++;
    worker.name = namePrefix_ + "-thread-" + std::to_string(worker.number);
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
  currentWorker_ = worker;
  BlockingScope::setThreadListener(this);
  ::pthread_setname_np(::pthread_self(), worker->name.substr(0, kSystemNameLimit).c_str());

  std::unique_lock lock(mutex_);
  // Reap threads that left earlier, so that replaced threads do not pile up unjoined.
  joinRetired(lock);
  bool looked = false;
  for (;;) {
    // Threads started while others were blocked leave once those are back; what they hold
    // goes to the others.
    if (runningLocked() > size_) {
      releaseHeldLocked(*worker);
      break;
    }
    if (auto next = takeLocked(*worker)) {
      leaveIdleLocked(*worker);
      looked = false;
      // Held jobs left: some thread should be ready to take them should their own thread
      // stay busy.
      if (held_ > 0) ensureWatcherLocked();
      Job job = std::move(next->job);
      next.reset();
      lock.unlock();
      try {
        job();
      } catch (...) {
        reportUndelivered(std::current_exception());
      }
      job = nullptr;  // the job's captures go before the lock is taken again
      lock.lock();
      // This thread takes one of the blocking jobs it queued, unless it is about to leave.
      serveDeferredLocked(*worker, runningLocked() <= size_);
      continue;
    }
    // A stopping pool keeps one thread while held jobs wait, in case their own thread stays
    // busy.
    if (stopping_ && (held_ == 0 || watching_)) break;
    if (!looked) {
      // Look for a job a little while before sleeping; `execute` wakes no one for a job a
      // looking thread will take.
      looked = true;
      ++spinning_;
      worker->looking = true;
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + tuning::kSpin;
      while (queued_.load(std::memory_order_acquire) == 0 && !worker->handed.load(std::memory_order_acquire) &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      lock.lock();
      --spinning_;
      worker->looking = false;
      worker->handed.store(false, std::memory_order_relaxed);
      continue;
    }
    // Idle: on the stack until woken. A thread that waited for a held job keeps its place
    // there while it looks and waits again.
    if (!worker->sleeping) {
      idle_.push_back(worker);
      worker->sleeping = true;
    }
    auto woken = [&] { return !worker->sleeping || stopping_; };
    bool timedOut = false;
    const auto due = watching_ ? std::nullopt : heldDueLocked(*worker);
    if (due) {
      // One idle thread waits for the first held job to come due.
      watching_ = true;
      worker->wake.wait_until(lock, *due, [&] { return !worker->sleeping; });
      watching_ = false;
    } else if (keepAlive_) {
      timedOut = !worker->wake.wait_for(lock, *keepAlive_, woken);
    } else {
      worker->wake.wait(lock, woken);
    }
    // A thread woken as its wait ran out still looks: a job may have counted on it.
    if (timedOut && queue_.empty() && held_ == 0) break;
  }

  leaveIdleLocked(*worker);

  BlockingScope::setThreadListener(nullptr);
  auto it = std::find_if(workers_.begin(), workers_.end(), [&](const Worker& w) { return &w == worker; });
  retired_.push_back(std::move(it->thread));
  workers_.erase(it);
  currentWorker_ = nullptr;
  tThreadName = nullptr;
  tPool = nullptr;
  if (workers_.empty()) allExited_.notify_all();
}

void ThreadPool::blockingBegins() noexcept {
  std::lock_guard lock(mutex_);
  ++blocked_;
  // Blocked, this thread takes none of the jobs it holds: they are anyone's meanwhile.
  std::size_t released = 0;
  if (tPool == this && currentWorker_ != nullptr) {
    // Blocked, it takes none of the blocking jobs it queued either.
    serveDeferredLocked(*currentWorker_, false);
    if (currentWorker_->blocking++ == 0) released = currentWorker_->held.size();
  }
  const std::size_t waiting = queue_.size() + released;
  std::size_t owed = waiting > spinning_ ? std::min(released, waiting - spinning_) : 0;
  for (; owed > 0; --owed) serveLocked();
  if (runningLocked() >= size_) return;
  if (waiting > 0) {
    if (!wakeIdleLocked()) spawnLocked();
  } else if (held_ > 0) {
    // What this thread waits for may be held for a thread that is busy: someone takes it
    // once it comes due.
    ensureWatcherLocked();
  }
}

void ThreadPool::blockingEnds() noexcept {
  std::lock_guard lock(mutex_);
  --blocked_;
  if (tPool == this && currentWorker_ != nullptr && currentWorker_->blocking > 0) --currentWorker_->blocking;
  // Idle threads beyond the size leave.
  if (runningLocked() > size_) wakeAllIdleLocked();
}

}  // namespace pelorand::util
