// Write-once futures and the promises that complete them. A reaction given an executor
// (`map`, `flatMap`, `recover`, `onComplete`) runs as a job on that executor, whether the
// future had already completed or completes later; only on the in-place executor does the
// reaction to a finished future run at once, without a job, when a turn is free there.
// Reactions that need no thread of their own run without a job where the future completes,
// or at once when it has: a value or failure that `mapOr` and `flatMapOr` pass on, the filing
// of each input of `sequence`, and a blocking wait's wake-up. Reactions that come due while
// the thread already hands out others run after them, in a loop rather than nested. The
// blocking wait has no time limit. An error is a std::exception_ptr and travels unchanged:
// the wait rethrows the very object.
//
//   Promise<int> p;
//   Future<int> doubled = p.future().map(pool, [](int v) { return 2 * v; });
//   p.trySuccess(21);
//   int v = doubled.await();  // 42
#pragma once

#include "pelorand/util/async/error_text.h"
#include "pelorand/util/async/executor.h"
#include "pelorand/util/async/in_place_executor.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelorand::util {

// The outcome of a computation: its value, or the error object it failed with.
template <class T>
using Attempt = std::expected<T, std::exception_ptr>;

template <class T>
class Future;
template <class T>
class Promise;

namespace detail {

// Reactions that become due while this thread already hands out reactions wait in a queue
// of the thread and run after the current one, so that a cascade of completions (refused
// jobs failing one future after another) runs in a loop instead of nested calls.
bool dispatching() noexcept;
void deferDispatch(Executor::Job job);
class DispatchScope {
 public:
  DispatchScope() noexcept;
  ~DispatchScope();  // runs the deferred reactions
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;
};

// Drops a reference; when that frees an object which drops further references through this
// function, they are freed one after another rather than nested.
void releaseIteratively(std::shared_ptr<const void>&& object) noexcept;

// One reaction waiting for a future. `run` gets the outcome and must not throw; `dropped`
// is called instead when its job was destroyed unrun.
template <class T>
struct FutureState;

template <class T>
class Continuation {
 public:
  virtual ~Continuation() = default;
  virtual void run(const Attempt<T>& outcome) noexcept = 0;
  virtual void dropped() noexcept = 0;
  // Run where the future completes (no executor): also given the cell that holds the outcome.
  virtual void runAt(const std::shared_ptr<FutureState<T>>& root) noexcept { run(*root->outcome); }
};

// The shared cell behind a future. A cell that takes over another future's outcome while
// both are pending becomes a link to that future's cell (its root), so that long chains of
// takeovers neither keep a chain of cells alive nor complete through nested calls.
template <class T>
struct FutureState {
  struct Waiting {
    Executor* executor;  // null: run at once on the completing thread
    std::unique_ptr<Continuation<T>> continuation;
  };
  // The reactions of a cell, the first one held without an allocation: most cells get one.
  class Waiters {
   public:
    Waiters() = default;
    Waiters(Waiters&& other) noexcept
        : first_(std::move(other.first_)), more_(std::move(other.more_)), used_(std::exchange(other.used_, false)) {
      other.more_.clear();
    }
    Waiters& operator=(Waiters&&) = delete;

    bool empty() const noexcept { return !used_; }
    std::size_t size() const noexcept { return used_ ? 1 + more_.size() : 0; }
    void push_back(Waiting&& w) {
      if (!used_) {
        first_ = std::move(w);
        used_ = true;
      } else {
        more_.push_back(std::move(w));
      }
    }
    // Room for `n` reactions in all, so that pushing them cannot fail.
    void reserve(std::size_t n) {
      if (n > 1) more_.reserve(n - 1);
    }
    void clear() noexcept {
      first_ = Waiting{nullptr, nullptr};
      more_.clear();
      used_ = false;
    }
    template <class F>
    void forEach(F&& f) {
      if (!used_) return;
      f(first_);
      for (auto& w : more_) f(w);
    }

   private:
    Waiting first_{nullptr, nullptr};
    std::vector<Waiting> more_;
    bool used_ = false;
  };

