// `gatherSpread`: `Task::gather` for independent tasks whose own steps may run long, such as
// lookups that read and parse a file each, spread over the free threads of a pool once they
// prove long, while short ones stay on the thread that started them, with their data.
//
//   auto lookups = gatherSpread(std::move(tasks), tuning::kLookupsPerLane, provedLong);
#pragma once

#include "pelorand/util/async/future.h"
#include "pelorand/util/async/in_place_executor.h"
#include "pelorand/util/async/placing_executor.h"
#include "pelorand/util/async/task.h"
#include "pelorand/util/async/tuning.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelorand::util {
namespace detail {

// The tasks run in place by lanes, each taking the next task not taken yet: the thread that
// starts the run, then, once the tasks prove long, jobs of their own that free threads of the
// run's executor take.
template <class T>
class GatherSpreadNode final : public LeafNode<std::vector<T>> {
 public:
  GatherSpreadNode(std::vector<Task<T>> tasks, std::size_t perLane, std::shared_ptr<std::atomic<bool>> provedLong)
      : tasks_(std::move(tasks)), perLane_(perLane < 1 ? 1 : perLane), provedLong_(std::move(provedLong)) {}

 protected:
  Future<std::vector<T>> startTyped(Executor& executor) const override {
    const std::size_t n = tasks_.size();
    const std::size_t lanes = std::min(executor.concurrency(), n / perLane_);
    std::vector<Future<T>> started;
    started.reserve(n);
    // Started elsewhere than on one of the executor's threads, or on an executor that cannot
    // place jobs on its threads, the tasks' work stays on the executor, as `gather` leaves it.
    PlacingExecutor* pool = lanes < 2 ? nullptr : placing(executor);
    if (pool == nullptr || pool->currentThread() == 0) {
      for (const auto& t : tasks_) started.push_back(t.future(executor));
      return sequence(executor, started);
    }
    auto shared = std::make_shared<Shared>(std::static_pointer_cast<const GatherSpreadNode>(this->shared_from_this()));
    // Lanes on stand-by, held for this thread: should a task wait here for another one, the
    // pool hands them to other threads, so that tasks waiting for one another all run at once,
    // as with `gather`. Otherwise each finds nothing left once this thread comes to it.
    for (std::size_t i = 1; i < n; ++i) {
      try {
        executor.execute(LaneJob(shared));
      } catch (...) {
        // Refused: the lanes that run take its tasks.
      }
    }
    // This thread takes the tasks one after another and opens the other lanes once they
    // prove to take longer, on average, than handing one to another thread costs: short
    // ones stay here with their data.
    auto openLanes = [&](std::size_t taken) {
      const std::size_t others = std::min(lanes - 1, (n - taken) / perLane_);
      for (std::size_t l = 0; l < others; ++l) {
        try {
          pool->executeAside(LaneJob(shared));
        } catch (...) {
          // Refused: the lanes that run take its tasks.
        }
      }
    };
    // The tasks of the run before proved long: those of this one are handed on at once.
    bool spread = provedLong_ != nullptr && provedLong_->load(std::memory_order_relaxed);
    if (spread) openLanes(1);
    const auto begin = std::chrono::steady_clock::now();
    std::size_t done = 0;
    while (shared->runOne()) {
      ++done;
      if (spread) continue;
      const std::size_t taken = shared->next.load(std::memory_order_relaxed);
      if (taken >= n || n - taken < perLane_) continue;
      if (std::chrono::steady_clock::now() - begin < tuning::kWorthHandingOn * static_cast<int>(done)) continue;
      spread = true;
      openLanes(taken);
    }
    if (provedLong_ != nullptr && done > 0) {
      provedLong_->store(std::chrono::steady_clock::now() - begin >= tuning::kWorthHandingOn * static_cast<int>(done),
                         std::memory_order_relaxed);
    }
    for (const auto& p : shared->promises) started.push_back(p.future());
    return backHome(*pool, sequence(executor, started));
  }

 private:
  struct Shared {
    std::shared_ptr<const GatherSpreadNode> node;
    std::vector<Promise<T>> promises;
    std::atomic<std::size_t> next{0};

