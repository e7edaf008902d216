// The executor of steps that need no other thread: a job runs on the thread that hands it
// over, at once; only jobs handed over by jobs nested a few deep (`tuning::kMaxDepth`) wait
// until the outermost job ends, so that a long chain of steps runs in a loop rather than ever
// deeper calls. A future's wait on that thread first runs the jobs waiting there, since what
// it waits for may be among them.
//
//   auto hit = lookUp(key).future(InPlaceExecutor::instance());  // done on return when local
#pragma once

#include "pelorand/util/async/executor.h"

namespace pelorand::util {

class InPlaceExecutor final : public Executor {
 public:
  // Never refuses; a job that throws is reported on standard error.
  void execute(Job job) override;

  static InPlaceExecutor& instance() noexcept;

  // Runs the jobs queued on the calling thread behind the one it runs now; false when there
  // were none.
  static bool runQueued() noexcept;

  // A job's turn taken without handing the job over: true when a job handed over now would
  // run at once, and then the caller counts as running one until the turn ends.
  class Turn {
   public:
    Turn() noexcept;
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    explicit operator bool() const noexcept { return taken_; }

   private:
    bool taken_;
  };
};

}  // namespace pelorand::util
