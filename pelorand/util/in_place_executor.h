// The executor of steps that need no other thread: a job runs on the thread that hands it
// over, at once, or, when that thread is already running such a job, right after it, so that
// a chain of steps runs in a loop rather than in nested calls. A future's wait on that thread
// first runs the jobs queued there, since what it waits for may be among them.
//
//   auto hit = lookUp(key).future(InPlaceExecutor::instance());  // done on return when local
#pragma once

#include "pelorand/util/executor.h"

namespace pelorand::util {

class InPlaceExecutor final : public Executor {
 public:
  // Never refuses; a job that throws is reported on standard error.
  void execute(Job job) override;

  static InPlaceExecutor& instance() noexcept;

  // Runs the jobs queued on the calling thread behind the one it runs now; false when there
  // were none.
  static bool runQueued() noexcept;
};

}  // namespace pelorand::util