  FutureState() = default;
  FutureState(const FutureState&) = delete;
  FutureState& operator=(const FutureState&) = delete;
  ~FutureState() {
    if (link) releaseIteratively(std::move(link));
  }

  std::mutex mutex;
  std::optional<Attempt<T>> outcome;  // written once under the mutex, read-only after that
  std::shared_ptr<FutureState> link;
  Waiters waiting;
};

template <class T>
using StatePtr = std::shared_ptr<FutureState<T>>;

// The job that runs one continuation; destroyed unrun, it reports the drop.
template <class T>
struct ContinuationJob {
  std::unique_ptr<Continuation<T>> continuation;
  StatePtr<T> state;

  ContinuationJob(std::unique_ptr<Continuation<T>> c, StatePtr<T> s)
      : continuation(std::move(c)), state(std::move(s)) {}
  ContinuationJob(ContinuationJob&&) noexcept = default;
  ContinuationJob& operator=(ContinuationJob&&) = delete;
  ~ContinuationJob() {
    if (continuation) continuation->dropped();
  }
  void operator()() {
    auto c = std::move(continuation);
    c->run(*state->outcome);
  }
};

// Locks and returns the cell that currently holds the outcome for `s`.
template <class T>
StatePtr<T> lockRoot(StatePtr<T> s, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    std::unique_lock l(s->mutex);
    if (!s->link) {
      lock = std::move(l);
      return s;
    }
    auto next = s->link;
    l.unlock();
    s = std::move(next);
  }
}

template <class T>
void dispatch(const StatePtr<T>& root, typename FutureState<T>::Waiting w) noexcept {
  if (w.executor == nullptr) {
    w.continuation->runAt(root);
    return;
  }
  try {
    w.executor->execute(ContinuationJob<T>(std::move(w.continuation), root));
  } catch (...) {
    // The refused job was destroyed and has already failed its continuation.
  }
}

template <class T>
bool tryComplete(const StatePtr<T>& s, Attempt<T>&& outcome) noexcept {
  std::unique_lock<std::mutex> lock;
  auto root = lockRoot(s, lock);
  if (root->outcome) return false;
  root->outcome.emplace(std::move(outcome));
  auto waiting = std::move(root->waiting);
  root->waiting.clear();
  lock.unlock();
  if (waiting.empty()) return true;
  auto hand = [root, waiting = std::move(waiting)]() mutable {
    waiting.forEach([&](auto& w) { dispatch(root, std::move(w)); });
  };
  if (dispatching()) {
    try {
      deferDispatch(std::move(hand));
      return true;
    } catch (...) {
      // Out of memory: hand them out here.
    }
  }
  DispatchScope scope;
  hand();
  return true;
}

template <class T>
void addWaiting(const StatePtr<T>& s, Executor* executor, std::unique_ptr<Continuation<T>> c) noexcept {
  std::unique_lock<std::mutex> lock;
  auto root = lockRoot(s, lock);
  typename FutureState<T>::Waiting w{executor, std::move(c)};
  if (!root->outcome) {
    try {
      root->waiting.push_back(std::move(w));
      return;
    } catch (...) {
      lock.unlock();
      if (w.continuation) w.continuation->dropped();
      return;
    }
  }
  lock.unlock();
  DispatchScope scope;
  dispatch(root, std::move(w));
}

