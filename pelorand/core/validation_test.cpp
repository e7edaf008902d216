#include "pelorand/core/validation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pelorand/core/errors.h"

namespace pelorand::core {
namespace {

TEST(Validation, ValidateCoordinateTable) {
  struct Case {
    std::string value, label;
    std::optional<std::string> error;  // none: the value comes back
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {"org.example", "organization", std::nullopt},
      {"", "organization", std::nullopt},
      {"a b:c$d", "version", std::nullopt},
      {"...", "version", std::nullopt},
      {".a", "module name", std::nullopt},
      {"1.0", "version", std::nullopt},
      {"a/b", "organization", "organization a/b contains invalid '/'"},
      {"a\\b/c", "module name", "module name a\\b/c contains invalid '/'"},
      {"a\\b", "version", "version a\\b contains invalid '\\'"},
      // Path segments that would climb or stay in place.
      {".", "organization", "organization . contains invalid '.'"},
      {"..", "module name", "module name .. contains invalid '..'"},
      // Control characters never reach the message as they are.
      {"a\0b"s, "organization", "organization a\\u0000b contains invalid '\\u0000'"},
      {"a\nb", "version", "version a\\u000ab contains invalid '\\u000a'"},
      {"x\x1b[31m", "module name", "module name x\\u001b[31m contains invalid '\\u001b'"},
      {"a\x7f", "version", "version a\\u007f contains invalid '\\u007f'"},
      {"a\xc2\x9b", "version", "version a\\u009b contains invalid '\\u009b'"},
      // '/' is reported before a control character.
      {"a\t/", "version", "version a\\u0009/ contains invalid '/'"},
      // Blanks and line breaks may surround a value (readers trim after validating)...
      {"\n  org.example\t\r\n", "organization", std::nullopt},
      {" lib ", "module name", std::nullopt},
      // ...but a NUL anywhere would cut a path short, and trimmed dots still climb.
      {"lib\0"s, "module name", "module name lib\\u0000 contains invalid '\\u0000'"},
      {" .. ", "organization", "organization  ..  contains invalid '..'"},
      {"\t.\n", "version", "version \\u0009.\\u000a contains invalid '.'"},
      // Other control characters are refused at the ends too.
      {"1.0\x1b", "version", "version 1.0\\u001b contains invalid '\\u001b'"},
      {"\x01org", "organization", "organization \\u0001org contains invalid '\\u0001'"},
      // Non-ASCII letters pass.
      {"caf\xc3\xa9", "organization", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = Validation::validateCoordinate(c.value, c.label);
    if (c.error) {
      ASSERT_FALSE(got.has_value()) << c.value;
      EXPECT_EQ(got.error(), *c.error);
    } else {
      ASSERT_TRUE(got.has_value()) << c.value;
      EXPECT_EQ(*got, c.value);
    }
  }
}

TEST(Validation, AssertValidRaisesTheTextAlone) {
  try {
    Validation::assertValid("x/y", "module name");
    FAIL() << "no exception";
  } catch (const InvalidCoordinate& e) {
    EXPECT_STREQ(e.what(), "module name x/y contains invalid '/'");
  }
  EXPECT_NO_THROW(Validation::assertValid("x.y", "module name"));
}

}  // namespace
}  // namespace pelorand::core
