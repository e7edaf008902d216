// A fixed-size pool of named threads: the executor that tasks, downloads and the process's
// default work run on. Threads are made on demand up to the size; a thread blocked in a
// future's wait is replaced meanwhile, so waiting inside the pool cannot starve it. With a
// keep-alive, a thread that finds no job for that long ends, so an idle pool holds none.
// Jobs run oldest first. A job that one of the pool's own jobs queues is held for that job's
// thread, which takes it when the job returns (or hands it on when the job blocks in a
// future's wait), so a chain of continuations and the short jobs one step fans out run on
// one thread with their data in its cache; another thread takes such a job once it has
// waited a while (its thread is busy with something long) or its thread has gone on to an
// older job. Blocking work (`executeBlocking`) goes to the shared queue instead, for any
// free thread, and so does a job queued aside (`executeAside`), a thread being woken for it
// at once; a job handed to one thread (`executeOn`) is held for that one (the pool's
// `PlacingExecutor` side). A thread out of work looks a little while before it sleeps, so a
// job from another pool seldom needs a wake-up; an idle thread is woken last-idle first. How
// long a thread looks and a held job waits are `tuning::kSpin` and `tuning::kHeldFor`.
#pragma once

#include "pelorand/util/async/placing_executor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelorand::util {

class ThreadPool final : public PlacingExecutor, private BlockingScope::Listener {
 public:
  // Threads are named `namePrefix` + "-thread-" + a number counted from 1 for this pool.
  // The system's thread name keeps only the first 15 characters (its limit); the full name
  // stays in the pool's own record (`threadNames`, `currentThreadName`).
  ThreadPool(std::size_t size, std::string namePrefix);
  // As above; a thread idle for `keepAlive` ends (a later job starts a new one, numbered on).
  ThreadPool(std::size_t size, std::string namePrefix, std::optional<std::chrono::nanoseconds> keepAlive);
  // Shuts down, lets the queued jobs run and waits for every thread. Must not be called from
  // one of the pool's own threads.
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs the job on a pool thread. A job that throws is reported on standard error; the
  // thread carries on. Throws `RejectedExecution` after `shutdown`. A job queued by a job of
  // this pool may wait until that job returns or waits for a future, or until it has waited
  // a while and another thread is free: a job should not wait by other means for the jobs it
  // queued on its own pool.
  void execute(Job job) override;
  // As `execute`, except that a job queued by a job of this pool goes to the shared queue, for
  // whichever thread is free first once the queuing job returns or waits.
  void executeBlocking(Job job) override;
  // Queued for whichever thread is free first, a sleeping one woken for it at once: never held
  // for the queuing thread.
  void executeAside(Job job) override;
  std::size_t concurrency() const noexcept override { return size_; }
  // The calling thread's number in this pool (the one in its name), 0 outside the pool.
  std::uint64_t currentThread() const noexcept override;
  // Held for that thread, which is woken for it when idle; to the shared queue when the
  // thread waits for a future or has ended.
  void executeOn(std::uint64_t thread, Job job) override;

  // Refuses new jobs from now on; the queued ones still run. Does not wait.
  void shutdown();

  std::size_t size() const { return size_; }
  const std::string& namePrefix() const { return namePrefix_; }
  const std::optional<std::chrono::nanoseconds>& keepAlive() const { return keepAlive_; }
  // Full names of the threads alive now, in the order they were started.
  std::vector<std::string> threadNames() const;

  // The pool the calling thread belongs to, or null outside every pool.
  static ThreadPool* current() noexcept;
  // The full name of the calling pool thread, empty outside every pool.
  static std::string currentThreadName();

  // The process-wide pool for work that names no pool of its own (one thread per core,
  // named "pelorand-default-thread-N"). It is never destroyed, so it never holds up exit.
  static ThreadPool& defaultPool();