// `outer` takes over the outcome of `inner`.
template <class T>
void takeOver(const StatePtr<T>& outer, const StatePtr<T>& inner) noexcept {
  for (;;) {
    std::unique_lock<std::mutex> lo, li;
    auto ro = lockRoot(outer, lo);
    lo.unlock();
    auto ri = lockRoot(inner, li);
    li.unlock();
    if (ro == ri) return;
    std::lock(lo, li);  // both roots at once; either may have become a link meanwhile
    if (ro->link || ri->link) continue;
    if (ro->outcome) return;  // completed otherwise; `inner` keeps its own outcome
    if (ri->outcome) {
      // `outer` becomes a link to the finished cell rather than a copy of its outcome; its
      // reactions are handed out as by a completion.
      auto waiting = std::move(ro->waiting);
      ro->waiting.clear();
      ro->link = ri;
      lo.unlock();
      li.unlock();
      if (waiting.empty()) return;
      DispatchScope scope;
      waiting.forEach([&](auto& w) { dispatch(ri, std::move(w)); });
      return;
    }
    try {
      ro->waiting.reserve(ro->waiting.size() + ri->waiting.size());
    } catch (...) {
      // Keep the continuations where they are and forward once `inner` completes.
      break;
    }
    ri->waiting.forEach([&](auto& w) { ro->waiting.push_back(std::move(w)); });
    ri->waiting.clear();
    ri->link = ro;
    return;
  }
  // Fallback without linking, only reached when memory ran out.
  struct Forward final : Continuation<T> {
    StatePtr<T> target;
    explicit Forward(StatePtr<T> t) : target(std::move(t)) {}
    void run(const Attempt<T>& o) noexcept override { tryComplete(target, Attempt<T>(o)); }
    void dropped() noexcept override { tryComplete(target, Attempt<T>(std::unexpect, std::make_exception_ptr(JobDropped()))); }
  };
  try {
    addWaiting<T>(inner, nullptr, std::make_unique<Forward>(outer));
  } catch (...) {
  }
}

template <class T>
struct FutureValue {
  using type = T;
};
template <class T>
struct FutureValue<Future<T>> {
  using type = T;
};

}  // namespace detail

namespace detail {

// The outcome of a sequence whose inputs have all finished: their values in order, or the
// failure of the first failed one; nothing when one of them is still pending.
template <class T>
std::optional<Future<std::vector<T>>> finishedInOrder(const std::vector<Future<T>>& inputs) {
  try {
    std::vector<StatePtr<T>> roots;
    roots.reserve(inputs.size());
    for (const auto& input : inputs) {
      std::unique_lock<std::mutex> lock;
      auto root = lockRoot(input.state(), lock);
      if (!root->outcome) return std::nullopt;
      roots.push_back(std::move(root));
    }
    for (const auto& root : roots) {
      if (!*root->outcome) return Future<std::vector<T>>::failed(root->outcome->error());
    }
    std::vector<T> values;
    values.reserve(roots.size());
    for (const auto& root : roots) values.push_back(**root->outcome);
    return Future<std::vector<T>>::successful(std::move(values));
  } catch (...) {
    return Future<std::vector<T>>::failed(std::current_exception());
  }
}

}  // namespace detail

template <class T>
class Future {
  static_assert(!std::is_reference_v<T> && !std::is_void_v<T>, "a future holds a value");

 public:
  using value_type = T;

  // A finished future holding the value (no executor involved).
  static Future successful(T value) {
    return fromAttempt(Attempt<T>(std::in_place, std::move(value)));
  }
  // A finished future failed with the error.
  static Future failed(std::exception_ptr error) {
    return fromAttempt(Attempt<T>(std::unexpect, std::move(error)));
  }
  static Future fromAttempt(Attempt<T> outcome) {
    auto s = std::make_shared<detail::FutureState<T>>();
    s->outcome.emplace(std::move(outcome));
    return Future(std::move(s));
  }

  bool isCompleted() const {
    std::unique_lock<std::mutex> lock;
    auto root = detail::lockRoot(state_, lock);
    return root->outcome.has_value();
  }
  // The outcome when completed, nothing while pending.
  [[nodiscard]] std::optional<Attempt<T>> poll() const {
    std::unique_lock<std::mutex> lock;
    auto root = detail::lockRoot(state_, lock);
    return root->outcome;
  }

  // Runs `f(outcome)` as a job on `executor` once this future has completed.
  template <class F>
  void onComplete(Executor& executor, F f) const {
    struct C final : detail::Continuation<T> {
      F f;
      explicit C(F g) : f(std::move(g)) {}
      void run(const Attempt<T>& o) noexcept override {
        try {
          std::invoke(f, o);
        } catch (...) {
          reportUndelivered(std::current_exception());
        }
      }
      void dropped() noexcept override {}
    };
    detail::addWaiting<T>(state_, &executor, std::make_unique<C>(std::move(f)));
  }

