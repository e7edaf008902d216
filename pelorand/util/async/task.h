// `Task<T>`: a description of an asynchronous computation that ends with one value or one
// error. Building a Task starts nothing (except `point`, whose finished future is made at
// once); `future(executor)` runs it afresh each time, and its jobs run on that executor,
// except the job of a `schedule` Task, which runs on the pool named when it was built.
// Errors are std::exception_ptr values and travel unchanged; `unsafeRun` rethrows the very
// object. Stages and their functions must be callable on a const object: a Task may run
// many times, also concurrently. Long chains, built step by step or by recursion through
// `flatMap`, neither start nor complete nor free through nested calls.
//
//   auto sizes = Task<std::string>::delay([] { return readName(); })
//                    .map([](const std::string& s) { return s.size(); });
//   std::size_t n = sizes.unsafeRun(pool);
#pragma once

#include "pelorand/util/async/executor.h"
#include "pelorand/util/async/future.h"
#include "pelorand/util/async/in_place_executor.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/async/task_errors.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelorand::util {

template <class T>
class Task;

namespace detail {

// One computation of a Task, shared by its copies. A stage names the Task it continues
// (`source`) and only attaches itself to that Task's future; every other node starts by
// itself.
class TaskNode : public std::enable_shared_from_this<TaskNode> {
 public:
  virtual ~TaskNode() = default;
  virtual const TaskNode* source() const noexcept { return nullptr; }
  // The type-erased future state of a run (a FutureState<T>).
  virtual std::shared_ptr<void> start(Executor& executor) const;
  virtual std::shared_ptr<void> attach(Executor& executor, std::shared_ptr<void> sourceFuture) const;
};

std::shared_ptr<void> runNode(const TaskNode& node, Executor& executor);
void releaseNode(std::shared_ptr<const TaskNode>&& node) noexcept;

template <class T>
class TypedNode : public TaskNode {};
template <class T>
using NodePtr = std::shared_ptr<const TypedNode<T>>;

template <class T>
class LeafNode : public TypedNode<T> {
 public:
  std::shared_ptr<void> start(Executor& executor) const final { return startTyped(executor).state(); }

 protected:
  virtual Future<T> startTyped(Executor& executor) const = 0;
};

template <class S, class T>
class StageNode : public TypedNode<T> {
 public:
  explicit StageNode(NodePtr<S> source) : source_(std::move(source)) {}
  ~StageNode() override { releaseNode(std::move(source_)); }
  const TaskNode* source() const noexcept final { return source_.get(); }
  std::shared_ptr<void> attach(Executor& executor, std::shared_ptr<void> sourceFuture) const final {
    Future<S> f(std::static_pointer_cast<FutureState<S>>(std::move(sourceFuture)));
    return attachTyped(executor, f).state();
  }

 protected:
  virtual Future<T> attachTyped(Executor& executor, const Future<S>& source) const = 0;

  template <class Self>
  std::shared_ptr<const Self> self() const {
    return std::static_pointer_cast<const Self>(this->shared_from_this());
  }

 private:
  NodePtr<S> source_;
};

template <class T>
struct TaskValue;
template <class T>
struct TaskValue<Task<T>> {
  using type = T;
};

template <class T>
class PointNode final : public LeafNode<T> {
 public:
  explicit PointNode(T value) : future_(Future<T>::successful(std::move(value))) {}

 protected:
  Future<T> startTyped(Executor&) const override { return future_; }

 private:
  Future<T> future_;
};

template <class T>
class AttemptNode final : public LeafNode<T> {
 public:
  explicit AttemptNode(Attempt<T> outcome) : outcome_(std::move(outcome)) {}

 protected:
  Future<T> startTyped(Executor&) const override { return Future<T>::fromAttempt(outcome_); }

 private:
  Attempt<T> outcome_;
};

template <class T>
class RawNode final : public LeafNode<T> {
 public:
  explicit RawNode(std::function<Future<T>(Executor&)> computation) : computation_(std::move(computation)) {}

 protected:
  Future<T> startTyped(Executor& executor) const override {
    try {
      return computation_(executor);
    } catch (...) {
      return Future<T>::failed(std::current_exception());
    }
  }