    explicit Shared(std::shared_ptr<const GatherSpreadNode> n) : node(std::move(n)), promises(node->tasks_.size()) {}
    // Runs the next task not taken yet, in place; false when none is left.
    bool runOne() noexcept {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= promises.size()) return false;
      try {
        promises[i].completeWith(node->tasks_[i].future(InPlaceExecutor::instance()));
      } catch (...) {
        promises[i].tryFailure(std::current_exception());
      }
      return true;
    }
    void runLane() noexcept {
      while (runOne()) {
      }
    }
  };

  struct LaneJob {
    std::shared_ptr<Shared> shared;
    explicit LaneJob(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    LaneJob(LaneJob&&) noexcept = default;
    LaneJob& operator=(LaneJob&&) = delete;
    void operator()() { shared->runLane(); }
  };

  std::vector<Task<T>> tasks_;
  std::size_t perLane_;
  std::shared_ptr<std::atomic<bool>> provedLong_;

  using Values = std::vector<T>;

  // The job on the starting thread that hands the values on there.
  struct HomeJob {
    std::optional<Promise<Values>> back;
    StatePtr<Values> gathered;

    HomeJob(Promise<Values> b, StatePtr<Values> g) : back(std::move(b)), gathered(std::move(g)) {}
    HomeJob(HomeJob&& other) noexcept : back(std::move(other.back)), gathered(std::move(other.gathered)) {
      other.back.reset();
    }
    HomeJob& operator=(HomeJob&&) = delete;
    // Dropped unrun, it hands them on where it is destroyed: they are there already.
    ~HomeJob() {
      if (back) back->completeWith(Future<Values>(gathered));
    }
    void operator()() {
      Promise<Values> p = std::move(*back);
      back.reset();
      p.completeWith(Future<Values>(gathered));
    }
  };

  struct GoHome final : Continuation<Values> {
    PlacingExecutor* executor;
    std::uint64_t home;
    Promise<Values> back;
    GoHome(PlacingExecutor& e, std::uint64_t h, Promise<Values> b) : executor(&e), home(h), back(std::move(b)) {}
    void run(const Attempt<Values>& o) noexcept override { back.tryComplete(Attempt<Values>(o)); }
    void runAt(const StatePtr<Values>& root) noexcept override {
      try {
        executor->executeOn(home, HomeJob(std::move(back), root));
      } catch (...) {
        // Refused: the destroyed job handed the values on here.
      }
    }
    void dropped() noexcept override { back.tryFailure(std::make_exception_ptr(JobDropped())); }
  };

  // The steps after the batch run on the thread that started it, where the work before it
  // left its data, rather than on whichever thread finished last.
  static Future<Values> backHome(PlacingExecutor& executor, Future<Values> gathered) {
    const std::uint64_t home = executor.currentThread();
    if (home == 0 || gathered.isCompleted()) return gathered;
    Promise<Values> back;
    auto result = back.future();
    addWaiting<Values>(gathered.state(), nullptr, std::make_unique<GoHome>(executor, home, std::move(back)));
    return result;
  }
};

}  // namespace detail

// As `Task::gather`, for independent tasks whose own steps may run long. On an executor of one
// thread (`concurrency` 1), or one that cannot place jobs on its threads (no
// `PlacingExecutor`), or started from a thread that is not one of the executor's, it is
// `gather`. Otherwise the thread that starts the run runs the tasks in place (`inPlace`), one
// after another; once they prove to take longer on average than handing one to another thread
// costs (`tuning::kWorthHandingOn`), lanes on other threads (at most one a thread, each left
// at least `perLane` tasks) take the next task not taken yet in the same way. The steps after
// it run on the thread that started the run. Values, their order and the failure rule are
// those of `gather`. `provedLong`, shared by related runs (null: none), keeps whether the last
// one's tasks proved long, so that the next one hands tasks on from its start.
template <class T>
Task<std::vector<T>> gatherSpread(std::vector<Task<T>> tasks, std::size_t perLane,
                                  std::shared_ptr<std::atomic<bool>> provedLong = nullptr) {
  return detail::TaskAccess::of<std::vector<T>>(
      std::make_shared<const detail::GatherSpreadNode<T>>(std::move(tasks), perLane, std::move(provedLong)));
}

}  // namespace pelorand::util
