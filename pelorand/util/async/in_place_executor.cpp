/*
 * Runs jobs on the calling thread, tracking nesting in a per-thread depth. A Turn claims one
 * level; without one the job is queued. The outermost Turn drains that queue as it ends.
 */
#include "pelorand/util/async/in_place_executor.h"

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/async/error_text.h"
#include "pelorand/util/async/tuning.h"

#include <deque>
#include <exception>

namespace pelorand::util {
namespace {

struct Queue {
  int depth = 0;
  std::deque<Executor::Job> waiting;
};
thread_local Queue tQueue;

void runOne(Executor::Job& job) noexcept {
  try {
    job();
  } catch (...) {
    reportUndelivered(std::current_exception());
  }
  job = nullptr;  // its captures go before the next job runs
}

void drain(Queue& q) noexcept {
  while (!q.waiting.empty()) {
    Executor::Job next = std::move(q.waiting.front());
    q.waiting.pop_front();
    runOne(next);
  }
}

}  // namespace

void InPlaceExecutor::execute(Job job) {
  Turn turn;
  if (!turn) {
    tQueue.waiting.push_back(std::move(job));
    return;
  }
  runOne(job);
}

InPlaceExecutor& InPlaceExecutor::instance() noexcept {
  // Continuations may still be handed to it while the process exits.
  static os::NeverDestroyed<InPlaceExecutor> executor;
  return *executor;
}

bool InPlaceExecutor::runQueued() noexcept {
  Queue& q = tQueue;
  if (q.waiting.empty()) return false;
  // From depth 0, a Turn taken inside a queued job would otherwise be outermost and start a nested
  // drain.
  ++q.depth;
  drain(q);
  --q.depth;
  return true;
}

InPlaceExecutor::Turn::Turn() noexcept : taken_(tQueue.depth < tuning::kMaxDepth) {
  if (taken_) ++tQueue.depth;
}

InPlaceExecutor::Turn::~Turn() {
  if (!taken_) return;
  Queue& q = tQueue;
  // Depth drops only after the drain: jobs run there take turns from depth 2 and leave the queue
  // to this loop.
  if (q.depth == 1) drain(q);
  --q.depth;
}

}  // namespace pelorand::util
