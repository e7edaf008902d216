/*
 * Builds thread pools held by shared pointers and implements the one that runs jobs by due time.
 * Jobs go through push into a queue ordered by due time and then by arrival, and workers are
 * started on demand up to the pool's size. One mutex guards the queue, the worker list and the
 * idle count, and a worker lets go of it while it runs a job. A worker that ends leaves its thread
 * object behind for a later worker or the destructor to join.
 */
#include "pelorand/cache/download/thread_util.h"

#include "pelorand/util/async/error_text.h"

#include <pthread.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace pelorand::cache {
namespace {

std::atomic<std::int32_t> poolCounter{1};

constexpr std::size_t kSystemNameLimit = 15;

void nameThisThread(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, kSystemNameLimit).c_str());
}

// The scheduled pool the calling thread works for, if any.
thread_local const ScheduledThreadPool* tScheduledPool = nullptr;

// A shared pool's last owner may let go inside one of the pool's own jobs (a job holding a
// copy of the cache that owns the pool), where the pool cannot end itself: its destructor
// would wait for the very thread it runs on. It is then ended from a thread of its own, once
// that job has returned.
template <class Pool>
std::shared_ptr<Pool> shared(Pool* pool, bool (*ownThread)(const Pool*)) {
  return std::shared_ptr<Pool>(pool, [ownThread](Pool* p) {
    if (!ownThread(p)) {
      delete p;
      return;
    }
    try {
      std::thread([p] { delete p; }).detach();
    } catch (...) {
      // No thread to end it from: the pool stays, rather than wait for itself forever.
    }
  });
}

}  // namespace

std::string ThreadFactory::nextThreadName() { return prefix_ + "-thread-" + std::to_string(counter_.fetch_add(1)); }

std::thread ThreadFactory::newThread(std::function<void()> task) {
  // The name is taken in the calling thread, so numbers follow the order of the calls and not of
  // the threads' starts.
  return std::thread([name = nextThreadName(), task = std::move(task)] {
    nameThisThread(name);
    task();
  });
}

ThreadFactory ThreadUtil::daemonThreadFactory(const std::string& prefix) {
  if (!prefix.empty()) return ThreadFactory(prefix);
  return ThreadFactory("pelorand-pool-" + std::to_string(poolCounter.fetch_add(1)));
}

std::shared_ptr<util::ThreadPool> ThreadUtil::fixedThreadPool(std::size_t size, const std::string& prefix,
                                                              std::chrono::nanoseconds keepAlive) {
  // The pool names its threads with the factory's scheme: prefix, "-thread-", 1, 2, ...
  return shared(new util::ThreadPool(size, daemonThreadFactory(prefix).prefix(), keepAlive),
                +[](const util::ThreadPool* p) { return util::ThreadPool::current() == p; });
}

std::shared_ptr<ScheduledThreadPool> ThreadUtil::fixedScheduledThreadPool(std::size_t size, const std::string& prefix,
                                                                          std::chrono::nanoseconds keepAlive) {
  return shared(new ScheduledThreadPool(size, daemonThreadFactory(prefix).prefix(), keepAlive),
                +[](const ScheduledThreadPool* p) { return tScheduledPool == p; });
}

ScheduledThreadPool::ScheduledThreadPool(std::size_t size, std::string namePrefix, std::chrono::nanoseconds keepAlive)
    : size_(size), keepAlive_(keepAlive), names_(std::move(namePrefix)) {
  if (size_ == 0) throw std::invalid_argument("a thread pool needs at least one thread");
}

ScheduledThreadPool::~ScheduledThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  queue_ = {};
  wake_.notify_all();
  // Each worker removes itself from workers_ under the lock but may still be releasing the mutex
  // afterwards; the joins below make sure it is done before the members are destroyed.
  allExited_.wait(lock, [this] { return workers_.empty(); });
  auto done = std::move(retired_);
  lock.unlock();
  for (auto& t : done) t.join();
}

void ScheduledThreadPool::execute(Job job) { schedule(std::move(job), std::chrono::nanoseconds(0)); }