 private:
  std::function<Future<T>(Executor&)> computation_;
};

// The job of `delay` and `schedule`: evaluates the body and completes the run's future.
template <class T, class Node, bool kGuarded>
struct BodyJob {
  std::shared_ptr<const Node> node;
  std::optional<Promise<T>> promise;

  BodyJob(std::shared_ptr<const Node> n, Promise<T> p) : node(std::move(n)), promise(std::move(p)) {}
  BodyJob(BodyJob&& other) noexcept : node(std::move(other.node)), promise(std::move(other.promise)) {
    other.promise.reset();
  }
  BodyJob& operator=(BodyJob&&) = delete;
  ~BodyJob() {
    if (promise) promise->tryFailure(std::make_exception_ptr(JobDropped()));
  }
  void operator()() {
    Promise<T> p = std::move(*promise);
    promise.reset();
    try {
      if constexpr (kGuarded) {
        p.trySuccess(Task<T>::wrap(node->body));
      } else {
        p.trySuccess(std::invoke(node->body));
      }
    } catch (...) {
      p.tryFailure(std::current_exception());
    }
  }
};

template <class T, class F, bool kGuarded>
class BodyNode final : public LeafNode<T> {
 public:
  BodyNode(Executor* pool, F thunk) : body(std::move(thunk)), pool_(pool) {}
  const F body;

 protected:
  Future<T> startTyped(Executor& executor) const override {
    // In place with a turn free, the job would run at once: the body runs here instead,
    // without the job and its promise.
    if (pool_ == nullptr && &executor == &InPlaceExecutor::instance()) {
      InPlaceExecutor::Turn turn;
      if (turn) {
        try {
          if constexpr (kGuarded) {
            return Future<T>::successful(Task<T>::wrap(body));
          } else {
            return Future<T>::successful(std::invoke(body));
          }
        } catch (...) {
          return Future<T>::failed(std::current_exception());
        }
      }
    }
    Promise<T> p;
    auto result = p.future();
    auto self = std::static_pointer_cast<const BodyNode>(this->shared_from_this());
    try {
      BodyJob<T, BodyNode, kGuarded> job(std::move(self), std::move(p));
      if (pool_ != nullptr) {
        pool_->executeBlocking(std::move(job));
      } else {
        executor.execute(std::move(job));
      }
    } catch (...) {
      // Refused: the job was destroyed and failed the future.
    }
    return result;
  }

 private:
  Executor* pool_;  // set for `schedule`: the pool that runs the body whatever runs the Task
};

template <class T>
class GatherNode final : public LeafNode<std::vector<T>> {
 public:
  explicit GatherNode(std::vector<Task<T>> tasks) : tasks_(std::move(tasks)) {}

 protected:
  Future<std::vector<T>> startTyped(Executor& executor) const override {
    std::vector<Future<T>> started;
    started.reserve(tasks_.size());
    for (const auto& t : tasks_) started.push_back(t.future(executor));
    return sequence(executor, started);
  }

 private:
  std::vector<Task<T>> tasks_;
};

template <class S, class T, class F>
class MapNode final : public StageNode<S, T> {
 public:
  MapNode(NodePtr<S> source, F f) : StageNode<S, T>(std::move(source)), f(std::move(f)) {}
  const F f;

 protected:
  Future<T> attachTyped(Executor& executor, const Future<S>& source) const override {
    return source.map(executor, [self = this->template self<MapNode>()](const S& v) -> T {
      return std::invoke(self->f, v);
    });
  }
};

template <class S, class T, class F>
class FlatMapNode final : public StageNode<S, T> {
 public:
  FlatMapNode(NodePtr<S> source, F f) : StageNode<S, T>(std::move(source)), f(std::move(f)) {}
  const F f;

 protected:
  Future<T> attachTyped(Executor& executor, const Future<S>& source) const override {
    return source.flatMap(executor, [self = this->template self<FlatMapNode>(), e = &executor](const S& v) {
      Task<T> next = Task<T>::wrap([&]() -> Task<T> { return std::invoke(self->f, v); });
      return next.future(*e);
    });
  }
};

// `mapOr` and `flatMapOr`: a value that `passed` answers for goes on in place.
template <class S, class T, class P, class F>
class MapOrNode final : public StageNode<S, T> {
 public:
  MapOrNode(NodePtr<S> source, P p, F f) : StageNode<S, T>(std::move(source)), passed(std::move(p)), f(std::move(f)) {}
  const P passed;
  const F f;

