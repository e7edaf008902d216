// The narrow interface of an executor that tells its threads apart and places a job on one of
// them: what `gatherSpread` asks of the thread pool to spread a batch over free threads and
// bring what follows back to the thread that started it. Code holding a plain `Executor` asks
// for it (`placing(executor)`) and does without it when the executor has none.
//
//   if (PlacingExecutor* p = placing(executor); p != nullptr && p->currentThread() != 0) ...
#pragma once

#include "pelorand/util/async/executor.h"

#include <cstdint>

namespace pelorand::util {

class PlacingExecutor : public Executor {
 public:
  // As `execute`, for a job worth running beside what the queuing job goes on with: given to
  // whichever thread is free first, one being woken for it, rather than kept for the queuing
  // thread.
  virtual void executeAside(Job job) = 0;

  // Names the calling thread among this executor's own, for `executeOn`; 0 when it is not one
  // of them.
  virtual std::uint64_t currentThread() const noexcept = 0;
  // As `execute`, for the thread `currentThread` named: it takes the job once it is free, so
  // that work goes on where its data is. Another thread takes the job when that thread stays
  // busy a while, waits for a future or has ended.
  virtual void executeOn(std::uint64_t thread, Job job) = 0;
};

// The executor's placing interface, or null when it has none.
inline PlacingExecutor* placing(Executor& executor) noexcept { return dynamic_cast<PlacingExecutor*>(&executor); }

}  // namespace pelorand::util
