/*
 * Exercises UriReference from parsing through resolution to rendering. Most cases go through a
 * helper that parses a base and a reference, resolves one against the other and returns the text,
 * so one string comparison covers the whole path. Separate tests cover folder bases, refused texts
 * and the ASCII form.
 */
#include "pelorand/util/uri/uri_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pelorand::util {
namespace {

// A failed parse is recorded with EXPECT because ASSERT can return only from a void function. The
// placeholder is then returned, since dereferencing an expected that holds an error is undefined;
// it also makes the caller's comparison fail.
std::string resolve(const std::string& base, const std::string& ref) {
  auto b = UriReference::parse(base);
  auto r = UriReference::parse(ref);
  EXPECT_TRUE(b.has_value()) << base;
  EXPECT_TRUE(r.has_value()) << ref << ": " << (r ? "" : r.error());
  if (!b || !r) return "<unparsed>";
  return r->resolvedAgainst(*b).toString();
}

// RFC 2396 Appendix C: the normal and abnormal examples against its base URI.
TEST(UriReference, ResolvesTheAppendixExamples) {
  // Resolution replaces what follows the last slash of the base path "/b/c/d;p", so "g" gives
  // "/b/c/g". For "?y" the path is empty but a query is present, so it is merged as well and "d;p"
  // is lost, giving "/b/c/?y". "http:g" has a scheme and is returned unchanged.
  const std::string base = "http://a/b/c/d;p?q";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"", "http://a/b/c/d;p?q"},
      // Abnormal examples: the RFC keeps ".." above the root and does not clean absolute paths.
      {"../../../g", "http://a/../g"},
      {"../../../../g", "http://a/../../g"},
      {"/./g", "http://a/./g"},
      {"/../g", "http://a/../g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [ref, expected] : cases) EXPECT_EQ(resolve(base, ref), expected) << ref;
}

TEST(UriReference, ResolvesAgainstAFolderAndAHostWithoutPath) {
  EXPECT_EQ(resolve("file:///r/a/b/lib/2.0/", "lib-2.0.jar"), "file:///r/a/b/lib/2.0/lib-2.0.jar");
  EXPECT_EQ(resolve("file:///r/a/b/lib/2.0/", "../2.0/x.jar"), "file:///r/a/b/lib/2.0/x.jar");
  EXPECT_EQ(resolve("https://h/m2/a/", "/other/x.jar"), "https://h/other/x.jar");
  EXPECT_EQ(resolve("http://h", "g"), "http://h/g");
}

TEST(UriReference, RefusesTextsOutsideTheGrammar) {
  for (const char* text : {"a b", "lib%2", "lib%zz.jar", "1http://x", "a\"b", "x{y}", "a\\b", "x:", ":x", "a:b/c"}) {
    auto parsed = UriReference::parse(text);
    if (std::string(text) == "a:b/c") {
      // A scheme followed by a path is a fine absolute reference.
      EXPECT_TRUE(parsed.has_value()) << text;
      continue;
    }
    // The error is read on the next statement, so the test must stop here if the text was
    // accepted.
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_NE(parsed.error().find("at index"), std::string::npos) << parsed.error();
  }
  // The "/" comes before the colon, so "./a:b" is how a relative path can begin with a name like
  // "a:b".
  auto colon = UriReference::parse("./a:b");
  EXPECT_TRUE(colon.has_value()) << "a colon after the first segment is no scheme";
}

// The literal spells out the UTF-8 bytes C3 A9. toString must return them untouched, and the
// existing "%20" must not turn into "%2520" in the ASCII form.
TEST(UriReference, AsciiFormEncodesBytesOutsideAscii) {
  auto ref = UriReference::parse("http://h/caf\xc3\xa9/x%20y");
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->toAsciiString(), "http://h/caf%C3%A9/x%20y");
  EXPECT_EQ(ref->toString(), "http://h/caf\xc3\xa9/x%20y");
}

}  // namespace
}  // namespace pelorand::util