 protected:
  Future<T> attachTyped(Executor& executor, const Future<S>& source) const override {
    auto self = this->template self<MapOrNode>();
    return source.mapOr(
        executor, [self](const S& v) { return std::invoke(self->passed, v); },
        [self](const S& v) -> T { return std::invoke(self->f, v); });
  }
};

template <class S, class T, class P, class F>
class FlatMapOrNode final : public StageNode<S, T> {
 public:
  FlatMapOrNode(NodePtr<S> source, P p, F f) : StageNode<S, T>(std::move(source)), passed(std::move(p)), f(std::move(f)) {}
  const P passed;
  const F f;

 protected:
  Future<T> attachTyped(Executor& executor, const Future<S>& source) const override {
    auto self = this->template self<FlatMapOrNode>();
    return source.flatMapOr(
        executor, [self](const S& v) { return std::invoke(self->passed, v); },
        [self, e = &executor](const S& v) {
          Task<T> next = Task<T>::wrap([&]() -> Task<T> { return std::invoke(self->f, v); });
          return next.future(*e);
        });
  }
};

// `inPlace`: the source's steps run with the in-place executor, whatever runs the Task.
template <class T>
class InPlaceNode final : public LeafNode<T> {
 public:
  explicit InPlaceNode(NodePtr<T> inner) : inner_(std::move(inner)) {}
  ~InPlaceNode() override { releaseNode(std::move(inner_)); }

 protected:
  Future<T> startTyped(Executor&) const override {
    try {
      return Future<T>(std::static_pointer_cast<FutureState<T>>(runNode(*inner_, InPlaceExecutor::instance())));
    } catch (...) {
      return Future<T>::failed(std::current_exception());
    }
  }

 private:
  NodePtr<T> inner_;
};

// `gatherSpread`: the tasks run in place by lanes, each taking the next task not taken yet:
// the thread that starts the run, then, once the tasks prove long, jobs of their own that
// free threads of the run's executor take.
// About what handing a task to another thread costs: waking it, and the task's data
// crossing to the thread that goes on with it.
inline constexpr std::chrono::microseconds kWorthHandingOn{25};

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
    // Started elsewhere than on one of the executor's threads, the tasks' work stays on the
    // executor, as `gather` leaves it.
    if (lanes < 2 || executor.currentThread() == 0) {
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
          executor.executeAside(LaneJob(shared));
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
      if (std::chrono::steady_clock::now() - begin < kWorthHandingOn * static_cast<int>(done)) continue;
      spread = true;
      openLanes(taken);
    }
    if (provedLong_ != nullptr && done > 0) {
      provedLong_->store(std::chrono::steady_clock::now() - begin >= kWorthHandingOn * static_cast<int>(done),
                         std::memory_order_relaxed);
    }
    for (const auto& p : shared->promises) started.push_back(p.future());
    return backHome(executor, sequence(executor, started));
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
    Executor* executor;
    std::uint64_t home;
    Promise<Values> back;
    GoHome(Executor& e, std::uint64_t h, Promise<Values> b) : executor(&e), home(h), back(std::move(b)) {}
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
  static Future<Values> backHome(Executor& executor, Future<Values> gathered) {
    const std::uint64_t home = executor.currentThread();
    if (home == 0 || gathered.isCompleted()) return gathered;
    Promise<Values> back;
    auto result = back.future();
    addWaiting<Values>(gathered.state(), nullptr, std::make_unique<GoHome>(executor, home, std::move(back)));
    return result;
  }
};

template <class T, class PF>
class HandleNode final : public StageNode<T, T> {
 public:
  HandleNode(NodePtr<T> source, PF pf) : StageNode<T, T>(std::move(source)), pf(std::move(pf)) {}
  const PF pf;

 protected:
  Future<T> attachTyped(Executor& executor, const Future<T>& source) const override {
    return source.recover(executor, [self = this->template self<HandleNode>()](const std::exception_ptr& e) {
      return std::optional<T>(std::invoke(self->pf, e));
    });
  }
};

}  // namespace detail