 private:
  struct Queued {
    Job job;
    std::uint64_t order;                          // the pool's count of jobs queued before it
    std::chrono::steady_clock::time_point since;  // when a held job was queued
  };
  struct Worker {
    std::string name;
    std::uint64_t number = 0;  // the number in its name
    std::thread thread;
    std::deque<Queued> held;  // the jobs this thread's jobs queued, oldest first
    int blocking = 0;         // inside a blocking scope: its held jobs are anyone's
    // Held jobs queued before this count are anyone's: the thread went on to an older job
    // from the shared queue instead of them.
    std::uint64_t openBelow = 0;
    std::size_t deferred = 0;  // blocking jobs its job queued that no thread was found for yet
    std::condition_variable wake;
    bool sleeping = false;  // on the idle stack
    bool looking = false;   // looking for a job before it sleeps
    // A job was handed to this thread (`executeOn`) while it looked: it stops looking.
    std::atomic<bool> handed{false};
  };

  // Throws RejectedExecution once the pool is shutting down.
  void rejectIfStoppingLocked() const;
  // Puts a job on the queue any thread takes from, or holds it for `worker`.
  void queueLocked(Job job);
  void holdLocked(Worker& worker, Job job);
  bool spawnLocked() noexcept;
  // Starts or wakes a thread for one queued job, as far as the size allows.
  void serveLocked() noexcept;
  // Wakes the thread that went idle last (its cache and its allocator's memory are the
  // warmest); false when none sleeps.
  bool wakeIdleLocked() noexcept;
  void wakeAllIdleLocked() noexcept;
  void leaveIdleLocked(Worker& worker) noexcept;
  // The next job for `worker`: the older of its own held jobs and the shared queue's, else
  // another thread's held job that has waited long enough or whose thread blocks.
  std::optional<Queued> takeLocked(Worker& worker);
  // When the held jobs of other threads may first be taken; nothing when none are held.
  std::optional<std::chrono::steady_clock::time_point> heldDueLocked(const Worker& worker) const;
  // Makes sure some thread keeps an eye on the held jobs of busy threads.
  void ensureWatcherLocked() noexcept;
  // Moves the worker's held jobs to the shared queue, in age order, and finds threads for them.
  void releaseHeldLocked(Worker& worker);
  // Finds a thread for the job just queued at the back of the shared queue: a looking one,
  // a new one, or an idle one woken; takes the job back and throws when the pool has none.
  void findThreadLocked();
  // Finds threads for the blocking jobs the worker's job queued, beyond the one it takes.
  void serveDeferredLocked(Worker& worker, bool takesOne) noexcept;
  // May another thread take the worker's first held job now?
  bool heldOpenLocked(const Worker& worker, std::chrono::steady_clock::time_point now) const noexcept;
  void workerLoop(Worker* worker);
  void joinRetired(std::unique_lock<std::mutex>& lock);
  void blockingBegins() noexcept override;
  void blockingEnds() noexcept override;
  std::size_t runningLocked() const { return workers_.size() - blocked_; }

  static thread_local Worker* currentWorker_;

  const std::size_t size_;
  const std::string namePrefix_;
  const std::optional<std::chrono::nanoseconds> keepAlive_;

  mutable std::mutex mutex_;
  std::condition_variable allExited_;
  std::deque<Queued> queue_;
  std::list<Worker> workers_;
  std::vector<std::thread> retired_;
  std::atomic<std::size_t> queued_{0};  // the queue's length, for threads looking without the lock
  std::size_t spinning_ = 0;            // threads looking for a job before they sleep
  std::size_t blocked_ = 0;
  std::vector<Worker*> idle_;  // sleeping threads, the last one to go idle at the back
  std::size_t held_ = 0;     // jobs held for their threads, over all workers
  bool watching_ = false;    // an idle thread waits for a held job to come due
  std::uint64_t nextOrder_ = 0;
  std::size_t nextThreadNumber_ = 1;
  bool stopping_ = false;
};

}  // namespace pelorand::util
