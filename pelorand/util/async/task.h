// `Task<T>`: a description of an asynchronous computation that ends with one value or one
// error. Building a Task starts nothing (except `point`, whose finished future is made at
// once); `future(executor)` runs it afresh each time, and its jobs run on that executor,
// except the job of a `schedule` Task, which runs on the pool named when it was built.
// Errors are std::exception_ptr values and travel unchanged; `unsafeRun` rethrows the very
// object. Stages and their functions must be callable on a const object: a Task may run
// many times, also concurrently. Long chains, built step by step or by recursion through
// `flatMap`, neither start nor complete nor free through nested calls. The gather that
// spreads long tasks over a pool's free threads, `gatherSpread`, has a header of its own
// (task_gather_spread.h).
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

// Builds a Task over a node: for combinators kept in headers of their own.
struct TaskAccess {
  template <class T>
  static Task<T> of(NodePtr<T> node) {
    return Task<T>(std::move(node));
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
  friend struct detail::TaskAccess;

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