// A record of one field, the computation: equal when they share it, hashed by its identity,
// "Task(computation@<address>)" as text.
template <class T>
class Task : public record::Derive<Task<T>> {
  static_assert(!std::is_reference_v<T> && !std::is_void_v<T>, "a task yields a value");

 public:
  using value_type = T;
  using WrappedException = util::WrappedException;
  // The computation: given an executor, starts the work and returns its future.
  using Computation = std::function<Future<T>(Executor&)>;

  // A Task over a computation of its own; an error thrown while starting fails the run.
  explicit Task(Computation computation)
      : node_(std::make_shared<const detail::RawNode<T>>(std::move(computation))) {}

  // Finished now: every run returns the same future, and no job is submitted.
  static Task point(T value) { return Task(std::make_shared<const detail::PointNode<T>>(std::move(value))); }

  // Each run submits one job to the run's executor that evaluates the thunk (guarded by
  // `wrap`) and completes the run's future with its value or the error it throws.
  template <class F>
  static Task delay(F thunk) {
    return Task(std::make_shared<const detail::BodyNode<T, F, true>>(nullptr, std::move(thunk)));
  }

  // Each run returns a new future already failed with the error.
  static Task fail(std::exception_ptr error) {
    return fromEither(Attempt<T>(std::unexpect, std::move(error)));
  }
  template <class E>
    requires(!std::is_same_v<std::decay_t<E>, std::exception_ptr>)
  static Task fail(E&& error) {
    return fail(std::make_exception_ptr(std::forward<E>(error)));
  }

  // Each run returns a new finished future: failed with the left error, or the right value.
  static Task fromEither(Attempt<T> either) {
    return Task(std::make_shared<const detail::AttemptNode<T>>(std::move(either)));
  }

  // Each run submits one job evaluating the thunk to `pool` (as blocking work,
  // `executeBlocking`), whatever executor runs the Task: the place for blocking file and
  // network work. Not guarded by `wrap`. The pool must outlive every run.
  template <class F>
  static Task schedule(Executor& pool, F thunk) {
    return Task(std::make_shared<const detail::BodyNode<T, F, false>>(&pool, std::move(thunk)));
  }

  // Starts every task at once (in order, on the caller's thread) and gives their values in
  // input order; fails as soon as one fails, with that failure, without waiting for or
  // cancelling the others. An empty input gives an empty list.
  static Task<std::vector<T>> gather(std::vector<Task> tasks) {
    return Task<std::vector<T>>(std::make_shared<const detail::GatherNode<T>>(std::move(tasks)));
  }

  // As `gather`, for independent tasks whose own steps may run long, such as lookups that
  // read and parse a file each. On an executor of one thread (`concurrency` 1) it is
  // `gather`. On more, the thread that starts the run runs the tasks in place (`inPlace`),
  // one after another; once they prove to take longer on average than handing one to
  // another thread costs, lanes on other threads (at most one a thread, each left at least
  // `perLane` tasks) take the next task not taken yet in the same way. The steps after it
  // run on the thread that started the run. Values, their order and the failure rule are
  // those of `gather`. `provedLong`, shared by related runs (null: none), keeps whether the
  // last one's tasks proved long, so that the next one hands tasks on from its start.
  static Task<std::vector<T>> gatherSpread(std::vector<Task> tasks, std::size_t perLane,
                                           std::shared_ptr<std::atomic<bool>> provedLong = nullptr) {
    return Task<std::vector<T>>(
        std::make_shared<const detail::GatherSpreadNode<T>>(std::move(tasks), perLane, std::move(provedLong)));
  }

  // Evaluates f() here. A linkage error escaping it is thrown as a new WrappedException
  // holding it; every other error passes unchanged.
  template <class F>
  static decltype(auto) wrap(F&& f) {
    try {
      return std::invoke(std::forward<F>(f));
    } catch (const LinkageError&) {
      throw WrappedException(std::current_exception());
    }
  }

  // f(value) as a job on the run's executor; a failure passes unchanged, f not called.
  template <class F>
  auto map(F f) const {
    using U = std::decay_t<std::invoke_result_t<const F&, const T&>>;
    return Task<U>(std::make_shared<const detail::MapNode<T, U, F>>(node_, std::move(f)));
  }

