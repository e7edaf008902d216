/*
 * Runs a table of texts through the parser and compares each result with an expected pair, or with
 * none. Rows with an empty part expect a pair holding an empty text, so an empty part is kept
 * apart from a failed parse.
 */
#include "pelorand/core/parse.h"

#include <gtest/gtest.h>

namespace pelorand::core {
namespace {

TEST(Parse, WithFallbackConfigTable) {
  using Pair = std::pair<std::string, std::string>;
  const std::vector<std::pair<std::string, std::optional<Pair>>> cases = {
      {"default(compile)", Pair{"default", "compile"}},
      {"(runtime)", Pair{"", "runtime"}},
      {"a()", Pair{"a", ""}},
      {"()", Pair{"", ""}},
      {"compile", std::nullopt},
      {"", std::nullopt},
      {"a(b)c", std::nullopt},
      {"a(b)(c)", std::nullopt},
      {"a(b(c))", std::nullopt},
      {"a)b(c)", std::nullopt},
      {"a(b", std::nullopt},
      {")", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto got = Parse::withFallbackConfig(Configuration(text));
    if (!want) {
      EXPECT_FALSE(got.has_value()) << text;
      // Skips the checks below, which read the pair and need one to be present.
      continue;
    }
    // ASSERT leaves the test on failure, before the empty optional would be dereferenced.
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(got->first, Configuration(want->first));
    EXPECT_EQ(got->second, Configuration(want->second));
  }
}

}  // namespace
}  // namespace pelorand::core
