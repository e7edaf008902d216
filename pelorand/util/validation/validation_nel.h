// `ValidationNel<L, R>`: a value, or a non-empty list of errors in the order found. Combining
// validations reports every error of every part together (the parsers of repository texts,
// credential lines and cache policies report through it).
//
//   auto v = ValidationNel<std::string, int>::failure("no host")
//                .zip(ValidationNel<std::string, int>::success(80),
//                     ValidationNel<std::string, int>::failures("bad path", {"bad query"}));
//   // failure: ["no host", "bad path", "bad query"]
#pragma once

#include "pelorand/util/validation/non_empty_list.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelorand::util {

template <class L, class R>
class ValidationNel {
 public:
  using Errors = NonEmptyList<L>;
  using Either = std::expected<R, Errors>;

  explicit ValidationNel(Either either) : either_(std::move(either)) {}

  // The builders: a success, a failure of one error, and a failure of a first error and the
  // further ones in their order.
  static ValidationNel success(R value) { return ValidationNel(Either(std::in_place, std::move(value))); }
  static ValidationNel failure(L error) { return ValidationNel(Either(std::unexpect, Errors(std::move(error)))); }
  static ValidationNel failures(L error, std::vector<L> further) {
    return ValidationNel(Either(std::unexpect, Errors(std::move(error), std::move(further))));
  }
  // left(e) gives the failure [e]; right(v) the success of v.
  static ValidationNel fromEither(std::expected<R, L> either) {
    if (either) return success(std::move(*either));
    return failure(std::move(either.error()));
  }

  const Either& either() const { return either_; }
  bool isSuccess() const { return either_.has_value(); }

  // The success of f(value); a failure keeps its errors and f is not called.
  template <class F>
  auto map(F&& f) const {
    using S = std::decay_t<std::invoke_result_t<F&, const R&>>;
    using Out = ValidationNel<L, S>;
    if (!either_) return Out(typename Out::Either(std::unexpect, either_.error()));
    return Out::success(std::invoke(f, *either_));
  }

  // The success of the three values (this one's first) when all three succeeded, else the
  // failure holding the error lists of the failed ones, in the order this, b, c.
  template <class R2, class R3>
  ValidationNel<L, std::tuple<R, R2, R3>> zip(const ValidationNel<L, R2>& b, const ValidationNel<L, R3>& c) const {
    using Out = ValidationNel<L, std::tuple<R, R2, R3>>;
    if (isSuccess() && b.isSuccess() && c.isSuccess()) {
      return Out::success(std::tuple<R, R2, R3>(*either_, *b.either(), *c.either()));
    }
    std::vector<L> errors;
    auto add = [&](const auto& v) {
      if (v.isSuccess()) return;
      errors.push_back(v.either().error().head());
      const auto& tail = v.either().error().tail();
      errors.insert(errors.end(), tail.begin(), tail.end());
    };
    add(*this);
    add(b);
    add(c);
    if (errors.empty()) throw std::logic_error("Can't possibly happen");
    L first = std::move(errors.front());
    errors.erase(errors.begin());
    return Out::failures(std::move(first), std::move(errors));
  }

  friend bool operator==(const ValidationNel&, const ValidationNel&) = default;

  std::string toString() const {
    if (either_) return "ValidationNel(Right(" + detail::debugText(*either_) + "))";
    return "ValidationNel(Left(" + either_.error().toString() + "))";
  }

 private:
  Either either_;
};

}  // namespace pelorand::util

template <class L, class R>
struct std::hash<pelorand::util::ValidationNel<L, R>> {
  std::size_t operator()(const pelorand::util::ValidationNel<L, R>& v) const {
    if (v.isSuccess()) return std::hash<R>()(*v.either()) * 2;
    return std::hash<pelorand::util::NonEmptyList<L>>()(v.either().error()) * 2 + 1;
  }
};
