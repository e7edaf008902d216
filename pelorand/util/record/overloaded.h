// One visitor out of several lambdas, for std::visit over a variant of cases.
#pragma once

namespace pelorand::util {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace pelorand::util
