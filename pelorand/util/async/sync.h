// `Sync`: the effect operations generic code is written against (records carry it as their
// `sync`), with its parts `Monad` and `Gather`. Task's is the one, stateless instance; each
// operation deduces its types and forwards to `Task`.
//
//   Sync sync;
//   auto t = sync.bind(sync.delay([] { return 20; }), [&](int v) { return sync.point(v + 1); });
#pragma once

#include "pelorand/util/async/task.h"

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelorand::util {

struct Monad {
  template <class V>
  static Task<std::decay_t<V>> point(V&& value) {
    return Task<std::decay_t<V>>::point(std::forward<V>(value));
  }
  // `Task::flatMap`.
  template <class T, class F>
  static auto bind(const Task<T>& task, F f) {
    return task.flatMap(std::move(f));
  }
  template <class T, class F>
  static auto map(const Task<T>& task, F f) {
    return task.map(std::move(f));
  }

  friend bool operator==(const Monad&, const Monad&) = default;
};

struct Gather : Monad {
  template <class T>
  static Task<std::vector<T>> gather(std::vector<Task<T>> tasks) {
    return Task<T>::gather(std::move(tasks));
  }
};

struct Sync : Gather {
  template <class F>
  static auto delay(F thunk) {
    return Task<std::decay_t<std::invoke_result_t<const F&>>>::delay(std::move(thunk));
  }
  template <class T, class PF>
  static Task<T> handle(const Task<T>& task, PF pf) {
    return task.handle(std::move(pf));
  }
  // `Task::fromEither`: fails with a left error, or yields the right value.
  template <class T>
  static Task<T> fromAttempt(Attempt<T> attempt) {
    return Task<T>::fromEither(std::move(attempt));
  }
  template <class T>
  static Task<Attempt<T>> attempt(const Task<T>& task) {
    return task.attempt();
  }
  template <class F>
  static auto schedule(Executor& pool, F thunk) {
    return PlatformTaskCompanion::schedule(pool, std::move(thunk));
  }
};

}  // namespace pelorand::util