  // A future of f(value), computed as a job on `executor`; a failure passes on unchanged.
  template <class F>
  auto map(Executor& executor, F f) const -> Future<std::decay_t<std::invoke_result_t<F&, const T&>>> {
    using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
    return chain<U>(executor, [f = std::move(f)](const Attempt<T>& o, Promise<U>& p) mutable {
      if (!o) {
        p.tryFailure(o.error());
        return;
      }
      p.trySuccess(std::invoke(f, *o));
    });
  }

  // A future that takes over the outcome of the future f(value) returns; f runs as a job on
  // `executor`; a failure passes on unchanged.
  template <class F>
  auto flatMap(Executor& executor, F f) const
      -> Future<typename detail::FutureValue<std::decay_t<std::invoke_result_t<F&, const T&>>>::type> {
    using U = typename detail::FutureValue<std::decay_t<std::invoke_result_t<F&, const T&>>>::type;
    return chain<U>(executor, [f = std::move(f)](const Attempt<T>& o, Promise<U>& p) mutable {
      if (!o) {
        p.tryFailure(o.error());
        return;
      }
      p.completeWith(std::invoke(f, *o));
    });
  }

  // As `map` and `flatMap`, except that a failure, or a value for which `passed(value)`
  // gives the outcome (an optional), is handed on in place, on the thread that completes this
  // future, without a job and without calling f.
  template <class P, class F>
  auto mapOr(Executor& executor, P passed, F f) const -> Future<std::decay_t<std::invoke_result_t<F&, const T&>>> {
    using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
    return passOr<U>(std::move(passed), [&executor, f = std::move(f)](const Future& source) mutable {
      return source.map(executor, std::move(f));
    });
  }
  template <class P, class F>
  auto flatMapOr(Executor& executor, P passed, F f) const
      -> Future<typename detail::FutureValue<std::decay_t<std::invoke_result_t<F&, const T&>>>::type> {
    using U = typename detail::FutureValue<std::decay_t<std::invoke_result_t<F&, const T&>>>::type;
    return passOr<U>(std::move(passed), [&executor, f = std::move(f)](const Future& source) mutable {
      return source.flatMap(executor, std::move(f));
    });
  }

  // On failure e, a job on `executor` asks pf(e): a value recovers, nothing leaves the
  // failure as it is. A success passes on unchanged.
  template <class PF>
  Future recover(Executor& executor, PF pf) const {
    return chain<T>(executor, [pf = std::move(pf)](const Attempt<T>& o, Promise<T>& p) mutable {
      if (o) {
        p.tryComplete(Attempt<T>(o));
        return;
      }
      std::optional<T> v = std::invoke(pf, o.error());
      if (v) {
        p.trySuccess(std::move(*v));
      } else {
        p.tryFailure(o.error());
      }
    });
  }

  // Blocks without time limit until completed, then gives the outcome. A pool thread that
  // waits here counts as blocked, so its pool starts another thread meanwhile.
  Attempt<T> awaitAttempt() const {
    if (auto done = poll()) return std::move(*done);
    // What this waits for may be a step queued on this thread behind the one it runs.
    while (InPlaceExecutor::runQueued()) {
      if (auto done = poll()) return std::move(*done);
    }
    struct Waiter {
      std::mutex mutex;
      std::condition_variable cv;
      std::optional<Attempt<T>> outcome;
    };
    struct C final : detail::Continuation<T> {
      std::shared_ptr<Waiter> w;
      explicit C(std::shared_ptr<Waiter> x) : w(std::move(x)) {}
      void run(const Attempt<T>& o) noexcept override { signal(Attempt<T>(o)); }
      void dropped() noexcept override { signal(Attempt<T>(std::unexpect, std::make_exception_ptr(JobDropped()))); }
      void signal(Attempt<T>&& o) noexcept {
        std::lock_guard lock(w->mutex);
        w->outcome.emplace(std::move(o));
        w->cv.notify_all();
      }
    };
    auto waiter = std::make_shared<Waiter>();
    detail::addWaiting<T>(state_, nullptr, std::make_unique<C>(waiter));
    auto ready = [&] { return waiter->outcome.has_value(); };
    std::unique_lock lock(waiter->mutex);
    if (!ready()) {
      lock.unlock();
      BlockingScope blocked;
      lock.lock();
      waiter->cv.wait(lock, ready);
    }
    return std::move(*waiter->outcome);
  }
  // Blocks without time limit; the value, or the failure's error object rethrown itself.
  T await() const {
    Attempt<T> o = awaitAttempt();
    if (!o) std::rethrow_exception(o.error());
    return std::move(*o);
  }

