// The error kinds the task machinery knows by name: the linkage family, which `Task::wrap`
// turns into an ordinary failure, and the `WrappedException` it turns it into.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace pelorand::util {

// Raised when a piece of code cannot be loaded, linked or initialised (a native library that
// does not load, a missing symbol, a one-time initialisation that failed). Kinds derive from it.
class LinkageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A linkage error caught at one of the two guarded places of a task. It derives from
// std::exception directly, outside the runtime_error branch that ordinary errors use, and
// nothing unwraps it. Its message is the text form of its cause.
class WrappedException : public std::exception {
 public:
  explicit WrappedException(std::exception_ptr cause);
  const char* what() const noexcept override { return message_.c_str(); }
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  std::exception_ptr cause_;
  std::string message_;
};

}  // namespace pelorand::util
