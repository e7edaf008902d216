// Raised: how the front door's typed errors travel as task failures. The errors are shared
// immutable values (`ResolutionError`, `FetchError`, `UnsatisfiedRule`); a failed task holds
// a `Raised` that carries the very error, and the blocking runners hand it back or rethrow
// it. Callers that catch a thrown failure look at `error()`:
//
//   try { auto r = resolve.either(pool); }
//   catch (const pelorand::Raised& e) { std::cerr << e.what(); }  // e.g. an UnsatisfiedRule
#pragma once

#include <exception>
#include <memory>
#include <utility>

namespace pelorand {

class Raised : public std::exception {
 public:
  explicit Raised(std::shared_ptr<const std::exception> error) : error_(std::move(error)) {}
  const std::shared_ptr<const std::exception>& error() const noexcept { return error_; }
  const char* what() const noexcept override { return error_ ? error_->what() : "unknown error"; }

 private:
  std::shared_ptr<const std::exception> error_;
};

// The error of type E that a failure carries, or null when it carries something else.
template <class E>
std::shared_ptr<const E> raisedAs(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Raised& raised) {
    return std::dynamic_pointer_cast<const E>(raised.error());
  } catch (...) {
    return nullptr;
  }
}

}  // namespace pelorand