  // Futures are equal when they are the same future object.
  friend bool operator==(const Future& a, const Future& b) { return a.state_ == b.state_; }
  std::size_t identityHash() const { return std::hash<const void*>()(state_.get()); }

  // The shared cell; for the task machinery.
  const detail::StatePtr<T>& state() const { return state_; }
  explicit Future(detail::StatePtr<T> state) : state_(std::move(state)) {}

 private:
  // Hands a failure or a passed value on where this future completes; otherwise the future
  // that `then` builds on a finished copy of the outcome (with its job) gives it.
  template <class U, class P, class Then>
  Future<U> passOr(P passed, Then then) const {
    // Finished already: handed on here and now, as its reaction would be at once, without
    // the reaction and the promise it completes.
    if (auto root = finishedRoot()) {
      detail::DispatchScope scope;
      const Attempt<T>& o = *root->outcome;
      if (!o) return Future<U>::failed(o.error());
      try {
        if (std::optional<U> v = std::invoke(passed, *o)) return Future<U>::successful(std::move(*v));
        return then(Future(std::move(root)));
      } catch (...) {
        return Future<U>::failed(std::current_exception());
      }
    }
    Promise<U> p;
    struct C final : detail::Continuation<T> {
      Promise<U> p;
      P passed;
      Then then;
      C(Promise<U> q, P pass, Then t) : p(std::move(q)), passed(std::move(pass)), then(std::move(t)) {}
      void run(const Attempt<T>& o) noexcept override {
        if (!o) {
          p.tryFailure(o.error());
          return;
        }
        try {
          if (std::optional<U> v = std::invoke(passed, *o)) {
            p.trySuccess(std::move(*v));
            return;
          }
          p.completeWith(then(Future::fromAttempt(o)));
        } catch (...) {
          p.tryFailure(std::current_exception());
        }
      }
      // Where the cell is at hand, the job reads the outcome there instead of a copy.
      void runAt(const detail::StatePtr<T>& root) noexcept override {
        const Attempt<T>& o = *root->outcome;
        if (!o) {
          p.tryFailure(o.error());
          return;
        }
        try {
          if (std::optional<U> v = std::invoke(passed, *o)) {
            p.trySuccess(std::move(*v));
            return;
          }
          p.completeWith(then(Future(root)));
        } catch (...) {
          p.tryFailure(std::current_exception());
        }
      }
      void dropped() noexcept override { p.tryFailure(std::make_exception_ptr(JobDropped())); }
    };
    auto result = p.future();
    auto c = std::make_unique<C>(std::move(p), std::move(passed), std::move(then));
    detail::addWaiting<T>(state_, nullptr, std::move(c));
    return result;
  }

