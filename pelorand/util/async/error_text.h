// The text form of an error object, for messages and for reports of errors that reach no
// future.
#pragma once

#include <exception>
#include <string>

namespace pelorand::util {

// The error's message (`what()`), or "unknown error" for an object that is no std::exception.
std::string errorText(const std::exception_ptr& error);

// "<type>: <message>" for the error (its message alone without `typeNames`), then one
// "Caused by: ..." line per nested cause, each line ended by "\n"; "unknown failure" for an
// object that is no std::exception. The text of no error is empty.
std::string describeFailure(const std::exception_ptr& failure, bool typeNames = true);

// Prints the error to standard error, naming the pool thread it escaped on.
void reportUndelivered(const std::exception_ptr& error) noexcept;

}  // namespace pelorand::util
