// `EitherT<L, R>`: a Task of an either, left for an expected failure (a message or an error
// record), right for the result. Combinators act on one side and pass the other on, in
// place (the side that passes needs no job); the Task's own failure channel stays for errors
// and passes every combinator unchanged.
//
//   EitherT<std::string, int> found = lookUp(name);
//   auto text = found.map([](int v) { return std::to_string(v); })
//                    .orElse([&] { return lookUpElsewhere(name); });
#pragma once

#include "pelorand/util/async/task.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace pelorand::util {

template <class L, class R>
class EitherT;

namespace detail {
template <class T>
struct EitherTSides;
template <class L, class R>
struct EitherTSides<EitherT<L, R>> {
  using Left = L;
  using Right = R;
};
}  // namespace detail

template <class L, class R>
class EitherT {
 public:
  using Either = std::expected<R, L>;
  using left_type = L;
  using right_type = R;

  // Wraps a Task of an either.
  explicit EitherT(Task<Either> run) : run_(std::move(run)) {}

  const Task<Either>& run() const { return run_; }

  // Finished now: `Task::point` of right(r).
  static EitherT point(R r) { return EitherT(Task<Either>::point(Either(std::in_place, std::move(r)))); }

  // Lifts a plain either; finished now, through `Task::point`.
  struct FromEither {
    static EitherT apply(Either either) { return EitherT(Task<Either>::point(std::move(either))); }
  };

  // right(f(r)); a left passes on and f is not called.
  template <class F>
  auto map(F f) const {
    using R2 = std::decay_t<std::invoke_result_t<const F&, const R&>>;
    using Out = std::expected<R2, L>;
    return EitherT<L, R2>(run_.mapOr(
        [](const Either& e) -> std::optional<Out> {
          if (e) return std::nullopt;
          return Out(std::unexpect, e.error());
        },
        [f = std::move(f)](const Either& e) -> Out { return Out(std::in_place, std::invoke(f, *e)); }));
  }

  // left(f(l)); a right passes on and f is not called.
  template <class F>
  auto leftMap(F f) const {
    using L2 = std::decay_t<std::invoke_result_t<const F&, const L&>>;
    using Out = std::expected<R, L2>;
    return EitherT<L2, R>(run_.mapOr(
        [](const Either& e) -> std::optional<Out> {
          if (!e) return std::nullopt;
          return Out(std::in_place, *e);
        },
        [f = std::move(f)](const Either& e) -> Out { return Out(std::unexpect, std::invoke(f, e.error())); }));
  }

  // On right(r), continues with f(r)'s run; a left becomes a finished Task of that left.
  template <class F>
  auto flatMap(F f) const {
    using Next = std::decay_t<std::invoke_result_t<const F&, const R&>>;
    using R2 = typename detail::EitherTSides<Next>::Right;
    static_assert(std::is_same_v<typename detail::EitherTSides<Next>::Left, L>, "flatMap keeps the left type");
    using Out = std::expected<R2, L>;
    return EitherT<L, R2>(run_.flatMapOr(
        [](const Either& e) -> std::optional<Out> {
          if (e) return std::nullopt;
          return Out(std::unexpect, e.error());
        },
        [f = std::move(f)](const Either& e) -> Task<Out> { return std::invoke(f, *e).run(); }));
  }

  // On left(l), continues with f(l)'s run; a right becomes a finished Task of that right.
  template <class F>
  auto leftFlatMap(F f) const {
    using Next = std::decay_t<std::invoke_result_t<const F&, const L&>>;
    using L2 = typename detail::EitherTSides<Next>::Left;
    static_assert(std::is_same_v<typename detail::EitherTSides<Next>::Right, R>, "leftFlatMap keeps the right type");
    using Out = std::expected<R, L2>;
    return EitherT<L2, R>(run_.flatMapOr(
        [](const Either& e) -> std::optional<Out> {
          if (!e) return std::nullopt;
          return Out(std::in_place, *e);
        },
        [f = std::move(f)](const Either& e) -> Task<Out> { return std::invoke(f, e.error()).run(); }));
  }

  // On a left, builds the alternative (anew on every such run) and continues with its run,
  // dropping the left; a right becomes a finished Task of itself and the alternative is
  // never built.
  template <class F>
  EitherT orElse(F alternative) const {
    static_assert(std::is_convertible_v<std::invoke_result_t<const F&>, EitherT>, "the alternative is an EitherT of the same sides");
    return EitherT(run_.flatMapOr(
        [](const Either& e) -> std::optional<Either> {
          if (!e) return std::nullopt;
          return e;
        },
        [alternative = std::move(alternative)](const Either&) -> Task<Either> {
          return EitherT(std::invoke(alternative)).run();
        }));
  }

  // Equal when their Tasks are equal (share one computation).
  friend bool operator==(const EitherT& a, const EitherT& b) { return a.run_ == b.run_; }
  std::size_t identityHash() const { return run_.hashCode(); }
  std::string toString() const { return "EitherT(" + run_.toString() + ")"; }

 private:
  Task<Either> run_;
};

}  // namespace pelorand::util

template <class L, class R>
struct std::hash<pelorand::util::EitherT<L, R>> {
  std::size_t operator()(const pelorand::util::EitherT<L, R>& e) const noexcept { return e.identityHash(); }
};
