/*
 * Turns a captured exception into text and prints it to stderr with the thread's name, for errors
 * that have no one to receive them.
 */
#include "pelorand/util/error_text.h"

#include "pelorand/util/thread_pool.h"

#include <cstdio>

namespace pelorand::util {

std::string errorText(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void reportUndelivered(const std::exception_ptr& error) noexcept {
  try {
    const std::string thread = ThreadPool::currentThreadName();
    const std::string text = errorText(error);
    std::fprintf(stderr, "Exception in thread \"%s\": %s\n", thread.empty() ? "main" : thread.c_str(),
                 text.c_str());
  } catch (...) {
    // Building the strings above can throw; this fallback prints a fixed text, so nothing escapes
    // the noexcept function.
    std::fputs("Exception in a thread: unknown error\n", stderr);
  }
}

}  // namespace pelorand::util
