/*
 * Runs jobs on the calling thread, keeping later ones in a thread-local queue, so no lock is
 * needed. execute runs its own job and then drains, in order of arrival, whatever was queued
 * meanwhile; runQueued drains the same queue early.
 */
#include "pelorand/util/in_place_executor.h"

#include "pelorand/util/error_text.h"

#include <deque>
#include <exception>

namespace pelorand::util {
namespace {

struct Queue {
  bool running = false;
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
  Queue& q = tQueue;
  if (q.running) {
    q.waiting.push_back(std::move(job));
    return;
  }
  q.running = true;
  runOne(job);
  drain(q);
  q.running = false;
}

InPlaceExecutor& InPlaceExecutor::instance() noexcept {
  static InPlaceExecutor executor;
  return executor;
}

bool InPlaceExecutor::runQueued() noexcept {
  Queue& q = tQueue;
  if (q.waiting.empty()) return false;
  // Restored rather than cleared: inside a job the enclosing execute is still active, and a
  // cleared flag would let the next job run nested.
  const bool outer = q.running;
  q.running = true;
  drain(q);
  q.running = outer;
  return true;
}

}  // namespace pelorand::util