  // f(value) (guarded by `wrap`) as a job on the run's executor; the Task it returns runs on
  // the same executor and its outcome becomes this run's. A failure passes, f not called.
  template <class F>
  auto flatMap(F f) const {
    using U = typename detail::TaskValue<std::decay_t<std::invoke_result_t<const F&, const T&>>>::type;
    return Task<U>(std::make_shared<const detail::FlatMapNode<T, U, F>>(node_, std::move(f)));
  }

  // As `map` and `flatMap`, except that a value for which `passed(value)` gives the result
  // (an optional of it), and a failure, go on at once, in place, on the thread that finishes
  // this stage: no job, and f is not called. For the side of an either that passes unchanged.
  template <class P, class F>
  auto mapOr(P passed, F f) const {
    using U = std::decay_t<std::invoke_result_t<const F&, const T&>>;
    return Task<U>(std::make_shared<const detail::MapOrNode<T, U, P, F>>(node_, std::move(passed), std::move(f)));
  }
  template <class P, class F>
  auto flatMapOr(P passed, F f) const {
    using U = typename detail::TaskValue<std::decay_t<std::invoke_result_t<const F&, const T&>>>::type;
    return Task<U>(std::make_shared<const detail::FlatMapOrNode<T, U, P, F>>(node_, std::move(passed), std::move(f)));
  }

  // The same computation with its own steps (`delay`, `map`, `flatMap`, `handle`, `gather`
  // and those of the Tasks its functions return) run in place, on the thread where each
  // becomes due, whatever executor runs it: for work that needs no other thread, such as an
  // answer found on the local disk. `schedule` steps still run on their pool; the steps after
  // one run on the pool thread that finishes it, or on the thread that reaches them when it
  // has finished already.
  Task inPlace() const { return Task(std::make_shared<const detail::InPlaceNode<T>>(node_)); }

  // A partial function over errors: pf(error) gives a value (defined) or nothing (not
  // defined, the failure passes). Asked as a job on the run's executor; success passes.
  template <class PF>
  Task handle(PF pf) const {
    return Task(std::make_shared<const detail::HandleNode<T, PF>>(node_, std::move(pf)));
  }

  // Succeeds with the value or with the error it failed with; never fails itself.
  Task<Attempt<T>> attempt() const {
    return map([](const T& v) { return Attempt<T>(v); }).handle([](const std::exception_ptr& e) {
      return std::optional<Attempt<T>>(Attempt<T>(std::unexpect, e));
    });
  }

  // Runs the Task with `executor` and returns the run's future.
  Future<T> future(Executor& executor) const {
    return Future<T>(std::static_pointer_cast<detail::FutureState<T>>(detail::runNode(*node_, executor)));
  }

  // Runs the Task and blocks without time limit: the value, or the failure's error object
  // itself. Safe on a pool thread: the pool replaces the thread while it waits.
  T unsafeRun(Executor& executor) const { return future(executor).await(); }

  // The computation, as a function of the executor.
  Computation value() const {
    return [node = node_](Executor& e) {
      return Future<T>(std::static_pointer_cast<detail::FutureState<T>>(detail::runNode(*node, e)));
    };
  }

 private:
  template <class U>
  friend class Task;

  explicit Task(detail::NodePtr<T> node) : node_(std::move(node)) {}

  friend record::Access;
  static constexpr auto recordShape() {
    return record::shape("Task", record::field("value", &Task::node_).text([](const detail::NodePtr<T>& node) {
                                   char buf[64];
                                   std::snprintf(buf, sizeof buf, "computation@%p", static_cast<const void*>(node.get()));
                                   return std::string(buf);
                                 }))
        .withHash([](const Task& t) { return std::hash<const void*>()(t.node_.get()); });
  }

  detail::NodePtr<T> node_;
};

// `schedule` under the name the cache uses; the value type comes from the thunk.
struct PlatformTaskCompanion {
  template <class F>
  static auto schedule(Executor& pool, F thunk) {
    using T = std::decay_t<std::invoke_result_t<const F&>>;
    return Task<T>::schedule(pool, std::move(thunk));
  }
};

}  // namespace pelorand::util

template <class T>
struct std::hash<pelorand::util::Task<T>> {
  std::size_t operator()(const pelorand::util::Task<T>& t) const noexcept { return t.hashCode(); }
};