std::shared_ptr<ScheduledThreadPool::Handle> ScheduledThreadPool::schedule(Job job, std::chrono::nanoseconds delay) {
  Entry e;
  e.due = Clock::now() + std::max(delay, std::chrono::nanoseconds(0));
  // The queue's top() gives only a const reference, so a worker copies the entry; behind a shared
  // pointer the copy shares the job.
  e.job = std::make_shared<Job>(std::move(job));
  return push(std::move(e));
}

std::shared_ptr<ScheduledThreadPool::Handle> ScheduledThreadPool::scheduleAtFixedRate(
    std::function<void()> job, std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds period) {
  // Checked before push looks at the shutdown state, so a bad period is reported as such even on a
  // pool that is shut down.
  if (period.count() <= 0) throw std::invalid_argument("a fixed-rate job needs a positive period");
  Entry e;
  e.due = Clock::now() + std::max(initialDelay, std::chrono::nanoseconds(0));
  e.periodic = std::make_shared<std::function<void()>>(std::move(job));
  e.period = period;
  return push(std::move(e));
}

std::shared_ptr<ScheduledThreadPool::Handle> ScheduledThreadPool::push(Entry entry) {
  std::lock_guard lock(mutex_);
  if (stopping_) throw util::RejectedExecution("scheduled pool \"" + names_.prefix() + "\" is shut down");
  if (!entry.handle) entry.handle = std::make_shared<Handle>();
  auto handle = entry.handle;
  entry.seq = nextSeq_++;
  queue_.push(std::move(entry));
  if (idle_ == 0 && workers_.size() < size_) {
    // List elements stay in place while others come and go, so the worker may keep this address.
    // Its loop waits for the mutex held here, so worker.thread is assigned before the loop can
    // hand it on.
    auto& worker = workers_.emplace_back();
    worker.name = names_.nextThreadName();
    worker.thread = std::thread(&ScheduledThreadPool::workerLoop, this, &worker);
  } else {
    wake_.notify_all();  // the new entry may be due before the one a thread waits for
  }
  return handle;
}

void ScheduledThreadPool::shutdown() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  queue_ = {};
  wake_.notify_all();
}

std::vector<std::string> ScheduledThreadPool::threadNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& w : workers_) names.push_back(w.name);
  return names;
}

void ScheduledThreadPool::workerLoop(Worker* worker) {
  nameThisThread(worker->name);
  tScheduledPool = this;
  std::unique_lock lock(mutex_);
  if (!retired_.empty()) {
    // Threads ended by the keep-alive are joined by the next one started, which keeps them from
    // piling up.
    auto done = std::move(retired_);
    retired_.clear();
    lock.unlock();
    for (auto& t : done) t.join();
    lock.lock();
  }
  while (!stopping_) {
    if (queue_.empty()) {
      ++idle_;
      bool timedOut = wake_.wait_for(lock, keepAlive_) == std::cv_status::timeout;
      --idle_;
      // A job may have been pushed just as the wait timed out, so the queue is looked at again.
      if (timedOut && queue_.empty()) break;
      continue;
    }
    auto due = queue_.top().due;
    if (Clock::now() < due) {
      ++idle_;
      wake_.wait_until(lock, due);
      --idle_;
      continue;
    }
    Entry e = queue_.top();
    queue_.pop();
    // A cancelled entry stays queued until it comes due and is dropped here.
    if (e.handle->cancelled()) continue;
    lock.unlock();
    try {
      if (e.job) {
        (*e.job)();
      } else {
        (*e.periodic)();
      }
    } catch (...) {
      util::reportUndelivered(std::current_exception());
    }
    lock.lock();
    if (e.periodic && !stopping_ && !e.handle->cancelled()) {
      // Counted from the planned time, not from the end of the run: with a 10 ms period, a run due
      // at 0 that takes 25 ms is followed at once by those due at 10 and 20. The entry is queued
      // again only after its run, so its runs do not overlap.
      e.due += e.period;
      e.seq = nextSeq_++;
      queue_.push(std::move(e));
    }
  }
  auto it = std::find_if(workers_.begin(), workers_.end(), [&](const Worker& w) { return &w == worker; });
  // A thread cannot join itself, and destroying a joinable std::thread ends the process, so the
  // object is moved out before its list element goes.
  retired_.push_back(std::move(it->thread));
  workers_.erase(it);
  tScheduledPool = nullptr;
  if (workers_.empty()) allExited_.notify_all();
}

}  // namespace pelorand::cache