  // Runs body(outcome, promise) as a job on `executor` once this future completes. A body that
  // throws fails the promise; a job the executor drops fails it with JobDropped, so the
  // returned future never stays pending.
  template <class U, class Body>
  Future<U> chain(Executor& executor, Body body) const {
    Promise<U> p;
    // A finished future's reaction in place needs neither a waiting reaction nor a job.
    if (&executor == &InPlaceExecutor::instance()) {
      if (auto root = finishedRoot()) {
        InPlaceExecutor::Turn turn;
        if (turn) {
          auto result = p.future();
          try {
            body(*root->outcome, p);
          } catch (...) {
            p.tryFailure(std::current_exception());
          }
          return result;
        }
      }
    }
    struct C final : detail::Continuation<T> {
      Promise<U> p;
      Body body;
      C(Promise<U> q, Body b) : p(std::move(q)), body(std::move(b)) {}
      void run(const Attempt<T>& o) noexcept override {
        try {
          body(o, p);
        } catch (...) {
          p.tryFailure(std::current_exception());
        }
      }
      void dropped() noexcept override { p.tryFailure(std::make_exception_ptr(JobDropped())); }
    };
    auto result = p.future();
    detail::addWaiting<T>(state_, &executor, std::make_unique<C>(std::move(p), std::move(body)));
    return result;
  }

  // The cell holding the outcome once this future has completed; null while pending.
  detail::StatePtr<T> finishedRoot() const {
    std::unique_lock<std::mutex> lock;
    auto root = detail::lockRoot(state_, lock);
    if (!root->outcome) return nullptr;
    return root;
  }

  detail::StatePtr<T> state_;
};

template <class T>
class Promise {
 public:
  Promise() : state_(std::make_shared<detail::FutureState<T>>()) {}

  Future<T> future() const { return Future<T>(state_); }

  // Each completes the future unless it has completed already (then false).
  bool tryComplete(Attempt<T> outcome) { return detail::tryComplete(state_, std::move(outcome)); }
  bool trySuccess(T value) { return tryComplete(Attempt<T>(std::in_place, std::move(value))); }
  bool tryFailure(std::exception_ptr error) { return tryComplete(Attempt<T>(std::unexpect, std::move(error))); }

  // The promise's future takes over the outcome of `other`.
  void completeWith(const Future<T>& other) { detail::takeOver(state_, other.state()); }

 private:
  detail::StatePtr<T> state_;
};

// Fail-fast sequencing: a future of every value in input order. It fails as soon as any
// input fails, with that failure (the earliest in time wins); the other inputs are not
// waited for. Each input's reaction only files its value, which needs no thread of its own:
// it runs where that input completes, and the last one completes the result there.
// `executor` is where the result's own reactions are usually registered.
template <class T>
Future<std::vector<T>> sequence([[maybe_unused]] Executor& executor, const std::vector<Future<T>>& inputs) {
  if (inputs.empty()) return Future<std::vector<T>>::successful({});
  // Every input finished already: their reactions would run at once, in input order, so the
  // first failure in that order wins; the values are taken here without them.
  if (auto done = detail::finishedInOrder(inputs)) return std::move(*done);
  struct Gathered {
    Promise<std::vector<T>> result;
    std::vector<std::optional<T>> slots;
    std::atomic<std::size_t> remaining;
    explicit Gathered(std::size_t n) : slots(n), remaining(n) {}
  };
  auto g = std::make_shared<Gathered>(inputs.size());
  auto out = g->result.future();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    struct C final : detail::Continuation<T> {
      std::shared_ptr<Gathered> g;
      std::size_t index;
      C(std::shared_ptr<Gathered> h, std::size_t i) : g(std::move(h)), index(i) {}
      void run(const Attempt<T>& o) noexcept override {
        if (!o) {
          g->result.tryFailure(o.error());
          return;
        }
        try {
          g->slots[index].emplace(*o);
        } catch (...) {
          g->result.tryFailure(std::current_exception());
          return;
        }
        if (g->remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        try {
          std::vector<T> values;
          values.reserve(g->slots.size());
          for (auto& s : g->slots) values.push_back(std::move(*s));
          g->result.trySuccess(std::move(values));
        } catch (...) {
          g->result.tryFailure(std::current_exception());
        }
      }
      void dropped() noexcept override { g->result.tryFailure(std::make_exception_ptr(JobDropped())); }
    };
    detail::addWaiting<T>(inputs[i].state(), nullptr, std::make_unique<C>(g, i));
  }
  return out;
}

}  // namespace pelorand::util
