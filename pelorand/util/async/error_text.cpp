/*
 * Turns exception pointers into text for people. describeFailure follows the chain of nested
 * exceptions and writes an entry for each, errorText gives only the outermost message, and
 * reportUndelivered prints that message to stderr with the thread's name. All of them handle a
 * null pointer before rethrowing, because std::rethrow_exception requires a non-null one.
 */
#include "pelorand/util/async/error_text.h"

#include "pelorand/util/async/thread_pool.h"
#include "pelorand/util/record/type_name.h"

#include <cstdio>
#include <string_view>
#include <typeinfo>

namespace pelorand::util {
namespace {

std::string thrownTypeName(const std::type_info& type) {
  std::string name = typeName(type);
  // std::throw_with_nested wraps the thrown type; show the type that was thrown.
  constexpr std::string_view nested = "std::_Nested_exception<";
  // Cuts the prefix and the closing bracket: "std::_Nested_exception<std::runtime_error>" becomes
  // "std::runtime_error".
  if (name.starts_with(nested) && name.ends_with(">")) name = name.substr(nested.size(), name.size() - nested.size() - 1);
  return name;
}

void describe(const std::exception_ptr& failure, bool typeNames, std::string& out, int depth) {
  if (depth > 0) out += "Caused by: ";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    if (typeNames) out += thrownTypeName(typeid(e)) + ": ";
    out += e.what();
    out += "\n";
    // Bounds the recursion: depths 0 to 16 are written, so at most 17 entries appear.
    if (depth >= 16) return;
    // nested_ptr is null if nothing was being handled when the nested_exception was created, and
    // the chain ends there.
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e); nested && nested->nested_ptr()) {
      describe(nested->nested_ptr(), typeNames, out, depth + 1);
    }
  } catch (...) {
    out += "unknown failure\n";
  }
}

}  // namespace

std::string describeFailure(const std::exception_ptr& failure, bool typeNames) {
  std::string out;
  if (failure) describe(failure, typeNames, out, 0);
  return out;
}

std::string errorText(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // The message is copied into the returned string while the exception is still alive.
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// An exception leaving a noexcept function would terminate the process, so failures while building
// the text are caught and a fixed line is printed instead.
void reportUndelivered(const std::exception_ptr& error) noexcept {
  try {
    const std::string thread = ThreadPool::currentThreadName();
    const std::string text = errorText(error);
    std::fprintf(stderr, "Exception in thread \"%s\": %s\n", thread.empty() ? "main" : thread.c_str(),
                 text.c_str());
  } catch (...) {
    std::fputs("Exception in a thread: unknown error\n", stderr);
  }
}

}  // namespace pelorand::util
