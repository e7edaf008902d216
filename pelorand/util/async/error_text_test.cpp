/*
 * Checks the text that errorText and describeFailure give for real caught errors: plain, nested
 * and not derived from std::exception. Each table row pairs a failure with its exact expected
 * text, newlines included.
 */
#include "pelorand/util/async/error_text.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace pelorand::util {
namespace {

// Taking E by value makes the thrown object exactly of type E, so the type name in the expected
// text is known.
template <class E>
std::exception_ptr thrown(E e) {
  try {
    throw e;
  } catch (...) {
    return std::current_exception();
  }
}

// A failure with one nested cause, as std::throw_with_nested builds it.
std::exception_ptr wrapped() {
  try {
    try {
      throw std::invalid_argument("bad port");
    } catch (...) {
      // The invalid_argument is still being handled here, so throw_with_nested stores it as the
      // cause inside the new runtime_error.
      std::throw_with_nested(std::runtime_error("Failed to connect"));
    }
  } catch (...) {
    return std::current_exception();
  }
}

TEST(ErrorText, DescribesAFailureAndItsCauses) {
  struct Case {
    const char* what;
    std::exception_ptr failure;
    bool typeNames;
    std::string text;
  };
  const Case cases[] = {
      {"no failure", nullptr, true, ""},
      {"one error", thrown(std::runtime_error("boom")), true, "std::runtime_error: boom\n"},
      {"a nested cause", wrapped(), true,
       "std::runtime_error: Failed to connect\nCaused by: std::invalid_argument: bad port\n"},
      {"messages alone", wrapped(), false, "Failed to connect\nCaused by: bad port\n"},
      {"not a std::exception", thrown(42), true, "unknown failure\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeFailure(c.failure, c.typeNames), c.text) << c.what;
  EXPECT_EQ(errorText(thrown(std::runtime_error("boom"))), "boom");
  EXPECT_EQ(errorText(thrown(42)), "unknown error");
}

}  // namespace
}  // namespace pelorand::util
