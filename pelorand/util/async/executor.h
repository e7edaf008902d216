// The executor interface the task machinery runs its jobs on, the errors of refused or
// dropped jobs, and the scope a thread enters while it blocks waiting for other jobs. What only
// the thread pool does (placing a job on a named thread or aside) is `PlacingExecutor`'s.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace pelorand::util {

// Accepts a job and runs it once, later, on one of its threads.
class Executor {
 public:
  using Job = std::move_only_function<void()>;

  virtual ~Executor() = default;

  // Either takes the job (and runs it, or destroys it unrun when the executor goes away)
  // or throws `RejectedExecution`; a refused job is destroyed without running.
  virtual void execute(Job job) = 0;

  // As `execute`, for a job that may block on files or the network for long: an executor
  // that keeps the jobs its own jobs queue for the queuing thread lets any free thread take
  // this one instead.
  virtual void executeBlocking(Job job) { execute(std::move(job)); }

  // How many of its jobs may run at the same time; 1 when they run one after another.
  virtual std::size_t concurrency() const noexcept { return 1; }
};

// Thrown by `Executor::execute` when the executor no longer accepts jobs.
class RejectedExecution : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The failure of a future whose job was destroyed without running (refused or dropped by
// its executor), so that no future waits forever for a job that will never come.
class JobDropped : public std::runtime_error {
 public:
  JobDropped() : std::runtime_error("the executor dropped a job without running it") {}
};

// Marks the calling thread as blocked for the scope's life. A pool that owns the thread may
// start another one meanwhile, so that the work the thread waits for can still run there.
class BlockingScope {
 public:
  BlockingScope();
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

  // What a thread pool installs on its own threads to hear about blocking.
  class Listener {
   public:
    virtual void blockingBegins() noexcept = 0;
    virtual void blockingEnds() noexcept = 0;

   protected:
    ~Listener() = default;
  };
  // Installs the listener for the calling thread (null removes it).
  static void setThreadListener(Listener* listener) noexcept;

 private:
  Listener* listener_;
};

}  // namespace pelorand::util
