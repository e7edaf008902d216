/*
 * Holds two queues per thread that turn recursion into loops: one for reactions due while others
 * are being handed out, one for releases that trigger further releases. Being thread-local, they
 * need no lock.
 */
#include "pelorand/util/async/future.h"

#include <deque>

namespace pelorand::util::detail {
namespace {

struct DispatchQueue {
  int depth = 0;
  std::deque<Executor::Job> deferred;
};
thread_local DispatchQueue tDispatch;

struct ReleaseQueue {
  bool draining = false;
  std::vector<std::shared_ptr<const void>> pending;
};
thread_local ReleaseQueue tRelease;

}  // namespace

bool dispatching() noexcept { return tDispatch.depth > 0; }

void deferDispatch(Executor::Job job) { tDispatch.deferred.push_back(std::move(job)); }

DispatchScope::DispatchScope() noexcept { ++tDispatch.depth; }

DispatchScope::~DispatchScope() {
  auto& q = tDispatch;
  // Only the outermost scope drains. The depth stays at 1 meanwhile, so reactions that come due
  // inside a job are appended and picked up by this same loop.
  if (q.depth == 1) {
    while (!q.deferred.empty()) {
      auto job = std::move(q.deferred.front());
      q.deferred.pop_front();
      job();
    }
  }
  --q.depth;
}

void releaseIteratively(std::shared_ptr<const void>&& object) noexcept {
  auto& q = tRelease;
  if (q.draining) {
    try {
      q.pending.push_back(std::move(object));
      return;
    } catch (...) {
      object.reset();  // out of memory: fall back to a nested release
      return;
    }
  }
  q.draining = true;
  object.reset();
  while (!q.pending.empty()) {
    // Moved out before the reset, because freeing the object may push onto pending again.
    auto next = std::move(q.pending.back());
    q.pending.pop_back();
    next.reset();
  }
  q.draining = false;
}

}  // namespace pelorand::util::detail
