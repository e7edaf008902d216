/*
 * Checks RFC 3986 resolution against a table of references sharing one base, and then against
 * redirect-style inputs, non-ASCII bytes and texts that must be refused. Results are compared as
 * complete strings, so splitting, merging and joining are tested together.
 */
#include "pelorand/util/uri/rfc3986.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorand::util::rfc3986 {
namespace {

TEST(Rfc3986, ResolvesTheStandardsExamples) {
  const std::string base = "http://a/b/c/d;p?q";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"g:h", "g:h"},           {"g", "http://a/b/c/g"},         {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},           {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"}, {";x", "http://a/b/c/;x"},    {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},    {"./", "http://a/b/c/"},        {"..", "http://a/b/"},
      {"../", "http://a/b/"},    {"../g", "http://a/b/g"},       {"../..", "http://a/"},
      {"../../g", "http://a/g"}, {"../../../g", "http://a/g"},   {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},   {"g.", "http://a/b/c/g."},      {"g..", "http://a/b/c/g.."},
      {"./../g", "http://a/b/g"}, {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"},
  };
  for (const auto& [ref, want] : cases) {
    SCOPED_TRACE(ref);
    auto got = resolve(base, ref);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, want);
  }
}

TEST(Rfc3986, RedirectFormsAndAsciiOutput) {
  EXPECT_EQ(*resolve("https://host/a/x.jar", "/b/x.jar"), "https://host/b/x.jar");
  EXPECT_EQ(*resolve("https://host/a/b/x.jar", "../y/x.jar"), "https://host/a/y/x.jar");
  EXPECT_EQ(*resolve("http://host/a", "https://other/z"), "https://other/z");
  // The two UTF-8 bytes C3 and A9 each become one escape.
  EXPECT_EQ(*resolve("http://host/a/", "caf\xc3\xa9.jar"), "http://host/a/caf%C3%A9.jar");
  // A space is ASCII, so it is not escaped beforehand and the grammar check refuses it, in the
  // reference or in the base.
  EXPECT_FALSE(resolve("http://host/a", "/with space"));
  EXPECT_FALSE(resolve("not a base", "/x"));
}

}  // namespace
}  // namespace pelorand::util::rfc3986
