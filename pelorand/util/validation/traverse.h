// Applying a fallible function to every element of a sequence: `eitherTraverse` stops at the
// first error, `validationNelTraverse` goes through all elements and collects every error.
//
//   auto ports = eitherTraverse(texts, parsePort);           // std::expected<std::vector<int>, E>
//   auto all = validationNelTraverse(lines, parseCredential);  // ValidationNel<E, std::vector<C>>
#pragma once

#include "pelorand/util/validation/validation_nel.h"

#include <expected>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelorand::util {

namespace detail {
template <class T>
struct ExpectedSides;
template <class B, class L>
struct ExpectedSides<std::expected<B, L>> {
  using Value = B;
  using Error = L;
};
template <class T>
struct ValidationSides;
template <class L, class B>
struct ValidationSides<ValidationNel<L, B>> {
  using Value = B;
  using Error = L;
};
}  // namespace detail

// The first left that f gives, in element order (f is not applied after it), or right of
// every value in element order. An error thrown by f goes to the caller.
template <class Seq, class F>
auto eitherTraverse(const Seq& seq, F&& f) {
  using Result = std::decay_t<std::invoke_result_t<F&, decltype(*std::begin(seq))>>;
  using B = typename detail::ExpectedSides<Result>::Value;
  using L = typename detail::ExpectedSides<Result>::Error;
  using Out = std::expected<std::vector<B>, L>;
  std::vector<B> values;
  for (const auto& element : seq) {
    Result r = std::invoke(f, element);
    if (!r) return Out(std::unexpect, std::move(r.error()));
    values.push_back(std::move(*r));
  }
  return Out(std::in_place, std::move(values));
}

// f applied to every element in order, whatever happened before: the success of every value
// in element order, or the failure of every failed element's errors, in element order.
template <class Seq, class F>
auto validationNelTraverse(const Seq& seq, F&& f) {
  using Result = std::decay_t<std::invoke_result_t<F&, decltype(*std::begin(seq))>>;
  using B = typename detail::ValidationSides<Result>::Value;
  using L = typename detail::ValidationSides<Result>::Error;
  using Out = ValidationNel<L, std::vector<B>>;
  std::vector<B> values;
  std::vector<L> errors;
  bool failed = false;
  for (const auto& element : seq) {
    Result r = std::invoke(f, element);
    if (r.isSuccess()) {
      if (!failed) values.push_back(*r.either());
      continue;
    }
    if (!failed) {
      failed = true;
      values.clear();
    }
    const auto& e = r.either().error();
    errors.push_back(e.head());
    errors.insert(errors.end(), e.tail().begin(), e.tail().end());
  }
  if (!failed) return Out::success(std::move(values));
  if (errors.empty()) throw std::logic_error("Can't happen");
  L first = std::move(errors.front());
  errors.erase(errors.begin());
  return Out::failures(std::move(first), std::move(errors));
}

// The two traversals as operations on a sequence, for `TraverseOps(seq).eitherTraverse(f)`.
template <class Seq>
struct TraverseOps {
  const Seq& seq;

  template <class F>
  auto eitherTraverse(F&& f) const {
    return util::eitherTraverse(seq, std::forward<F>(f));
  }
  template <class F>
  auto validationNelTraverse(F&& f) const {
    return util::validationNelTraverse(seq, std::forward<F>(f));
  }
};
template <class Seq>
TraverseOps(const Seq&) -> TraverseOps<Seq>;

}  // namespace pelorand::util
